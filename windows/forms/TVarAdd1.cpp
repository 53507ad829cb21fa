#include "windows/forms/TVarAdd1.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/command_services.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/form_registry.h"
#include "shell/messages.h"
#include "windows/forms/Texamine_variable_form.h"
#include "windows/forms/TVarMod1.h"
#include "windows/variable_dialogs.h"
#include "windows/window_colors.h"
#include "shell/forms/nobody_to_answer.h"

namespace w = zdb::windows;
using zdb::forms::guarded;

radio_group::radio_group(const QString& title, const QStringList& items, QWidget* parent) : QGroupBox(title, parent) {
  buttons = new QButtonGroup(this);
  auto* grid = new QGridLayout(this);
  const int rows = (static_cast<int>(items.size()) + 1) / 2;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    buttons->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
  }
}

int radio_group::item_index() const { return buttons->checkedId(); }

void radio_group::set_item_index(int i) {
  if (QAbstractButton* b = buttons->button(i)) b->setChecked(true);
}

QStringList variable_type_items(bool modify) {
  return {"Unsigned Byte ",        "Unsigned Word ",        "Unsigned Longword",     modify ? "String (Length)" : "String",
          "Float (Decimal)",       "Signed 8-bit Integer",  "Signed 16-bit Integer", "Signed 32-bit Integer",
          "Boolean",               "Double (Decimal)",      "Default"};
}

TVarAdd1::TVarAdd1(QWidget* parent) : QDialog(parent) {
  setObjectName("TVarAdd1");
  setWindowTitle("Add Variable");
  Label1 = new QLabel("Variable / Address", this);
  Edit1 = new QLineEdit(this);
  Label1->setBuddy(Edit1);
  RadioGroup1 = new radio_group("Type", variable_type_items(false), this);
  RadioGroup2 = new radio_group("Base", {"Hexadecimal", "Decimal", "Octal", "Binary"}, this);
  IsRealTime1 = new QCheckBox("Variable is a REALTIME variable", this);
  IsRealTime1->hide();
  OKBtn = new QPushButton("OK", this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  HelpBtn = new QPushButton("Help", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (auto* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* all = new QVBoxLayout(this);
  all->addWidget(Label1);
  all->addWidget(Edit1);
  all->addWidget(RadioGroup1);
  all->addWidget(RadioGroup2);
  all->addWidget(IsRealTime1);
  all->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { guarded([&] { HelpBtnClick(); }); });
  // FormCreate
  RadioGroup1->set_item_index(0);
  previous_ = w::variable_dialogs.replace(*this);
}

TVarAdd1::~TVarAdd1() { w::variable_dialogs.restore(previous_); }

void TVarAdd1::FormShow() {
  RadioGroup2->set_item_index(0);
  Edit1->setFocus();
}

void TVarAdd1::HelpBtnClick() { w::open_window_help(); }

void TVarAdd1::run_add_variable(w::variables_window_record& win, uint8_t preset_type) {
  if (!w::begin_add_variable(preset_type)) return;
  Edit1->clear();
  RadioGroup1->set_item_index(w::add_variable_dialog.type_index);
  FormShow();
  bool ok = false;
  if (!zdb::forms::nobody_to_answer("Add Variable", "Cancel taken")) ok = exec() == QDialog::Accepted;
  auto& d = w::add_variable_dialog;
  d.expression = Edit1->text().toStdString();
  d.type_index = std::max(0, RadioGroup1->item_index());
  d.base_index = std::max(0, RadioGroup2->item_index());
  w::finish_add_variable(win, ok);
}

void TVarAdd1::run_modify_variable(w::variables_window_record& win, w::TVariable& v) {
  if (auto* m = zdb::forms::form_registry().get<TVarMod1>("TVarMod1")) m->run_modify(win, v);
  else
    zdb::shell::command_error("Command not available in this build.");
}

void TVarAdd1::run_examiner(w::variables_window_record& win, const std::string& expression) {
  open_examiner_form(win.window_number, expression);
}
