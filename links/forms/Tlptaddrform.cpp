#include "links/forms/Tlptaddrform.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"

namespace links = zdb::links;

namespace {

// The picture field: hexadecimal digits and the pad X, upper-cased as typed.
class hex_address_validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return links::lpt_address_text_ok(input.toStdString()) ? Acceptable : Invalid;
  }
};

}  // namespace

Tlptaddrform::Tlptaddrform(QWidget* parent) : QDialog(parent) {
  setObjectName("Tlptaddrform");
  setWindowTitle(links::lpt_address_caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* validator = new hex_address_validator(this);
  for (int i = 0; i < 5; ++i) {
    const int n = i + 1;
    const QString ns = QString::number(n);
    // LPT4 and LPT5 carry capitalised component names.
    const QString prefix = n <= 3 ? "lpt" + ns : "Lpt" + ns;
    group[i] = new QGroupBox("LPT" + ns + " (Parallel Port " + ns + ")", this);
    detect[i] = new QLabel(group[i]);
    disabled[i] = new QRadioButton("Disabled", group[i]);
    usehexaddress[i] = new QRadioButton("Use Hex Address :", group[i]);
    address[i] = new QLineEdit(group[i]);
    address[i]->setMaxLength(4);
    address[i]->setValidator(validator);
    detect[i]->setObjectName(prefix + (n <= 3 ? "detect" : "Detect"));
    disabled[i]->setObjectName(prefix + (n <= 3 ? "disabled" : "Disabled"));
    usehexaddress[i]->setObjectName(prefix + (n <= 3 ? "usehexaddress" : "UseHexAddress"));
    address[i]->setObjectName(prefix + (n <= 3 ? "address" : "Address"));
    auto* g = new QVBoxLayout(group[i]);
    g->addWidget(detect[i]);
    auto* row = new QHBoxLayout;
    row->addWidget(disabled[i]);
    row->addWidget(usehexaddress[i]);
    row->addWidget(address[i]);
    g->addLayout(row);
    layout->addWidget(group[i]);
    connect(disabled[i], &QRadioButton::clicked, this, [this, n] { disabledClick(n); });
    connect(usehexaddress[i], &QRadioButton::clicked, this, [this, n] { usehexaddressClick(n); });
  }
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setAccessibleName("Notes");
  Memo1->setReadOnly(true);
  Memo1->setPlainText(
      "Set the parallel port to a standard or bidirectional mode (SPP/PS2) in the system set-up;\n"
      "EPP and ECP modes can disturb the cable.");
  layout->addWidget(Memo1);
  BitBtn2 = new QPushButton("OK", this);
  BitBtn1 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn1->setObjectName("BitBtn1");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  layout->addLayout(buttons);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void Tlptaddrform::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void Tlptaddrform::FormShow() {
  zdb::forms::guarded([&] {
    links::lpt_address_form_show(model_);
    copy_model();
  });
}

void Tlptaddrform::disabledClick(int n) {
  read_widgets();
  links::lpt_address_choose(model_, n, false);
  copy_model();
}

void Tlptaddrform::usehexaddressClick(int n) {
  read_widgets();
  links::lpt_address_choose(model_, n, true);
  copy_model();
}

void Tlptaddrform::BitBtn2Click() {
  zdb::forms::guarded([&] {
    read_widgets();
    links::lpt_address_ok(model_);
  });
  accept();
}

void Tlptaddrform::BitBtn1Click() { reject(); }

void Tlptaddrform::read_widgets() {
  for (size_t i = 0; i < 5; ++i) {
    model_.rows[i].use_hex = usehexaddress[i]->isChecked();
    model_.rows[i].address = address[i]->text().toStdString();
  }
}

void Tlptaddrform::copy_model() {
  for (size_t i = 0; i < 5; ++i) {
    const auto& r = model_.rows[i];
    detect[i]->setText(QString::fromStdString(r.detect));
    usehexaddress[i]->setChecked(r.use_hex);
    disabled[i]->setChecked(!r.use_hex);
    disabled[i]->setEnabled(r.radios_enabled);
    usehexaddress[i]->setEnabled(r.radios_enabled);
    address[i]->setText(QString::fromStdString(r.address));
    address[i]->setEnabled(r.field_enabled);
  }
}
