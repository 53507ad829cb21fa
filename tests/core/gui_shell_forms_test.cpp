// The main window and the command window as forms, offscreen.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "core/forms/TMainWin1.h"
#include "core/forms/Tstatus1.h"
#include "core/forms/form_registry.h"
#include "shell_fixture.h"

using namespace zdb::core;

namespace zdb::test {
namespace {

void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

void type_text(QWidget* w, const QString& text) {
  for (QChar c : text) key(w, c.toUpper().unicode(), QString(c));
}

struct GuiShellForms : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    core::set_command_window(nullptr);
    core::command_window.view = nullptr;
  }
};

TEST_F(GuiShellForms, StatusFlagsEnableAndDisableTheRightControls) {
  TMainWin1 main;
  EXPECT_EQ(main.windowTitle().toStdString(), "ZDBPPCNEXUS Debugger for Forgebench - Version 1.15.00.00");
  auto enabled = [&](const char* n) {
    if (main.buttons.count(n)) return main.buttons[n]->isEnabled();
    return main.items.at(n)->isEnabled();
  };
  EXPECT_TRUE(enabled("SpeedButton10"));
  EXPECT_FALSE(enabled("SpeedButton15"));
  EXPECT_FALSE(enabled("CloseLogfile1"));
  EXPECT_FALSE(enabled("StopMacro1"));
  gui_status.set_log_open(true);
  EXPECT_FALSE(enabled("SpeedButton10"));
  EXPECT_FALSE(enabled("OpenLogfile1"));
  EXPECT_TRUE(enabled("SpeedButton15"));
  EXPECT_TRUE(enabled("CloseLogfile1"));
  gui_status.set_macro_playing(true);
  EXPECT_FALSE(enabled("SpeedButton7"));
  EXPECT_FALSE(enabled("PlayMacro1"));
  EXPECT_TRUE(enabled("SpeedButton14"));
  EXPECT_TRUE(enabled("StopMacro1"));
  gui_status.set_macro_playing(false);
  EXPECT_FALSE(enabled("SpeedButton14"));
  gui_status.set_log_open(false);
}

TEST_F(GuiShellForms, TypedLineRunsAndButtonsIssueCommands) {
  TMainWin1 main;
  Tstatus1 status;
  type_text(status.Edit1, "test");
  EXPECT_EQ(status.Edit1->text(), "test");
  key(status.Edit1, Qt::Key_Return, "\r");
  EXPECT_EQ(status.Edit1->text(), "");
  EXPECT_EQ(lines().front(), echo("test"));
  EXPECT_EQ(status.Panel2->text(), "Ready");

  clear_output();
  main.buttons["go_button"]->click();
  EXPECT_EQ(lines().front(), echo("go"));
  EXPECT_TRUE(main.buttons["go_button"]->isEnabled());  // given back after its command

  key(status.Edit1, Qt::Key_Up);
  EXPECT_EQ(status.Edit1->text(), "go");
  QApplication::processEvents();
  EXPECT_EQ(status.model->rowCount(), static_cast<int>(output_state.output.size()));
  EXPECT_EQ(status.windowTitle().toStdString(), " Status Window");
}

}  // namespace
}  // namespace zdb::test
