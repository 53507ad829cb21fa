// TConfig_form: the debug options dialog of SETUP.
#pragma once
#include <QDialog>

#include <array>

#include "windows/debug_options.h"

// Forward declarations suffice because this header holds only pointers to these widgets.
class QComboBox;
class QPushButton;

class TConfig_form final : public QDialog, public zdb::windows::debug_options_view {
  Q_OBJECT
 public:
  explicit TConfig_form(QWidget* parent = nullptr);
  ~TConfig_form() override;

  bool show_options_modal() override;
  void lists_in();
  void lists_out();

  // One combo per option, in the order of debug_options().lists.
  std::array<QComboBox*, 6> lists{};
  QPushButton* OK_button = nullptr;
  QPushButton* Cancel_button = nullptr;
  QPushButton* Default_Button = nullptr;

 private:
  // This is set in the constructor and restored in the destructor.
  zdb::windows::debug_options_view* previous_ = nullptr;
};
