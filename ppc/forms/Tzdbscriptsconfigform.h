// Tzdbscriptsconfigform: the script options dialog over ppc::script_options_model. It reads the reset
// script settings when created and writes them back when destroyed.
#pragma once
#include <QDialog>

#include "ppc/script_options.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;

class Tzdbscriptsconfigform : public QDialog {
 public:
  explicit Tzdbscriptsconfigform(QWidget* parent = nullptr);
  ~Tzdbscriptsconfigform() override;

  // show_script_options: the state into the controls, then modally.
  int show_script_options();
  void OK_buttonClick();
  void Cancel_ButtonClick();
  void Default_ButtonClick();
  void ResetScriptButtonSelectClick();

  QGroupBox* Panel1;
  QLabel* Label3;
  QLineEdit* StartupScriptName;
  QRadioButton* FullDisplayStartup;
  QRadioButton* QuietStartup;
  QRadioButton* SilentStartup;
  QGroupBox* Panel2;
  QCheckBox* runscriptonreset;
  QLineEdit* resetscriptname;
  QRadioButton* FullDisplayreset;
  QRadioButton* QuietReset;
  QRadioButton* SilentReset;
  QPushButton* ResetScriptButtonSelect;
  QPushButton* OK_button;
  QPushButton* Cancel_Button;
  QPushButton* Default_Button;

 private:
  void copy_model();
  void read_widgets();
  zdb::ppc::script_options_model model_;
};
