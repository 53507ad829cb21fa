#include "windows/forms/TLoadDialog1.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_guard.h"
#include "debuginfo/debug_store.h"
#include "shell/forms/nobody_to_answer.h"

namespace win = zdb::windows;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
}  // namespace

TLoadDialog1::TLoadDialog1(QWidget* parent) : QDialog(parent) {
  setObjectName("TLoadDialog1");
  setAccessibleName("Load");
  GroupBox3 = new QGroupBox("File Options", this);
  SingleElfRadioButton = new QRadioButton("Load a Single Debug/Binary file into both cores", GroupBox3);
  File1Label = new QLabel("Z0/Z1 File :", GroupBox3);
  File1EditBox = new QLineEdit(GroupBox3);
  File1BrowseButton = new QPushButton("&Browse", GroupBox3);
  multielfradiobutton = new QRadioButton("Load a separate debug/binary file for each core", GroupBox3);
  multielfradiobutton->setChecked(true);
  File2Label = new QLabel("Z1 File :", GroupBox3);
  File2EditBox = new QLineEdit(GroupBox3);
  File2BrowseButton = new QPushButton("&Browse", GroupBox3);
  File3label = new QLabel("Z0 File :", GroupBox3);
  File3Editbox = new QLineEdit(GroupBox3);
  File3BrowseButton = new QPushButton("&Browse", GroupBox3);
  auto* files = new QGridLayout(GroupBox3);
  files->addWidget(SingleElfRadioButton, 0, 0, 1, 3);
  files->addWidget(File1Label, 1, 0);
  files->addWidget(File1EditBox, 1, 1);
  files->addWidget(File1BrowseButton, 1, 2);
  files->addWidget(multielfradiobutton, 2, 0, 1, 3);
  files->addWidget(File2Label, 3, 0);
  files->addWidget(File2EditBox, 3, 1);
  files->addWidget(File2BrowseButton, 3, 2);
  files->addWidget(File3label, 4, 0);
  files->addWidget(File3Editbox, 4, 1);
  files->addWidget(File3BrowseButton, 4, 2);

  LoadOptionsGroupBox = new QGroupBox(" Binary Code Image - Load Options ", this);
  BinarytoRAMradiobutton = new QRadioButton("Download binary image to MCU Ram", LoadOptionsGroupBox);
  BinarytoRAMradiobutton->setChecked(true);
  BinarytoFLASHradiobutton = new QRadioButton("Program binary image into Flash using Algorithm : ", LoadOptionsGroupBox);
  BinarytoFLASHradiobutton->setEnabled(false);
  File4EditBox = new QComboBox(LoadOptionsGroupBox);
  File4EditBox->setEditable(true);
  File4EditBox->lineEdit()->setAccessibleName("Algorithm");
  File4BrowseButton = new QPushButton("&Browse", LoadOptionsGroupBox);
  FlashAddrLabel = new QLabel("Flash Base Address : ", LoadOptionsGroupBox);
  FlashAddrEditBox = new QLineEdit("00000000", LoadOptionsGroupBox);
  FlashAddrLabel->setBuddy(FlashAddrEditBox);
  GoTilMaincheckbox = new QCheckBox("After successful load, execute until main() procedure", LoadOptionsGroupBox);
  KeepCFlshOpencheckbox = new QCheckBox("Force Flash programmer to remain open upon success", LoadOptionsGroupBox);
  IgnoreBinaryradiobutton = new QRadioButton("Ignore binary image", LoadOptionsGroupBox);
  IgnoreBinaryradiobutton->hide();
  auto* options = new QGridLayout(LoadOptionsGroupBox);
  // The algorithm box has a row of its own: its paths are long, and the name at their end must show.
  options->addWidget(BinarytoRAMradiobutton, 0, 0, 1, 3);
  options->addWidget(BinarytoFLASHradiobutton, 1, 0, 1, 3);
  options->addWidget(File4EditBox, 2, 0, 1, 2);
  options->addWidget(File4BrowseButton, 2, 2);
  options->addWidget(FlashAddrLabel, 3, 0);
  options->addWidget(FlashAddrEditBox, 3, 1);
  options->addWidget(GoTilMaincheckbox, 4, 0, 1, 3);
  options->addWidget(KeepCFlshOpencheckbox, 5, 0, 1, 3);
  options->setColumnStretch(1, 1);
  Maploadwarning = new QLabel("This function only loads debug information and not binary data.", this);
  Maploadwarning->hide();

  BitBtn1 = new QPushButton("Process &Load Command", this);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn3 = new QPushButton("&Default Settings", this);
  BitBtn3->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox3);
  layout->addWidget(LoadOptionsGroupBox);
  layout->addWidget(Maploadwarning);
  layout->addLayout(buttons);

  SingleElfRadioButton->setObjectName("SingleElfRadioButton");
  multielfradiobutton->setObjectName("multielfradiobutton");
  BinarytoRAMradiobutton->setObjectName("BinarytoRAMradiobutton");
  BinarytoFLASHradiobutton->setObjectName("BinarytoFLASHradiobutton");
  BitBtn1->setObjectName("BitBtn1");
  auto click = [this] { zdb::forms::guarded([this] { SingleElfRadioButtonClick(); }); };
  for (QRadioButton* r : {SingleElfRadioButton, multielfradiobutton, BinarytoRAMradiobutton, BinarytoFLASHradiobutton})
    connect(r, &QRadioButton::clicked, this, click);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  connect(File1BrowseButton, &QPushButton::clicked, this, [this] { browse(File1EditBox, false); });
  connect(File2BrowseButton, &QPushButton::clicked, this, [this] { browse(File2EditBox, false); });
  connect(File3BrowseButton, &QPushButton::clicked, this, [this] { browse(File3Editbox, false); });
  connect(File4BrowseButton, &QPushButton::clicked, this, [this] { browse(nullptr, true); });
  previous_ = win::load_dialog_form.replace(*this);
}

