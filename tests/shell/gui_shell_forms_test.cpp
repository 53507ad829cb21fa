// The main window and the command window as forms, offscreen.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "common/command_capture.h"
#include "tests/common/test_wiring.h"
#include "shell/forms/TMainWin1.h"
#include "shell/forms/Tstatus1.h"
#include "apps/ZdbPPCw/wiring.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell/desktop_file.h"
#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

void type_text(QWidget* w, const QString& text) {
  for (QChar c : text) key(w, c.toUpper().unicode(), QString(c));
}

// The placeholder forms stand for windows not built yet; these tests play the built windows.
void as_built(QWidget* w) { w->setProperty("zdb_not_built", false); }

struct GuiShellForms : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    zdb::shell::command_output.install(zdb::test::no_window());
    shell::command_window.view = nullptr;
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

// The File menu's Ctrl+C closes the log and Ctrl+X asks to exit in every window of the debugger (the
// response list, any other window); a text field keeps its own copy, cut and paste.
TEST_F(GuiShellForms, MenuKeysActInTheWindowsAndTheCommandFieldKeepsCopyCutAndPaste) {
  TMainWin1 main;
  Tstatus1 status;
  QWidget other;  // another window of the debugger
  status.show();
  other.show();
  for (QWidget* typed_in : {static_cast<QWidget*>(status.Listbox1), &other}) {
    SCOPED_TRACE(typed_in == &other ? "another window" : "response list");
    typed_in->window()->activateWindow();
    QApplication::processEvents();
    execute_command("logfile " + (root / (typed_in == &other ? "k2.log" : "k1.log")).string());
    ASSERT_TRUE(gui_status.log_open());
    QTest::keyClick(typed_in, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(gui_status.log_open());
    dialogs.message_answers.push_back(platform::BtnNo);
    const size_t boxes = dialogs.shown.size();
    QTest::keyClick(typed_in, Qt::Key_X, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown.size(), boxes + 1);
    EXPECT_EQ(dialogs.shown.back().text, "Exit Application?");
  }
  status.activateWindow();
  QApplication::processEvents();
  execute_command("logfile " + (root / "k3.log").string());
  ASSERT_TRUE(gui_status.log_open());
  const size_t boxes = dialogs.shown.size();
  QLineEdit* field = status.Edit1;
  field->setText("md 40000000");
  field->setSelection(3, 8);
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "40000000");
  EXPECT_TRUE(gui_status.log_open());  // the log stays open
  field->setSelection(0, 3);
  QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), "40000000");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "md ");
  field->setCursorPosition(0);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), "md 40000000");
  EXPECT_EQ(dialogs.shown.size(), boxes);  // nobody was asked to exit
  shell::close_log();
}

TEST_F(GuiShellForms, TypedLineRunsAndButtonsIssueCommands) {
  TMainWin1 main;
  Tstatus1 status;
  EXPECT_EQ(status.Edit1->accessibleName(), "Command");  // what a screen reader calls the field
  type_text(status.Edit1, "test");
  EXPECT_EQ(status.Edit1->text(), "test");
  key(status.Edit1, Qt::Key_Return, "\r");
  EXPECT_EQ(status.Edit1->text(), "");
  EXPECT_EQ(lines().front(), echo("test"));
  EXPECT_EQ(status.Panel2->text(), "Ready");

  clear_output();
  test::command_capture go([](const command_line& line) { return line.code() == command_code::go; });  // no core to run
  main.buttons["go_button"]->click();
  EXPECT_EQ(lines().front(), echo("go"));
  EXPECT_TRUE(main.buttons["go_button"]->isEnabled());  // given back after its command

  key(status.Edit1, Qt::Key_Up);
  EXPECT_EQ(status.Edit1->text(), "go");
  QApplication::processEvents();
  EXPECT_EQ(status.model->rowCount(), static_cast<int>(output_state.output.size()));
  EXPECT_EQ(status.windowTitle().toStdString(), " Status Window");
}

