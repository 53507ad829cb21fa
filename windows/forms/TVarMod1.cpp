#include "windows/forms/TVarMod1.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/forms/form_guard.h"
#include "windows/variable_dialogs.h"
#include "shell/forms/nobody_to_answer.h"

namespace w = zdb::windows;
using zdb::forms::guarded;

TVarMod1::TVarMod1(QWidget* parent) : QDialog(parent) {
  setObjectName("TVarMod1");
  setWindowTitle("Modify Variable");
  Label1 = new QLabel("Variable", this);
  Edit1 = new QLineEdit(this);
  Edit1->setEnabled(false);
  Label1->setBuddy(Edit1);
  ModDispBox1 = new QCheckBox("Modify display properties", this);
  RadioGroup1 = new radio_group("Type", variable_type_items(true), this);
  StrLenEdit = new QLineEdit(this);
  StrLenEdit->setValidator(nullptr);
  StrLenLabel = new QLabel("String &Length (1-30) :", this);
  StrLenLabel->setBuddy(StrLenEdit);
  auto* length = new QHBoxLayout;
  length->addWidget(StrLenLabel);
  length->addWidget(StrLenEdit, 1);
  RadioGroup2 = new radio_group("Base", {"Hexadecimal", "Decimal", "Octal", "Binary"}, this);
  IsRealTime1 = new QCheckBox("Variable is a REALTIME variable", this);
  IsRealTime1->hide();
  ModValBox1 = new QCheckBox("Modify value", this);
  ModValEdit1 = new QLineEdit(this);
  ModValEdit1->setAccessibleName("New value");
  OKBtn = new QPushButton("&OK", this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("&Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* all = new QVBoxLayout(this);
  for (QWidget* c : std::initializer_list<QWidget*>{Label1, Edit1, ModDispBox1, RadioGroup1}) all->addWidget(c);
  all->addLayout(length);
  for (QWidget* c : std::initializer_list<QWidget*>{RadioGroup2, IsRealTime1, ModValBox1, ModValEdit1}) all->addWidget(c);
  all->addLayout(buttons);
  connect(ModDispBox1, &QCheckBox::clicked, this, [this] { guarded([&] { ModDispBox1Click(); }); });
  connect(ModValBox1, &QCheckBox::clicked, this, [this] { guarded([&] { ModValBox1Click(); }); });
  connect(RadioGroup1->buttons, &QButtonGroup::idClicked, this, [this] { guarded([&] { RadioGroup1Click(); }); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (OKBtnClick()) accept();
    });
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TVarMod1::copy_model() {
  updating_ = true;
  const auto& d = w::modify_variable_dialog;
  Edit1->setText(QString::fromStdString(d.expression));
  ModDispBox1->setChecked(d.display_box);
  RadioGroup1->set_item_index(d.type_index);
  RadioGroup1->setEnabled(d.type_enabled);
  StrLenEdit->setText(QString::fromStdString(d.length_text));
  StrLenEdit->setEnabled(d.length_enabled);
  StrLenLabel->setEnabled(d.length_enabled);
  RadioGroup2->set_item_index(d.base_index);
  RadioGroup2->setEnabled(d.base_enabled);
  ModValBox1->setChecked(d.value_box);
  ModValBox1->setEnabled(d.value_box_enabled);
  ModValEdit1->setText(QString::fromStdString(d.value_text));
  ModValEdit1->setEnabled(d.value_enabled);
  updating_ = false;
}

void TVarMod1::take_edits() {
  auto& d = w::modify_variable_dialog;
  d.length_text = StrLenEdit->text().toStdString();
  d.value_text = ModValEdit1->text().toStdString();
  d.base_index = std::max(0, RadioGroup2->item_index());
}

bool TVarMod1::run_modify(w::variables_window_record& win, w::TVariable& v) {
  if (!w::prepare_modify_variable(win, &v)) return false;
  copy_model();
  FormShow();
  if (zdb::forms::nobody_to_answer("Modify Variable", "Cancel taken")) return false;
  return exec() == QDialog::Accepted;
}

void TVarMod1::FormShow() { OKBtn->setFocus(); }

void TVarMod1::ModDispBox1Click() {
  take_edits();
  w::modify_display_box_click(ModDispBox1->isChecked());
  copy_model();
}

void TVarMod1::ModValBox1Click() {
  take_edits();
  w::modify_value_box_click(ModValBox1->isChecked());
  copy_model();
}

void TVarMod1::RadioGroup1Click() {
  if (updating_) return;
  take_edits();
  w::modify_type_click(RadioGroup1->item_index());
  copy_model();
}

bool TVarMod1::OKBtnClick() {
  take_edits();
  if (w::apply_variable_changes()) return true;
  const std::string& focus = w::modify_variable_dialog.error_focus;
  QLineEdit* edit = focus == "StrLenEdit" ? StrLenEdit : focus == "ModValBox1" ? nullptr : ModValEdit1;
  if (edit) {
    edit->setFocus();
    edit->selectAll();
  } else {
    ModValBox1->setFocus();
  }
  return false;
}
