#include "windows/forms/Tmmwin.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>

#include <cstdio>

#include "platform/forms/accessible_roles.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/nobody_to_answer.h"

using zdb::forms::guarded;
namespace win = zdb::windows;

Tmmwin::Tmmwin(QWidget* parent) : QDialog(parent) {
  setObjectName("Tmmwin");
  setWindowTitle("Modify Memory");
  auto* grid = new QGridLayout(this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  auto* present_value = new zdb::platform::value_label(this);
  Label3 = present_value;
  Label3->setObjectName("Label3");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  // Each field is announced by its label.
  auto labelled = [this](const char* text, QWidget* field) {
    auto* l = new QLabel(text, this);
    l->setBuddy(field);
    return l;
  };
  grid->addWidget(labelled("Address", Edit1), 0, 0);
  grid->addWidget(Edit1, 0, 1);
  auto* present = new QLabel("Present Value :", this);
  zdb::platform::pair_labels(present, present_value);
  grid->addWidget(present, 1, 0);
  grid->addWidget(Label3, 1, 1);
  auto* sizes = new QGroupBox(this);
  auto* sl = new QHBoxLayout(sizes);
  ByteRadio = new QRadioButton("Byte", sizes);
  WordRadio = new QRadioButton("Word", sizes);
  LongRadio = new QRadioButton("Long", sizes);
  ByteRadio->setChecked(true);
  for (QRadioButton* r : {ByteRadio, WordRadio, LongRadio}) sl->addWidget(r);
  grid->addWidget(sizes, 2, 0, 1, 2);
  sizes->setAccessibleName("Size");
  grid->addWidget(labelled("New Value", Edit2), 3, 0);
  grid->addWidget(Edit2, 3, 1);
  auto* buttons = new QHBoxLayout();
  OKBtn = new QPushButton("OK", this);
  CancelBtn = new QPushButton("Cancel", this);
  PrevBtn = new QPushButton("<<", this);
  StayBtn = new QPushButton("=", this);
  NextBtn = new QPushButton(">>", this);
  NextBtn->setDefault(true);  // Enter writes and moves on
  PrevBtn->setAccessibleName("Write and go back");
  StayBtn->setAccessibleName("Write and stay");
  NextBtn->setAccessibleName("Write and go on");
  for (QPushButton* b : {OKBtn, CancelBtn, PrevBtn, StayBtn, NextBtn}) {
    b->setAutoDefault(b == NextBtn);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 4, 0, 1, 2);
  const int sizes_of[] = {1, 2, 4};
  int i = 0;
  for (QRadioButton* r : {ByteRadio, WordRadio, LongRadio}) {
    const int size = sizes_of[i++];
    connect(r, &QRadioButton::toggled, this, [this, size](bool on) {
      if (on && !syncing_) guarded([&] { win::memory_edit_size_change(size); });
    });
  }
  connect(Edit1, &QLineEdit::editingFinished, this, [this] { guarded([&] { Edit1Exit(); }); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { guarded([&] { take_new_value(); win::memory_edit_ok(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { close_dialog(false); });
  connect(PrevBtn, &QPushButton::clicked, this, [this] { guarded([&] { take_new_value(); win::memory_edit_previous(); }); });
  connect(StayBtn, &QPushButton::clicked, this, [this] { guarded([&] { take_new_value(); win::memory_edit_stay(); }); });
  connect(NextBtn, &QPushButton::clicked, this, [this] { guarded([&] { take_new_value(); win::memory_edit_next(); }); });
  win::memory_edit.view = this;
  win::memory_edit.memory_space = 1;
}

Tmmwin::~Tmmwin() {
  if (win::memory_edit.view == this) win::memory_edit.view = nullptr;
}

void Tmmwin::take_new_value() { win::memory_edit.new_value = Edit2->text().toStdString(); }

void Tmmwin::FormShow() { win::memory_edit_show(); }

void Tmmwin::Edit1Exit() {
  if (!Edit1->isModified()) return;
  Edit1->setModified(false);
  win::memory_edit_address_typed(Edit1->text().toStdString());
}

void Tmmwin::show_fields() {
  const auto& m = win::memory_edit;
  syncing_ = true;
  Edit1->setMaxLength(win::address_digits());
  Edit1->setText(QString::fromStdString(m.address_text));
  Edit1->setModified(false);
  Label3->setText(QString::fromStdString(m.present_value));
  Edit2->setMaxLength(2 * m.size);
  Edit2->setText(QString::fromStdString(m.new_value));
  Edit2->setReadOnly(m.new_value_read_only);
  Edit2->selectAll();
  Edit2->setFocus();
  ByteRadio->setChecked(m.size == 1);
  WordRadio->setChecked(m.size == 2);
  LongRadio->setChecked(m.size == 4);
  syncing_ = false;
}

void Tmmwin::close_dialog(bool ok) {
  if (closing_) return;
  closing_ = true;
  guarded([] { win::memory_edit_close(); });
  guarded([] { win::memory_edit_hide(); });
  if (isVisible()) done(ok ? QDialog::Accepted : QDialog::Rejected);
  closing_ = false;
}

bool Tmmwin::show_modal() {
  FormShow();
  // Nobody can answer: the dialog takes Cancel, and its run is still closed in the command window.
  if (zdb::forms::nobody_to_answer("Modify Memory", "Cancel taken")) {
    close_dialog(false);
    return false;
  }
  const int r = exec();
  if (win::memory_edit.shown) close_dialog(r == QDialog::Accepted);
  return r == QDialog::Accepted;
}
