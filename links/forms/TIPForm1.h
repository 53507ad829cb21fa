// TIPForm1: the programmer IP list dialog. It copies links::ip_dialog_model into its widgets; the
// model decides what Add IP and Remove IP do.
#pragma once
#include <QDialog>

#include "links/ip_dialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TIPForm1 : public QDialog {
 public:
  explicit TIPForm1(QWidget* parent = nullptr);

  void FormShow();
  void AddIPButtonClick();
  void RemoveIPButtonClick();
  void IPOkButtonClick();

  QGroupBox* GroupBox1;
  QLineEdit* IPOvcPictureField;
  QPushButton* AddIPButton;
  QGroupBox* GroupBox2;
  QComboBox* IPComboBox;
  QPushButton* RemoveIPButton;
  QPlainTextEdit* AddIPMemo;
  QPushButton* IPOkButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void copy_model();
  zdb::links::ip_dialog_model model_;
};

// Shows the dialog modally when it exists (the connection dialog's "Specify IP").
void show_ip_dialog(TIPForm1* form);
