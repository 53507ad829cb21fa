#pragma once
// The modal question whether a load uses the p_paddr or the p_vaddr field of the program headers.
// Texts come from the Qt-free model in readers/phwarn_model.h.
#include <QDialog>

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
};

namespace zdb::readers {
// Lets the ELF reader ask through TPHWarnBox (the debugger does this at start-up).
void install_phwarn_box();
}
