// The programmer IP list dialog: its model over the registry list, and the form offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "links/forms/TIPForm1.h"
#include "links/ip_dialog.h"
#include "links/virtual_ip_list.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "shell/desktop_file.h"

using namespace zdb;
using namespace zdb::links;

namespace {

class IpDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_registry();
    platform::set_dialogs(&dialogs);
  }
  void TearDown() override {
    clear_registry();
    platform::set_dialogs(nullptr);
  }
  static void clear_registry() {
    platform::reset_ini_cache();
    std::filesystem::remove(shell::settings_file_path(registry_file_name));
  }
  std::vector<std::string> stored() {
    std::vector<std::string> v;
    for (int n = 1; n <= virtual_ip_count(); ++n) v.push_back(read_virtual_ip(n));
    return v;
  }
  std::string shown() const { return dialogs.shown.empty() ? "" : dialogs.shown.back().text; }
  platform::ScriptedDialogs dialogs;
  ip_dialog_model m;
};

TEST_F(IpDialog, AddChecksTheAddressAndKeepsTheListFree) {
  struct Case {
    const char* typed;
    std::vector<std::string> after;
    const char* box;
  };
  const Case cases[] = {
      {"  10.0.0.7  ", {"10.0.0.7"}, ""},
      {"10.0.0.8", {"10.0.0.7", "10.0.0.8"}, ""},
      {"10.0.0.7", {"10.0.0.7", "10.0.0.8"}, ""},  // already there
      {"10.0.0", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address 10.0.0"},
      {"1.2.3.4.5", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address 1.2.3.4.5"},
      {" 1.2.3.256", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address 1.2.3.256"},
      {"1..2.3.4", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address 1..2.3.4"},
      {"a.b.c.d", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address a.b.c.d"},
      {"", {"10.0.0.7", "10.0.0.8"}, "Invalid IP Address "},
  };
  ip_dialog_form_show(m);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    dialogs.shown.clear();
    m.entry = c.typed;
    ip_dialog_add_ip(m);
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(m.ip_list, c.after);
    EXPECT_EQ(shown(), c.box);
  }
  EXPECT_EQ(m.selected, 0);
}

TEST_F(IpDialog, RemoveTakesTheSelectedEntryAndRenumbers) {
  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) store_virtual_ip(ip);
  ip_dialog_form_show(m);
  m.selected = 1;
  ip_dialog_remove_ip(m);
  EXPECT_EQ(stored(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(read_virtual_ip(2), "10.0.0.3");
  EXPECT_EQ(m.selected, 0);
  m.selected = 0;
  ip_dialog_remove_ip(m);
  m.selected = 0;
  ip_dialog_remove_ip(m);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(m.selected, -1);
  ip_dialog_remove_ip(m);  // an empty list: nothing happens
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(virtual_ip_name(10), "virtualip10");
}

TEST(IpDialogMemo, FourteenLinesAsGiven) {
  EXPECT_STREQ(ip_dialog_memo_lines[0],
               "QVN Software can automatically detect QVN ethernet devices connected to the local ");
  EXPECT_STREQ(ip_dialog_memo_lines[2], "");
  EXPECT_STREQ(ip_dialog_memo_lines[12],
               "compatible with your local network IP/Gateway settings. This is done with the ");
  EXPECT_STREQ(ip_dialog_memo_lines[13], "configuration utility which comes with the Vortexa Pro.");
}

class GuiIPForm1 : public IpDialog {};

TEST_F(GuiIPForm1, ShowsTheListAddsAndRemovesOffscreen) {
  store_virtual_ip("192.168.1.20");
  TIPForm1 form;
  EXPECT_EQ(form.windowTitle(), "Specify Vortexa PRO IP Address");
  form.show();
  EXPECT_EQ(form.IPComboBox->count(), 1);
  EXPECT_EQ(form.IPComboBox->currentText(), "192.168.1.20");
  EXPECT_TRUE(form.IPOvcPictureField->text().isEmpty());
  EXPECT_EQ(form.IPOvcPictureField->maxLength(), 15);
  EXPECT_TRUE(form.AddIPMemo->isReadOnly());
  const QStringList lines = form.AddIPMemo->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(lines[i].toStdString(), ip_dialog_memo_lines[size_t(i)]);

  form.IPOvcPictureField->setText(" 10.1.1.1 ");
  form.AddIPButton->click();
  EXPECT_EQ(form.IPComboBox->count(), 2);
  form.IPOvcPictureField->setText("10.1.1");
  form.AddIPButton->click();
  EXPECT_EQ(shown(), "Invalid IP Address 10.1.1");
  form.IPComboBox->setCurrentIndex(0);
  form.RemoveIPButton->click();
  EXPECT_EQ(form.IPComboBox->count(), 1);
  EXPECT_EQ(form.IPComboBox->currentText(), "10.1.1.1");
  form.IPOkButton->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