TEST_F(GuiShellForms, PlayMacroButtonAsksForTheFileThenPlaysIt) {
  wiring::install_form_hooks();
  TMainWin1 main;
  Tstatus1 status;
  status.show();
  status.activateWindow();
  const fs::path m = write_file("p.mac", "rem played\n");
  dialogs.file_answers.push_back({true, m.string()});
  main.buttons["SpeedButton7"]->click();
  for (int i = 0; i < 20 && !said(echo("rem played")); ++i) QApplication::processEvents();
  EXPECT_TRUE(said(echo("macro")));
  EXPECT_TRUE(said(echo("rem played")));
  EXPECT_EQ(macro_state.level, 0);
}

TEST_F(GuiShellForms, RegistryCreatesEveryFormOfTheStartupOrder) {
  forms::FormRegistry registry;
  wiring::register_standard_forms(registry);
  zdb::test::fake_startup_forms hooks;
  hooks.on_create_form = [&](const std::string& n, int) { ASSERT_NE(registry.create(n), nullptr) << n; };
  run_startup_block(hooks);
  const auto order = registry.creation_order();
  ASSERT_EQ(order.size(), startup_forms.size() + per_core_forms.size());
  EXPECT_EQ(order[0], "TMainWin1");
  EXPECT_EQ(order[28], "TAsmWin");
  EXPECT_EQ(order.back(), "TVarMod1");
  EXPECT_EQ(registry.count("TDIS_CODE1"), 2);
  EXPECT_NE(registry.find("TVarWatch1", 2), nullptr);
  shell::command_window.view = &view;  // the forms go; the fixture's view stays
  registry.destroy_all();
  EXPECT_EQ(registry.creation_order().size(), 0u);
}

// The program's own start-up must hand the breakpoint and stack windows to the desktop commands.
TEST_F(GuiShellForms, StartupHooksLetSavedeskPlaceTheBreakpointAndStackWindows) {
  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  wiring::registry_startup_forms startup_forms(registry);
  run_startup_block(startup_forms);
  as_built(registry.find("TBreakWin1"));
  as_built(registry.find("Tstackzdbwin"));
  forms::attach_placed_windows();
  registry.find("TBreakWin1")->setGeometry(600, 60, 200, 150);
  registry.find("Tstackzdbwin")->setGeometry(610, 70, 210, 160);
  const std::string file = (root / "d.dsk").string();
  save_extra_placements(file);
  EXPECT_EQ(read_ini_integer(file, "BREAKWIN", "BREAKWIN_LEFT", -1, true), 600);
  EXPECT_EQ(read_ini_integer(file, "STACKZDBWIN", "STACKZDBWIN_WIDTH", -1, true), 210);
  shell::command_window.view = &view;  // the forms go; the fixture's view stays
  shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
  registry.destroy_all();
}

TEST_F(GuiShellForms, SavedeskThenLoaddeskPutsTheWindowsBack) {
  wiring::install_form_hooks();
  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  for (const char* n : {"TMainWin1", "Tstatus1", "TBreakWin1", "TCPUWin"}) registry.create(n);
  as_built(registry.find("TBreakWin1"));
  as_built(registry.find("TCPUWin"));
  forms::attach_placed_windows();
  QWidget* cpu = registry.find("TCPUWin");
  QWidget* status = registry.find("Tstatus1");
  QWidget* breaks = registry.find("TBreakWin1");
  cpu->setGeometry(40, 50, 300, 200);
  cpu->show();
  status->setGeometry(10, 300, 500, 250);
  breaks->setGeometry(600, 60, 200, 150);
  breaks->hide();
  // The desktop keeps frames: a shown window's frame is larger than its inside.
  const QRect frames[] = {cpu->frameGeometry(), status->frameGeometry(), breaks->frameGeometry()};
  execute_command("savedesk");
  cpu->setGeometry(0, 0, 100, 100);
  cpu->hide();
  status->setGeometry(0, 0, 120, 120);
  breaks->setGeometry(0, 0, 90, 90);
  breaks->show();
  execute_command("loaddesk");
  QApplication::processEvents();
  EXPECT_EQ(cpu->geometry(), QRect(40, 50, 300, 200));
  EXPECT_EQ(cpu->frameGeometry(), frames[0]);
  EXPECT_TRUE(cpu->isVisible());
  EXPECT_EQ(status->frameGeometry(), frames[1]);
  EXPECT_EQ(breaks->frameGeometry(), frames[2]);
  EXPECT_FALSE(breaks->isVisible());
  shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
  registry.destroy_all();
}