TLoadDialog1::~TLoadDialog1() { win::load_dialog_form.restore(previous_); }

void TLoadDialog1::controls_in() {
  const auto& c = win::load_dialog().controls;
  setWindowTitle(q(c.caption));
  SingleElfRadioButton->setText(q(c.single_caption));
  multielfradiobutton->setText(q(c.multi_caption));
  File1Label->setText(q(c.file1_label));
  SingleElfRadioButton->setChecked(c.single_checked);
  multielfradiobutton->setChecked(c.multi_checked);
  multielfradiobutton->setEnabled(c.multi_enabled);
  File1EditBox->setText(q(c.file1));
  File2EditBox->setText(q(c.file2));
  File3Editbox->setText(q(c.file3));
  show_algorithm(c.algorithm);
  FlashAddrEditBox->setText(q(c.flash_address));
  BinarytoRAMradiobutton->setChecked(c.ram_checked);
  BinarytoFLASHradiobutton->setChecked(c.flash_checked);
  BinarytoFLASHradiobutton->setEnabled(c.flash_enabled);
  GoTilMaincheckbox->setChecked(c.gotil_main);
  KeepCFlshOpencheckbox->setChecked(c.keep_open);
  LoadOptionsGroupBox->setVisible(c.options_visible);
  Maploadwarning->setVisible(!c.options_visible);
  apply_enabled();
}

void TLoadDialog1::controls_out() {
  auto& c = win::load_dialog().controls;
  c.single_checked = SingleElfRadioButton->isChecked();
  c.multi_checked = multielfradiobutton->isChecked();
  c.file1 = s(File1EditBox->text());
  c.file2 = s(File2EditBox->text());
  c.file3 = s(File3Editbox->text());
  c.algorithm = s(File4EditBox->currentText());
  c.flash_address = s(FlashAddrEditBox->text());
  c.ram_checked = BinarytoRAMradiobutton->isChecked();
  c.flash_checked = BinarytoFLASHradiobutton->isChecked();
  c.gotil_main = GoTilMaincheckbox->isChecked();
  c.keep_open = KeepCFlshOpencheckbox->isChecked();
}

void TLoadDialog1::apply_enabled() {
  const auto& c = win::load_dialog().controls;
  for (QWidget* w : std::initializer_list<QWidget*>{File1Label, File1EditBox, File1BrowseButton}) w->setEnabled(c.file1_enabled);
  for (QWidget* w : std::initializer_list<QWidget*>{File2Label, File2EditBox, File2BrowseButton, File3label,
                                                     File3Editbox, File3BrowseButton}) {
    w->setEnabled(c.file23_enabled);
    w->setVisible(true);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{File4EditBox, File4BrowseButton, FlashAddrLabel, FlashAddrEditBox,
                                                     KeepCFlshOpencheckbox})
    w->setEnabled(c.flash_controls_enabled);
}

// The whole path is kept; the box is wide enough for the algorithm's file name and shows the path's end.
void TLoadDialog1::show_algorithm(const std::string& path) {
  const QString text = q(path);
  File4EditBox->setCurrentText(text);
  File4EditBox->setToolTip(text);
  const QString name = text.mid(text.lastIndexOf(QRegularExpression("[/\\\\]")) + 1);
  const QFontMetrics m(File4EditBox->font());
  File4EditBox->setMinimumWidth(std::max(File4EditBox->minimumWidth(), m.horizontalAdvance(name + "MMMM")));
  if (QLineEdit* e = File4EditBox->lineEdit()) e->setCursorPosition(static_cast<int>(text.size()));
}

void TLoadDialog1::SingleElfRadioButtonClick() {
  controls_out();
  win::update_load_dialog_controls();
  apply_enabled();
}

void TLoadDialog1::BitBtn1Click() {
  controls_out();
  accept();
}

void TLoadDialog1::browse(QLineEdit* edit, bool algorithm) {
  zdb::forms::guarded([&] {
    std::string name;
    std::string dir = algorithm ? win::algorithm_folder() : zdb::shell::app_state.default_directory;
    const bool ok = algorithm ? zdb::shell::get_file_name(name, 255, "Specify Programming Algorithm to Use!",
                                                          "QVN Flsh Algorithm (*.QAL) | *.QAL", dir, 255, false)
                              : zdb::shell::get_file_name(name, 255, "Specify Object/Debug File to Load",
                                                          zdb::debuginfo::get_load_file_filter(), dir, 255, true);
    if (!ok) return;
    if (algorithm) show_algorithm(name);
    else edit->setText(q(name));
  });
}

bool TLoadDialog1::show_load_modal() {
  controls_in();
  if (zdb::forms::nobody_to_answer(windowTitle().toStdString(), "Cancel taken")) return false;
  return exec() == QDialog::Accepted;
}
