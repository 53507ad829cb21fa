// The connection dialog and the parallel-port address dialog offscreen: their widgets show the model,
// and their buttons act through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <cstdlib>
#include <filesystem>

#include "idle_cable.h"
#include "links/connection_dialog.h"
#include "links/forms/Tconnectiondialog1.h"
#include "links/forms/Tlptaddrform.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "links/virtual_ip_list.h"
#include "platform/forms/qt_platform.h"
#include "platform/ini_file.h"
#include "shell/desktop_file.h"

using namespace zdb;
using namespace zdb::links;

namespace {

class GuiConnectionForms : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    set_parport_source([] { return std::vector<parport_device>{{"sim", 0x378}}; });
    setenv("ZDB_SIM", "MPC5554", 1);
    platform::register_parallel_port_backend("sim", [](const std::string&) { return std::make_unique<test::idle_cable>(); });
  }
  void TearDown() override {
    close_port();
    set_parport_source(nullptr);
    platform::reset_parallel_port_backends();
    unsetenv("ZDB_SIM");
    clear();
  }
  static void clear() {
    reset_port_table();
    reset_port_link();
    reset_connection_dialog();
    platform::reset_ini_cache();
    std::filesystem::remove(shell::settings_file_path(registry_file_name));
  }
};

TEST_F(GuiConnectionForms, ConnectionDialogShowsTheListAndConnects) {
  connection_settings().interface_selection = 0;
  Tconnectiondialog1 form;
  EXPECT_EQ(form.windowTitle(), "QVN Connection Manager");
  EXPECT_EQ(form.DebugInterfaceType->count(), 5);
  EXPECT_EQ(form.Show_dialog_checkbox->text().toStdString(), show_dialog_caption);
  form.FormShow();
  ASSERT_EQ(form.PCPort->count(), 7);  // LPT1 and six PCI lines
  EXPECT_EQ(form.PCPort->itemText(0), "LPT1 : Parallel Port 1 (Address $0378)");
  EXPECT_EQ(form.PCPort->currentIndex(), 0);
  EXPECT_EQ(form.ComboBox_pci_delay->count(), 32);
  EXPECT_TRUE(form.edit_io_delay_cnt->isEnabled());
  EXPECT_FALSE(form.CpuTargetType->isVisibleTo(&form));
  EXPECT_EQ(form.CpuTargetTypeValueLabel->text(), "PowerPC Processor - Autodetect");
  form.Button1Click();
  EXPECT_TRUE(connection_dialog().connect_with_reset);
  EXPECT_TRUE(port_table().port_open);
  EXPECT_EQ(port_link().port_base, 0x378u);
}

TEST_F(GuiConnectionForms, LptAddressDialogWritesWhatIsTicked) {
  Tlptaddrform form;
  EXPECT_EQ(form.windowTitle(), "Specify Parallel Port by Address");
  EXPECT_EQ(form.detect[3]->objectName(), "Lpt4Detect");
  form.FormShow();
  EXPECT_EQ(form.detect[0]->text(), "LPT1 Detected via BIOS at Hex Address 0378.");
  EXPECT_FALSE(form.usehexaddress[0]->isEnabled());
  EXPECT_TRUE(form.disabled[1]->isChecked());
  EXPECT_FALSE(form.address[1]->isEnabled());
  form.usehexaddress[1]->click();
  EXPECT_TRUE(form.address[1]->isEnabled());
  form.address[1]->setText("");
  form.address[1]->insert("2b8");  // typed: upper-cased by the field
  EXPECT_EQ(form.address[1]->text(), "2B8");
  form.BitBtn2Click();
  EXPECT_EQ(read_virtual_lpt(2), 0x2B8u);
}

}  // namespace

namespace {

// Every choice of the dialog is read whole on a 1024 x 768 screen, the longest interface text included.
TEST_F(GuiConnectionForms, EveryChoiceIsShownWhole) {
  platform::keep_dialog_titles_whole();  // as the program runs: a title's minimum width on every dialog
  Tconnectiondialog1 form;
  form.show();
  QApplication::processEvents();
  // Shown again after a narrower placement: the dialog's minimum still holds its choices.
  form.hide();
  form.resize(300, 200);
  form.show();
  QApplication::processEvents();
  for (QComboBox* c : {form.CpuTargetType, form.DebugInterfaceType, form.PCPort, form.ComboBox_pci_delay}) {
    if (c->isHidden()) continue;
    SCOPED_TRACE(c->objectName().toStdString());
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    const QRect text = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    int widest = 0;
    for (int i = 0; i < c->count(); ++i) widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->itemText(i)));
    EXPECT_GE(text.width(), widest);
  }
}

}  // namespace
