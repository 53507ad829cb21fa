#include "links/forms/TIPForm1.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "shell/forms/nobody_to_answer.h"

TIPForm1::TIPForm1(QWidget* parent) : QDialog(parent) {
  setObjectName("TIPForm1");
  setWindowTitle(zdb::links::ip_dialog_caption);
  setModal(true);

  GroupBox1 = new QGroupBox(" Specify Ethernet IP to Add to Registry ", this);
  IPOvcPictureField = new QLineEdit(GroupBox1);
  IPOvcPictureField->setAccessibleName("IP address to add");
  IPOvcPictureField->setMaxLength(int(zdb::links::ip_entry_capacity));
  AddIPButton = new QPushButton("Add IP", GroupBox1);
  auto* add_row = new QHBoxLayout(GroupBox1);
  add_row->addWidget(IPOvcPictureField);
  add_row->addWidget(AddIPButton);

  GroupBox2 = new QGroupBox(" Specify Ethernet IP to Remove from Registry ", this);
  IPComboBox = new QComboBox(GroupBox2);
  IPComboBox->setEditable(false);
  RemoveIPButton = new QPushButton("Remove IP", GroupBox2);
  auto* remove_row = new QHBoxLayout(GroupBox2);
  remove_row->addWidget(IPComboBox, 1);
  remove_row->addWidget(RemoveIPButton);

  AddIPMemo = new QPlainTextEdit(this);
  AddIPMemo->setAccessibleName("Notes");
  AddIPMemo->setReadOnly(true);
  AddIPMemo->setFocusPolicy(Qt::NoFocus);
  AddIPMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QStringList lines;
  for (const char* line : zdb::links::ip_dialog_memo_lines) lines << QString::fromUtf8(line);
  AddIPMemo->setPlainText(lines.join('\n'));

  IPOkButton = new QPushButton("OK", this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AddIPMemo, 1);  // aligned to the top
  layout->addWidget(GroupBox1);
  layout->addWidget(GroupBox2);
  layout->addWidget(IPOkButton, 0, Qt::AlignRight);

  GroupBox1->setObjectName("GroupBox1");
  IPOvcPictureField->setObjectName("IPOvcPictureField");
  AddIPButton->setObjectName("AddIPButton");
  GroupBox2->setObjectName("GroupBox2");
  IPComboBox->setObjectName("IPComboBox");
  RemoveIPButton->setObjectName("RemoveIPButton");
  AddIPMemo->setObjectName("AddIPMemo");
  IPOkButton->setObjectName("IPOkButton");

  connect(AddIPButton, &QPushButton::clicked, this, [this] { AddIPButtonClick(); });
  connect(RemoveIPButton, &QPushButton::clicked, this, [this] { RemoveIPButtonClick(); });
  connect(IPOkButton, &QPushButton::clicked, this, [this] { IPOkButtonClick(); });
}

void TIPForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TIPForm1::FormShow() {
  zdb::forms::guarded([&] {
    zdb::links::ip_dialog_form_show(model_);
    copy_model();
  });
}

void TIPForm1::AddIPButtonClick() {
  zdb::forms::guarded([&] {
    model_.entry = IPOvcPictureField->text().toStdString();
    zdb::links::ip_dialog_add_ip(model_);
    copy_model();
  });
}

void TIPForm1::RemoveIPButtonClick() {
  zdb::forms::guarded([&] {
    model_.selected = IPComboBox->currentIndex();
    zdb::links::ip_dialog_remove_ip(model_);
    copy_model();
  });
}

void TIPForm1::IPOkButtonClick() { accept(); }

void TIPForm1::copy_model() {
  IPOvcPictureField->setText(QString::fromStdString(model_.entry));
  IPComboBox->clear();
  for (const auto& ip : model_.ip_list) IPComboBox->addItem(QString::fromStdString(ip));
  IPComboBox->setCurrentIndex(model_.selected);
}

void show_ip_dialog(TIPForm1* form) {
  if (form && !zdb::forms::nobody_to_answer(form->windowTitle().toStdString(), "Cancel taken")) form->exec();
}
