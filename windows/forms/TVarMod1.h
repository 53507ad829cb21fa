// TVarMod1: "Modify Variable": the display properties of a watched variable and a new value for it.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "windows/forms/TVarAdd1.h"

class TVarMod1 : public QDialog {
  Q_OBJECT
 public:
  explicit TVarMod1(QWidget* parent = nullptr);

  // Shows the dialog for the variable; false when it may not open.
  bool run_modify(zdb::windows::variables_window_record& w, zdb::windows::TVariable& v);

  QLabel* Label1;
  QLineEdit* Edit1;
  QCheckBox* ModDispBox1;
  radio_group* RadioGroup1;
  QLabel* StrLenLabel;  // names the box: a bare field says nothing
  QLineEdit* StrLenEdit;
  radio_group* RadioGroup2;
  QCheckBox* IsRealTime1;
  QCheckBox* ModValBox1;
  QLineEdit* ModValEdit1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void FormShow();
  void ModDispBox1Click();
  void ModValBox1Click();
  void RadioGroup1Click();
  bool OKBtnClick();  // true when it closes
  void copy_model();  // the model into the controls
  void take_edits();  // the controls into the model

 private:
  bool updating_ = false;
};
