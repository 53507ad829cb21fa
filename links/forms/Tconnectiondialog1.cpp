#include "links/forms/Tconnectiondialog1.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "links/forms/TIPForm1.h"
#include "links/forms/Tlptaddrform.h"
#include "links/port_table.h"
#include "platform/dialogs.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/nobody_to_answer.h"

namespace links = zdb::links;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// A screen reader names each field by the label or check box beside it.
void name_fields(Tconnectiondialog1& d) {
  d.label_io_delay_cnt->setBuddy(d.edit_io_delay_cnt);
  d.reset_delay_edit->setAccessibleName(d.reset_delay_checkbox->text());
  d.custom_trim_editbox->setAccessibleName(d.custom_trim_checkbox->text());
}
}  // namespace

Tconnectiondialog1::Tconnectiondialog1(QWidget* parent) : QDialog(parent) {
  setObjectName("Tconnectiondialog1");
  setWindowTitle(links::connection_dialog_caption);
  setModal(true);

  error_label = new QLabel(this);
  error_label->setWordWrap(true);
  CpuTargetType = new QComboBox(this);
  CpuTargetTypeValueLabel = new QLabel(this);
  DebugInterfaceType = new QComboBox(this);
  DebugInterfaceTypeValueLabel = new QLabel(this);
  PCPort = new QComboBox(this);
  PortValueInterfaceLabel = new QLabel(this);
  HelpFAQLink = new QLabel("<a href=\"faq\">Help / FAQ</a>", this);
  scanninglabel = new QLabel("SCANNING", this);
  Button4 = new QPushButton("Add LPT Port", this);
  Button5 = new QPushButton("Refresh List", this);
  ComboBox_pci_delay = new QComboBox(this);
  label_pci_delay = new QLabel(this);
  Label2_pci_delay = new QLabel(this);
  edit_io_delay_cnt = new QLineEdit(this);
  label_io_delay_cnt = new QLabel("IO_DELAY_CNT", this);
  reset_delay_checkbox = new QCheckBox("RESET_DELAY (ms)", this);
  reset_delay_edit = new QLineEdit(this);
  PowerGroupBox = new QGroupBox("Target Power", this);
  RelayCheckBox = new QCheckBox("Relay", PowerGroupBox);
  PowerOffOnExitCheckbox = new QCheckBox("Power off on exit", PowerGroupBox);
  VoltageComboBox = new QComboBox(PowerGroupBox);
  custom_trim_checkbox = new QCheckBox("Custom trim", this);
  custom_trim_editbox = new QLineEdit(this);
  Show_dialog_checkbox = new QCheckBox(links::show_dialog_caption, this);
  Button1 = new QPushButton("Connect (Reset)", this);
  Button3 = new QPushButton("Hotsync", this);
  Button2 = new QPushButton("Abort", this);
  Advanced_Button = new QPushButton("Advanced", this);

  error_label->setObjectName("error_label");
  CpuTargetType->setObjectName("CpuTargetType");
  CpuTargetTypeValueLabel->setObjectName("CpuTargetTypeValueLabel");
  DebugInterfaceType->setObjectName("DebugInterfaceType");
  DebugInterfaceTypeValueLabel->setObjectName("DebugInterfaceTypeValueLabel");
  PCPort->setObjectName("PCPort");
  PortValueInterfaceLabel->setObjectName("PortValueInterfaceLabel");
  HelpFAQLink->setObjectName("HelpFAQLink");
  scanninglabel->setObjectName("scanninglabel");
  Button4->setObjectName("Button4");
  Button5->setObjectName("Button5");
  ComboBox_pci_delay->setObjectName("ComboBox_pci_delay");
  label_pci_delay->setObjectName("label_pci_delay");
  Label2_pci_delay->setObjectName("Label2_pci_delay");
  edit_io_delay_cnt->setObjectName("edit_io_delay_cnt");
  label_io_delay_cnt->setObjectName("label_io_delay_cnt");
  reset_delay_checkbox->setObjectName("reset_delay_checkbox");
  reset_delay_edit->setObjectName("reset_delay_edit");
  PowerGroupBox->setObjectName("PowerGroupBox");
  RelayCheckBox->setObjectName("RelayCheckBox");
  PowerOffOnExitCheckbox->setObjectName("PowerOffOnExitCheckbox");
  VoltageComboBox->setObjectName("VoltageComboBox");
  custom_trim_checkbox->setObjectName("custom_trim_checkbox");
  custom_trim_editbox->setObjectName("custom_trim_editbox");
  Show_dialog_checkbox->setObjectName("Show_dialog_checkbox");
  Button1->setObjectName("Button1");
  Button3->setObjectName("Button3");
  Button2->setObjectName("Button2");
  Advanced_Button->setObjectName("Advanced_Button");

  auto* power = new QVBoxLayout(PowerGroupBox);
  power->addWidget(RelayCheckBox);
  power->addWidget(PowerOffOnExitCheckbox);
  power->addWidget(VoltageComboBox);
  PowerGroupBox->setVisible(false);  // the power controls are not offered by these cables

  auto* form = new QFormLayout;
  auto* cpu_row = new QHBoxLayout;
  cpu_row->addWidget(CpuTargetType);
  cpu_row->addWidget(CpuTargetTypeValueLabel);
  form->addRow("Target CPU", cpu_row);
  auto* iface_row = new QHBoxLayout;
  iface_row->addWidget(DebugInterfaceType);
  iface_row->addWidget(DebugInterfaceTypeValueLabel);
  form->addRow("Debug Interface", iface_row);
  auto* port_row = new QHBoxLayout;
  port_row->addWidget(PCPort, 1);
  port_row->addWidget(PortValueInterfaceLabel);
  port_row->addWidget(HelpFAQLink);
  port_row->addWidget(scanninglabel);
  form->addRow("Port", port_row);
  auto* port_buttons = new QHBoxLayout;
  port_buttons->addWidget(Button4);
  port_buttons->addWidget(Button5);
  form->addRow("", port_buttons);
  form->addRow(label_pci_delay, ComboBox_pci_delay);
  form->addRow("", Label2_pci_delay);
  form->addRow(label_io_delay_cnt, edit_io_delay_cnt);
  form->addRow(reset_delay_checkbox, reset_delay_edit);
  form->addRow(custom_trim_checkbox, custom_trim_editbox);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button3);
  buttons->addWidget(Button2);
  buttons->addStretch(1);
  buttons->addWidget(Advanced_Button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(error_label);
  layout->addLayout(form);
  layout->addWidget(PowerGroupBox);
  layout->addLayout(buttons);
  layout->addWidget(Show_dialog_checkbox);

  connect(PCPort, &QComboBox::activated, this, [this] { PCPortChange(); });
  connect(DebugInterfaceType, &QComboBox::activated, this, [this] { DebugInterfaceTypeChange(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(links::mr_abort); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Advanced_Button, &QPushButton::clicked, this, [this] { Advanced_ButtonClick(); });
  connect(RelayCheckBox, &QCheckBox::clicked, this, [this] { RelayCheckBoxClick(); });
  connect(custom_trim_checkbox, &QCheckBox::clicked, this, [this] { custom_trim_checkboxClick(); });
  connect(custom_trim_editbox, &QLineEdit::editingFinished, this, [this] { custom_trim_editboxExit(); });
  connect(HelpFAQLink, &QLabel::linkActivated, this, [] { links::connection_dialog_link_click(0); });
  name_fields(*this);
  zdb::forms::guarded([&] {
    links::connection_dialog_form_create();
    for (const char* text : links::interface_texts) DebugInterfaceType->addItem(text);
    copy_model();
  });
  // Offscreen nobody can answer: the headless view stays the one the model shows.
  if (!zdb::platform::nobody_can_answer()) {
    previous_ = links::connection_dialog_ui.replace(*this);
    replaced_ = true;
  }
}

Tconnectiondialog1::~Tconnectiondialog1() {
  if (replaced_) links::connection_dialog_ui.restore(previous_);
}

int Tconnectiondialog1::show_modal(bool) {
  if (zdb::forms::nobody_to_answer(windowTitle().toStdString(), "Cancel taken")) return int(links::mr_cancel);
  const int r = exec();
  return r == 0 ? int(links::mr_cancel) : r;
}

// Measured as it appears, not at every copy of the model while hidden (the start creates it hidden).
void Tconnectiondialog1::setVisible(bool visible) {
  if (visible && !isVisible()) zdb::forms::guarded([&] { fit_choices(); });
  QDialog::setVisible(visible);
}

// Each choice is read whole: a combo is never narrower than its longest entry (the form's columns
// alone would give it what the longest label leaves).
void Tconnectiondialog1::fit_choices() {
  for (QComboBox* c : {CpuTargetType, DebugInterfaceType, PCPort, ComboBox_pci_delay}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setMinimumWidth(c->sizeHint().width());
  }
  // A minimum width of the dialog's own (its title's) stands in for the layout's: keep both.
  if (!layout()) return;
  for (QLayout* l : findChildren<QLayout*>()) l->invalidate();  // each caches its own minimum
  layout()->invalidate();
  setMinimumWidth(std::max(minimumWidth(), layout()->totalMinimumSize().width()));
}

void Tconnectiondialog1::show_lpt_address_dialog() {
  auto* f = zdb::forms::form_registry().get<Tlptaddrform>("Tlptaddrform");
  if (f && !zdb::forms::nobody_to_answer(f->windowTitle().toStdString(), "Cancel taken")) f->exec();
}

void Tconnectiondialog1::show_ip_dialog() {
  ::show_ip_dialog(zdb::forms::form_registry().get<TIPForm1>("TIPForm1"));
}

void Tconnectiondialog1::repaint() {
  scanninglabel->setVisible(links::connection_dialog().scanning_visible);
  QDialog::repaint();
}

void Tconnectiondialog1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void Tconnectiondialog1::done(int result) {
  if (closing_) return;
  closing_ = true;
  FormClose(result == 0 ? int(links::mr_cancel) : result);
  closing_ = false;
  QDialog::done(result);
}

void Tconnectiondialog1::FormShow() {
  zdb::forms::guarded([&] {
    links::connection_dialog_form_show();
    copy_model();
  });
}

void Tconnectiondialog1::FormClose(int result) {
  zdb::forms::guarded([&] {
    read_widgets();
    links::connection_dialog_form_close(result);
  });
}

void Tconnectiondialog1::PCPortChange() {
  zdb::forms::guarded([&] {
    read_widgets();
    links::connection_dialog_port_change(PCPort->currentIndex());
    copy_model();
  });
}

void Tconnectiondialog1::DebugInterfaceTypeChange() {
  zdb::forms::guarded([&] {
    read_widgets();
    links::connection_dialog_interface_change(DebugInterfaceType->currentIndex());
    copy_model();
  });
}

void Tconnectiondialog1::Button1Click() {
  links::connection_dialog_connect_click(true);
  done(links::mr_ok);
}

void Tconnectiondialog1::Button3Click() {
  links::connection_dialog_connect_click(false);
  done(links::mr_retry);
}

void Tconnectiondialog1::Button4Click() {
  zdb::forms::guarded([&] {
    read_widgets();
    links::connection_dialog_button4_click();
    copy_model();
  });
}

void Tconnectiondialog1::Button5Click() {
  zdb::forms::guarded([&] {
    read_widgets();
    links::connection_dialog_refresh_list();
    copy_model();
  });
}

void Tconnectiondialog1::Advanced_ButtonClick() {
  zdb::forms::guarded([&] { links::connection_extras().show_debug_options_dialog(); });
}

void Tconnectiondialog1::RelayCheckBoxClick() {
  links::connection_dialog().relay_checked = RelayCheckBox->isChecked();
  links::update_power_controls();
  copy_model();
}

void Tconnectiondialog1::custom_trim_checkboxClick() {
  links::connection_dialog().custom_trim_checked = custom_trim_checkbox->isChecked();
  links::connection_dialog().custom_trim_enabled = custom_trim_checkbox->isChecked();
  copy_model();
}

void Tconnectiondialog1::custom_trim_editboxExit() {
  zdb::forms::guarded([&] {
    links::connection_dialog().custom_trim_text = custom_trim_editbox->text().toStdString();
    links::connection_dialog_trim_exit();
    copy_model();
  });
}

void Tconnectiondialog1::read_widgets() {
  auto& d = links::connection_dialog();
  d.cpu_type_index = CpuTargetType->currentIndex() < 0 ? 0 : CpuTargetType->currentIndex();
  d.port_line = PCPort->currentIndex();
  d.clock_line = ComboBox_pci_delay->currentIndex();
  d.io_delay_text = edit_io_delay_cnt->text().toStdString();
  d.reset_delay_checked = reset_delay_checkbox->isChecked();
  d.reset_delay_text = reset_delay_edit->text().toStdString();
  d.show_dialog_checked = Show_dialog_checkbox->isChecked();
  d.relay_checked = RelayCheckBox->isChecked();
  d.custom_trim_checked = custom_trim_checkbox->isChecked();
  d.custom_trim_text = custom_trim_editbox->text().toStdString();
}

void Tconnectiondialog1::copy_model() {
  if (syncing_) return;
  syncing_ = true;
  const auto& d = links::connection_dialog();
  const auto& t = links::port_table();
  error_label->setText(q(d.error_label));
  CpuTargetType->clear();
  for (const auto& c : d.cpu_types) CpuTargetType->addItem(q(c));
  CpuTargetType->setCurrentIndex(d.cpu_type_index);
  CpuTargetType->setVisible(d.cpu_type_combo_visible);
  CpuTargetTypeValueLabel->setText(q(d.cpu_type_value_label));
  CpuTargetTypeValueLabel->setVisible(!d.cpu_type_combo_visible);
  DebugInterfaceType->setCurrentIndex(d.interface_index);
  DebugInterfaceTypeValueLabel->setVisible(false);
  PCPort->clear();
  for (const auto& line : t.port_list) PCPort->addItem(q(line));
  PCPort->setCurrentIndex(d.port_line);
  PCPort->setVisible(d.pc_port_visible);
  PortValueInterfaceLabel->setText(q(d.port_value_interface_label));
  PortValueInterfaceLabel->setVisible(d.port_value_interface_label_visible);
  HelpFAQLink->setVisible(d.help_faq_link_visible);
  scanninglabel->setVisible(d.scanning_visible);
  Button4->setText(q(d.button4_caption));
  Button3->setVisible(d.button3_visible);
  Advanced_Button->setVisible(d.advanced_button_visible);
  ComboBox_pci_delay->clear();
  for (const auto& line : d.clock_lines) ComboBox_pci_delay->addItem(q(line));
  ComboBox_pci_delay->setCurrentIndex(d.clock_line);
  ComboBox_pci_delay->setEnabled(d.clock_enabled);
  label_pci_delay->setText(q(d.clock_caption));
  label_pci_delay->setEnabled(d.clock_label_enabled);
  Label2_pci_delay->setEnabled(d.clock_note_enabled);
  Label2_pci_delay->setVisible(d.clock_note_visible);
  edit_io_delay_cnt->setText(q(d.io_delay_text));
  edit_io_delay_cnt->setEnabled(d.io_delay_enabled);
  label_io_delay_cnt->setEnabled(d.io_delay_label_enabled);
  reset_delay_checkbox->setChecked(d.reset_delay_checked);
  reset_delay_edit->setText(q(d.reset_delay_text));
  Show_dialog_checkbox->setChecked(d.show_dialog_checked);
  RelayCheckBox->setChecked(d.relay_checked);
  for (QWidget* w : std::initializer_list<QWidget*>{PowerOffOnExitCheckbox, VoltageComboBox})
    w->setEnabled(d.power_controls_enabled);
  custom_trim_checkbox->setChecked(d.custom_trim_checked);
  custom_trim_editbox->setEnabled(d.custom_trim_enabled);
  custom_trim_editbox->setText(q(d.custom_trim_text));
  if (isVisible()) fit_choices();
  syncing_ = false;
}
