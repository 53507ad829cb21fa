// Tlptaddrform: the parallel-port address dialog over links::lpt_address_model.
#pragma once
#include <QDialog>
#include <array>

#include "links/lpt_address_dialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class Tlptaddrform : public QDialog {
 public:
  explicit Tlptaddrform(QWidget* parent = nullptr);

  void FormShow();
  void BitBtn2Click();  // OK
  void BitBtn1Click();  // close without saving
  // lpt1disabledClick .. Lpt5DisabledClick and lpt1usehexaddressClick .. Lpt5UseHexAddressClick.
  void disabledClick(int n);
  void usehexaddressClick(int n);

  std::array<QGroupBox*, 5> group{};
  std::array<QLabel*, 5> detect{};
  std::array<QRadioButton*, 5> disabled{};
  std::array<QRadioButton*, 5> usehexaddress{};
  std::array<QLineEdit*, 5> address{};
  QPlainTextEdit* Memo1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;

  const zdb::links::lpt_address_model& model() const { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void copy_model();
  void read_widgets();
  zdb::links::lpt_address_model model_;
};
