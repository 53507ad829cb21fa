#include "ppc/forms/Tzdbscriptsconfigform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "shell/forms/nobody_to_answer.h"

namespace ppc = zdb::ppc;

Tzdbscriptsconfigform::Tzdbscriptsconfigform(QWidget* parent) : QDialog(parent) {
  setObjectName("Tzdbscriptsconfigform");
  setWindowTitle(ppc::script_options_caption);
  setModal(true);

  Panel1 = new QGroupBox(this);
  Label3 = new QLabel("Run Script File when the Debugger Starts up (always on):", Panel1);
  StartupScriptName = new QLineEdit(Panel1);
  Label3->setBuddy(StartupScriptName);
  StartupScriptName->setReadOnly(true);
  FullDisplayStartup = new QRadioButton("Full Display Update", Panel1);
  QuietStartup = new QRadioButton("Quiet - No Memory Refresh", Panel1);
  SilentStartup = new QRadioButton("Silent - Min Display", Panel1);
  Panel1->setAccessibleName(Label3->text());  // its radio buttons repeat those of the reset panel
  auto* p1 = new QVBoxLayout(Panel1);
  p1->addWidget(Label3);
  p1->addWidget(StartupScriptName);
  p1->addWidget(FullDisplayStartup);
  p1->addWidget(QuietStartup);
  p1->addWidget(SilentStartup);

  Panel2 = new QGroupBox(this);
  runscriptonreset = new QCheckBox("Run Script File after the Debugger RESETS the MCU:", Panel2);
  resetscriptname = new QLineEdit(Panel2);
  resetscriptname->setAccessibleName(runscriptonreset->text());
  resetscriptname->setMaxLength(255);
  ResetScriptButtonSelect = new QPushButton("...", Panel2);
  FullDisplayreset = new QRadioButton("Full Display Update", Panel2);
  QuietReset = new QRadioButton("Quiet - No Memory Refresh", Panel2);
  SilentReset = new QRadioButton("Silent - Min Display", Panel2);
  Panel2->setAccessibleName(runscriptonreset->text());
  auto* p2 = new QVBoxLayout(Panel2);
  p2->addWidget(runscriptonreset);
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(resetscriptname, 1);
  name_row->addWidget(ResetScriptButtonSelect);
  p2->addLayout(name_row);
  p2->addWidget(FullDisplayreset);
  p2->addWidget(QuietReset);
  p2->addWidget(SilentReset);
  // Two independent sets of radio buttons.
  auto* startup_group = new QButtonGroup(this);
  for (QRadioButton* b : {FullDisplayStartup, QuietStartup, SilentStartup}) startup_group->addButton(b);
  auto* reset_group = new QButtonGroup(this);
  for (QRadioButton* b : {FullDisplayreset, QuietReset, SilentReset}) reset_group->addButton(b);

  OK_button = new QPushButton("&OK", this);
  Cancel_Button = new QPushButton("&Cancel", this);
  Default_Button = new QPushButton("&Default Settings", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Default_Button);
  buttons->addStretch(1);
  buttons->addWidget(OK_button);
  buttons->addWidget(Cancel_Button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel1);
  layout->addWidget(Panel2);
  layout->addLayout(buttons);

  Panel1->setObjectName("Panel1");
  Label3->setObjectName("Label3");
  StartupScriptName->setObjectName("StartupScriptName");
  FullDisplayStartup->setObjectName("FullDisplayStartup");
  QuietStartup->setObjectName("QuietStartup");
  SilentStartup->setObjectName("SilentStartup");
  Panel2->setObjectName("Panel2");
  runscriptonreset->setObjectName("runscriptonreset");
  resetscriptname->setObjectName("resetscriptname");
  FullDisplayreset->setObjectName("FullDisplayreset");
  QuietReset->setObjectName("QuietReset");
  SilentReset->setObjectName("SilentReset");
  ResetScriptButtonSelect->setObjectName("ResetScriptButtonSelect");
  OK_button->setObjectName("OK_button");
  Cancel_Button->setObjectName("Cancel_Button");
  Default_Button->setObjectName("Default_Button");

  connect(OK_button, &QPushButton::clicked, this, [this] { OK_buttonClick(); });
  connect(Cancel_Button, &QPushButton::clicked, this, [this] { Cancel_ButtonClick(); });
  connect(Default_Button, &QPushButton::clicked, this, [this] { Default_ButtonClick(); });
  connect(ResetScriptButtonSelect, &QPushButton::clicked, this, [this] { ResetScriptButtonSelectClick(); });

  zdb::forms::guarded([&] { ppc::script_options_form_create(model_); });
  copy_model();
}

Tzdbscriptsconfigform::~Tzdbscriptsconfigform() {
  zdb::forms::guarded([] { ppc::script_options_form_destroy(); });
}

int Tzdbscriptsconfigform::show_script_options() {
  ppc::script_options_form_show(model_);
  copy_model();
  if (zdb::forms::nobody_to_answer(windowTitle().toStdString(), "Cancel taken")) return QDialog::Rejected;
  return exec();
}

void Tzdbscriptsconfigform::OK_buttonClick() {
  read_widgets();
  ppc::script_options_ok(model_);
  accept();
}

void Tzdbscriptsconfigform::Cancel_ButtonClick() { reject(); }

void Tzdbscriptsconfigform::Default_ButtonClick() {
  read_widgets();
  ppc::script_options_default(model_);
  copy_model();
}

void Tzdbscriptsconfigform::ResetScriptButtonSelectClick() {
  zdb::forms::guarded([&] {
    read_widgets();
    ppc::script_options_select_file(model_);
    copy_model();
  });
}

void Tzdbscriptsconfigform::read_widgets() {
  model_.run_on_reset = runscriptonreset->isChecked();
  model_.reset_script_name = resetscriptname->text().toStdString();
  model_.reset_mode = FullDisplayreset->isChecked() ? 0 : SilentReset->isChecked() ? 2 : 1;
  model_.startup_mode = FullDisplayStartup->isChecked() ? 0 : SilentStartup->isChecked() ? 2 : 1;
}

void Tzdbscriptsconfigform::copy_model() {
  StartupScriptName->setText(QString::fromStdString(model_.startup_script_name));
  (model_.startup_mode == 0 ? FullDisplayStartup : model_.startup_mode == 2 ? SilentStartup : QuietStartup)
      ->setChecked(true);
  runscriptonreset->setChecked(model_.run_on_reset);
  resetscriptname->setText(QString::fromStdString(model_.reset_script_name));
  (model_.reset_mode == 0 ? FullDisplayreset : model_.reset_mode == 2 ? SilentReset : QuietReset)->setChecked(true);
}
