#pragma once
// The modal question whether a load uses the p_paddr or the p_vaddr field of the program headers.
// Texts come from the Qt-free model in readers/phwarn_model.h.
#include <QDialog>

#include <optional>

#include "readers/elf_reader.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TPHWarnBox : public QDialog {
  Q_OBJECT
 public:
  explicit TPHWarnBox(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QPushButton* yesButton;
  QPushButton* noButton;
  QPushButton* helpButton;
  QCheckBox* dontAsk;

  void helpButtonClick();
  // Shows the box modally and returns the answer given.
  zdb::readers::PhysicalAddressAnswer ask();
};

namespace zdb::readers {
// Asks the p_paddr question in the box; nothing when nobody is at the screen to answer it (the reader
// then keeps the address field it chose before and says which).
std::optional<PhysicalAddressAnswer> ask_phwarn_box();
}