// A desktop keeps the sections no window owns exactly as they were read (every window is built now;
// the COLORS section stands for them).
TEST_F(GuiShellForms, SavedeskKeepsSectionsOfWindowsNotBuiltAndLoaddeskLeavesThemHidden) {
  wiring::install_form_hooks();
  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  for (const char* n : {"TMainWin1", "Tstatus1", "TBreakWin1"})
    registry.create(n);
  forms::attach_placed_windows();
  const std::string kept =
      "[COLORS]\nStatus Window - Dialog Commands=255,16777215\n";
  const fs::path desk = write_file("prog/PPsetup.dsk", kept);
  app_state.desktop_file_name = desk.string();
  execute_command("loaddesk");
  execute_command("savedesk");
  const std::string saved = slurp(desk);
  EXPECT_EQ(saved.substr(0, kept.size()), kept);
  EXPECT_NE(saved.find("[STATUS]"), std::string::npos);  // the built windows are written
  shell::command_window.view = &view;
  shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
  registry.destroy_all();
}

// The selected row is painted in the selection colour across the whole row, the text padded to the
// visible columns; the status panel stops 3 pixels short of the right edge.
TEST_F(GuiShellForms, SelectedRowIsPaintedInTheSelectionColour) {
  Tstatus1 status;
  status.resize(400, 200);
  status.show();
  command_window.selection_background = 0x0000FF;  // red, as 0x00BBGGRR
  status.apply_colors();
  status_writeln("line");
  QApplication::processEvents();
  status.Listbox1->setCurrentIndex(status.model->index(0, 0));
  const QRect row = status.Listbox1->visualRect(status.model->index(0, 0));
  const QImage shot = status.Listbox1->viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(row.right() - 5, row.center().y())), QColor(255, 0, 0));
  EXPECT_GT(status.visible_columns, 0);
  EXPECT_EQ(status.Panel2->geometry().right(), status.width() - 1 - 3);
}

// The typed part of an echo line starts after the prompt as drawn, whatever the font's advance:
// the Assembly window's 52-character prompt ends in ">", which the command text never covers.
TEST_F(GuiShellForms, EchoTextIsDrawnAfterItsPrompt) {
  Tstatus1 status;
  status.resize(900, 200);
  status.show();
  command_window.responses_color = 0x000000;  // black
  command_window.commands_color = 0xFF0000;   // blue, as 0x00BBGGRR
  status.apply_colors();
  status_write(">" + std::string("00000100     7C642A14 ADD R3,R4,R5") + std::string(16, ' ') + ">");
  status_writeln("\x01" "LI R3,1");
  for (int pixels = 9; pixels <= 22; ++pixels) {
    SCOPED_TRACE(pixels);
    QFont font = status.Listbox1->font();
    font.setPixelSize(pixels);
    status.Listbox1->setFont(font);
    QApplication::processEvents();
    const QRect row = status.Listbox1->visualRect(status.model->index(0, 0));
    const QImage shot = status.Listbox1->viewport()->grab().toImage();
    int last_prompt = -1, first_command = shot.width();
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left(); x <= row.right() && x < shot.width(); ++x) {
        const QColor c(shot.pixel(x, y));
        if (c.blue() - c.red() > 60) first_command = std::min(first_command, x);
        else if (c.red() < 160 && std::abs(c.red() - c.blue()) < 30) last_prompt = std::max(last_prompt, x);
      }
    }
    ASSERT_GE(last_prompt, 0) << "the prompt is drawn";
    EXPECT_GT(first_command, last_prompt) << "the command text covers the prompt's end";
  }
}

}  // namespace
}  // namespace zdb::test
