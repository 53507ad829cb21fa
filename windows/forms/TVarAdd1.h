// TVarAdd1: "Add Variable": an expression or address with its display type and base. While it exists it
// opens the variables windows' dialogs (Add, Modify through TVarMod1, and the examiner).
#pragma once
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "windows/variables_window.h"

// A radio group in two columns, as the dialogs show Type and Base.
class radio_group : public QGroupBox {
  Q_OBJECT
 public:
  radio_group(const QString& title, const QStringList& items, QWidget* parent);
  int item_index() const;
  void set_item_index(int i);
  QButtonGroup* buttons;
};

class TVarAdd1 : public QDialog, public zdb::windows::variable_dialogs_view {
  Q_OBJECT
 public:
  explicit TVarAdd1(QWidget* parent = nullptr);
  ~TVarAdd1() override;

  void run_add_variable(zdb::windows::variables_window_record& w, uint8_t preset_type) override;
  void run_modify_variable(zdb::windows::variables_window_record& w, zdb::windows::TVariable& v) override;
  void run_examiner(zdb::windows::variables_window_record& w, const std::string& expression) override;

  QLabel* Label1;
  QLineEdit* Edit1;
  radio_group* RadioGroup1;
  radio_group* RadioGroup2;
  QCheckBox* IsRealTime1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  void FormShow();
  void HelpBtnClick();

 private:
  zdb::windows::variable_dialogs_view* previous_ = nullptr;
};

QStringList variable_type_items(bool modify);
