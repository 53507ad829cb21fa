// The windows say the true state, through the real forms over the debugger's own wiring and the
// simulated board of each device: a source module the user picks stays shown until a stop moves the
// view, a running target's variables say "[Running]", the debug hint names the identifier under the
// mouse (with the chain that leads to it), never an element past an array; and the smaller windows
// show all they hold and take their keys.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/events.h"
#include "apps/ZdbPPCw/wiring.h"
#include "ppc/run_state.h"
#include "shell/forms/form_registry.h"
#include "shell/hr_timer.h"
#include "shell/command_window.h"
#include "shell/hint_popup.h"
#include "shell/forms/Tpophint1.h"
#include "tests/common/program_run.h"
#include "tests/shell/debugger_session.h"
#include "windows/code_window.h"
#include "shell/forms/Tstatus1.h"
#include "windows/forms/TCPUWin.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/forms/TMMUMap.h"
#include "windows/forms/TRegisterWindow.h"
#include "windows/forms/TSPRMap.h"
#include "windows/forms/TPickWIndow1.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/forms/VirtualListBox.h"
#include "windows/mmu_map.h"
#include "windows/spr_map.h"
#include "windows/variables_window.h"

namespace zdb::test {
namespace {

const std::string elf_folder = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/";

// The forms are the program's, made by its registry: the refreshes after each command reach them.
struct GuiWindowStates : ::testing::TestWithParam<const char*> {
  testing_fakes::SimTarget t;
  forms::FormRegistry& registry = forms::form_registry();
  void SetUp() override {
    start_debugger_session(t, GetParam());
    wiring::register_standard_forms(registry);
  }
  void TearDown() override {
    registry.destroy_all();
    end_debugger_session(t);
  }
  template <class Form>
  Form& make(const char* name) {
    return *static_cast<Form*>(registry.create(name));
  }
};

std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

QString row_name(forms::VirtualListBox* list, int k) {
  return QAccessible::queryAccessibleInterface(list)->child(k)->text(QAccessible::Name);
}

bool pc_row_shown(forms::VirtualListBox* list) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
  for (int k = 0; k < a->childCount(); ++k)
    if (a->child(k)->text(QAccessible::Description).contains("program counter")) return true;
  return false;
}

// Window 2 shows core 1 on both devices; the offscreen pick window takes the first module.
TEST_P(GuiWindowStates, APickedSourceModuleStaysShownFromItsFirstLineUntilAStop) {
  make<TPickWIndow1>("TPickWIndow1");
  make<TDIS_CODE1>("TDIS_CODE1");
  auto& code2 = make<TDIS_CODE1>("TDIS_CODE1");
  code2.resize(560, 300);
  code2.show();
  QApplication::processEvents();
  testing_fakes::capture_output();
  shell::execute_command("load " + elf_folder + "app_ram.elf");
  code2.ShowSourceOnly2->trigger();
  // Inside apply() of util.c after two instruction steps: on no line's first instruction.
  shell::execute_command("r1 40007F00");
  shell::execute_command("pc 400003E4");
  shell::execute_command("step");
  shell::execute_command("step");
  ASSERT_EQ(ppc::target().target_pc, 0x400003ECu);
  EXPECT_EQ(code2.windowTitle().toStdString(), "Code Window 2 : Source");  // disassembly at the PC
  EXPECT_TRUE(pc_row_shown(code2.Listbox1));

  code2.SelectSourceModule1->trigger();
  QApplication::processEvents();
  const std::vector<std::string> main_c = file_lines(elf_folder + "main.c");
  auto shows_main_from_line_1 = [&] {
    EXPECT_EQ(code2.windowTitle().toStdString(), "Code Window 2 : Source (main.c)");
    EXPECT_EQ(code2.Listbox1->top_row(), 0);
    EXPECT_EQ(code2.Listbox1->row_count(), int64_t(main_c.size()));
    EXPECT_EQ(row_name(code2.Listbox1, 0).trimmed().toStdString(), main_c[0]);
  };
  shows_main_from_line_1();
  // Commands that stop nothing leave the pick alone.
  shell::execute_command("md 40000000");
  shell::execute_command("br 40000014");
  QApplication::processEvents();
  shows_main_from_line_1();
  // A stop moves the view to where the core stands.
  shell::execute_command("step");
  QApplication::processEvents();
  EXPECT_NE(code2.windowTitle().toStdString(), "Code Window 2 : Source (main.c)");
  EXPECT_TRUE(pc_row_shown(code2.Listbox1));
}

TEST_P(GuiWindowStates, EveryLineOfARunningTargetSaysRunning) {
  auto& vars1 = make<TVarWatch1>("TVarWatch1");
  make<TVarWatch1>("TVarWatch1");
  vars1.show();
  QApplication::processEvents();
  testing_fakes::capture_output();
  const uint32_t checkpoint = nm_address(elf_folder + "app_vars.elf", "checkpoint");
  ASSERT_NE(checkpoint, 0u);
  shell::execute_command("load " + elf_folder + "app_vars.elf");
  shell::execute_command("r1 40007F00");
  char at[16];
  std::snprintf(at, sizeof at, "%08X", checkpoint);
  shell::execute_command(std::string("gotil ") + at);
  ASSERT_EQ(ppc::target().target_pc, checkpoint);
  const char* watched[] = {"n", "*po", "head->next", "ticks", "no_such_name"};
  for (const char* e : watched) shell::execute_command(std::string("var ") + e);
  auto lines = [&] {
    std::vector<std::string> shown;
    for (const auto& v : windows::variables_window(1)->variables)
      if (!v->expression.empty() && v->expression != "QVN FIRST BLANK RECORD") shown.push_back(v->display_line);
    return shown;
  };
  ASSERT_EQ(lines().size(), std::size(watched));
  for (const std::string& l : lines()) EXPECT_EQ(l.find("[Running]"), std::string::npos) << l;

  // While the run waits for a key, the lines as the run showed them and after one more refresh; then a key
  // ends the run.
  std::vector<std::string> at_start, refreshed;
  platform::set_pump_events_hook([&] {
    if (!ppc::target_running() || !at_start.empty()) return;
    at_start = lines();
    shell::refresh_all_windows();
    refreshed = lines();
    shell::press_waiting_key(' ');
  });
  shell::execute_command("go");
  platform::set_pump_events_hook(nullptr);
  ASSERT_EQ(at_start.size(), std::size(watched));
  for (const std::string& l : at_start) EXPECT_TRUE(l.ends_with(" : [Running]")) << l;
  for (const std::string& l : refreshed) EXPECT_TRUE(l.ends_with(" : [Running]")) << l;
  // The halt brings the values back.
  ASSERT_FALSE(ppc::target_running());
  for (const std::string& l : lines()) EXPECT_EQ(l.find("[Running]"), std::string::npos) << l;
}

// The mouse comes to rest over character col (1-based) of source line n; the hint the caption shows.
std::string hint_at(Tpophint1& popup, TDIS_CODE1& code, int line, int col) {
  // A few rows down: the popup takes the top 20 pixels of a window for its title bar.
  code.Listbox1->verticalScrollBar()->setValue(std::max(0, line - 4));
  QApplication::processEvents();
  const int cw = QFontMetrics(code.Listbox1->font()).horizontalAdvance('1');
  const int rh = code.Listbox1->row_height();
  // The hint is asked 4 pixels left of the cursor; the text starts after the 16-pixel icon column.
  const QPoint at(16 + (col - 1) * cw + cw / 2 + 4, int(line - 1 - code.Listbox1->top_row()) * rh + rh / 2);
  QWidget* viewport = code.Listbox1->viewport();
  const QPoint global = viewport->mapToGlobal(at);
  QCursor::setPos(global);
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  if (!popup.Timer1->isActive()) return "(no request)";
  popup.Timer1Timer();
  const std::string shown = code.windowTitle().toStdString();
  QCursor::setPos(global + QPoint(0, 3 * rh));
  popup.Timer2Timer();
  return shown;
}

TEST_P(GuiWindowStates, TheHintNamesTheIdentifierUnderTheMouse) {
  auto& popup = make<Tpophint1>("Tpophint1");
  make<TPickWIndow1>("TPickWIndow1");
  make<TDIS_CODE1>("TDIS_CODE1");
  auto& code2 = make<TDIS_CODE1>("TDIS_CODE1");
  code2.setGeometry(50, 50, 700, 300);
  code2.show();
  QApplication::processEvents();
  testing_fakes::capture_output();
  shell::hint_options().show_as_popup = false;
  shell::hint_options().show_as_caption = true;
  shell::execute_command("load " + elf_folder + "app_vars.elf");
  shell::execute_command("r1 40007F00");
  code2.ShowSourceOnly2->trigger();
  code2.SelectSourceModule1->trigger();  // vars.c, the only module
  QApplication::processEvents();
  const std::vector<std::string> vars_c = file_lines(elf_folder + "vars.c");
  auto line_of = [&](const std::string& text) {
    for (size_t i = 0; i < vars_c.size(); ++i)
      if (vars_c[i].find(text) != std::string::npos) return int(i + 1);
    ADD_FAILURE() << text;
    return 1;
  };
  struct hover {
    const char* line;  // text on the source line
    const char* on;    // the word the mouse is on (its second character)
    const char* hint;  // how the hint starts
  };
  const hover cases[] = {
      {"char text[8] = \"abc\";", "text", "text : "},  // the array, not text[8] past it
      {"struct node *head = &list1;", "head", "head : "},       {"struct node *head = &list1;", "list1", "list1 : "},
      {"grid2[2][1] = grid2[0][0] * 60;", "grid2", "grid2 : "}, {"list3.value = ticks * 6;", "value", "list3.value : "},
      {"list3.value = ticks * 6;", "ticks", "ticks : "},
  };
  const std::string caption = code2.windowTitle().toStdString();
  for (const hover& h : cases) {
    const int n = line_of(h.line);
    const int col = int(vars_c[size_t(n - 1)].find(h.on)) + 2;
    const std::string shown = hint_at(popup, code2, n, col);
    EXPECT_TRUE(shown.starts_with(h.hint)) << h.line << " on " << h.on << ": " << shown;
  }
  // A number is no name: no hint, the caption stays.
  const int n = line_of("char text[8]");
  EXPECT_EQ(hint_at(popup, code2, n, int(vars_c[size_t(n - 1)].find("[8]")) + 2), caption);
}

INSTANTIATE_TEST_SUITE_P(Devices, GuiWindowStates, ::testing::Values("mpc5554", "mpc5516"));

}  // namespace
}  // namespace zdb::test

namespace zdb::test {
namespace {

void press(QWidget* w, int key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The tab-focusable widgets of a window in the order Tab visits them, from the one an activation
// with no focus of the program's gives.
std::vector<std::string> tab_chain(QWidget* form) {
  std::vector<std::string> names;
  for (QWidget* w = form->nextInFocusChain(); w != form; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(form))
      names.push_back(w->objectName().toStdString());
  return names;
}

// As a window manager brings a window up: the user was in another window, then this one is shown
// and activated, the program setting no focus of its own.
void activate(QWidget* form) {
  QWidget elsewhere;
  for (QWidget* w : {&elsewhere, form}) {
    w->show();
    w->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != w; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// The dump buttons write their table to the command window under its header line.
bool dumped(const char* header) {
  for (const auto& l : shell::output_state.output.lines())
    if (l.find(header) != std::string::npos) return true;
  return false;
}

// Return closes the MMU and SPR windows as their default Done does: on opening, and whenever the
// window manager activates them, the list holds the focus, not the first button of the row. A button
// the user moves to by keyboard is the one Return presses.
TEST_P(GuiWindowStates, ReturnInTheMapWindowsPressesDone) {
  auto& mmu = make<TMMUMap>("TMMUMap");
  auto& spr = make<TSPRMap>("TSPRMap");
  testing_fakes::capture_output();
  const bool dual = GetParam() == std::string("mpc5516");
  struct map {
    QWidget* form;
    QWidget* list;
    QWidget* dump;
    const char* header;
    void (*fill)();
    void (*open)();
    std::vector<std::string> chain;
  };
  const map mmu_case{&mmu,
                     mmu.mmu_listbox,
                     mmu.dump_mmu_btn,
                     windows::mmu_dump_header,
                     windows::fill_mmu_map,
                     windows::show_mmu_map,
                     {"mmu_listbox", "dump_mmu_btn", "BitBtn1"}};
  std::vector<std::string> spr_chain = {"spr_listbox", "dump_sprs_btn", "BitBtn1"};
  if (dual) spr_chain.insert(spr_chain.begin() + 1, {"Z1Radio", "Z0Radio"});  // the core choice
  const map spr_case{&spr,
                     spr.spr_listbox,
                     spr.dump_sprs_btn,
                     windows::spr_dump_header,
                     windows::fill_spr_map,
                     windows::show_spr_map,
                     spr_chain};
  for (const map& m : {mmu_case, spr_case}) {
    SCOPED_TRACE(m.form->objectName().toStdString());
    shell::output_state.output.clear();
    m.fill();
    EXPECT_EQ(tab_chain(m.form), m.chain);
    activate(m.form);
    ASSERT_EQ(QApplication::activeWindow(), m.form);
    EXPECT_EQ(QApplication::focusWidget(), m.list);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    press(QApplication::focusWidget(), Qt::Key_Return);  // where the user's Return goes
    EXPECT_FALSE(m.form->isVisible());
    EXPECT_FALSE(dumped(m.header));

    m.open();
    activate(m.form);
    ASSERT_EQ(QApplication::focusWidget(), m.list);
    press(m.list, Qt::Key_Backtab);  // to Done, the last of the ring
    press(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), m.dump);
    press(m.dump, Qt::Key_Return);
    EXPECT_TRUE(m.form->isVisible());
    EXPECT_TRUE(dumped(m.header));
    press(m.dump, Qt::Key_Escape);
    EXPECT_FALSE(m.form->isVisible());

    shell::output_state.output.clear();
    m.open();  // each opening starts in the list again
    ASSERT_TRUE(m.form->isVisible());
    ASSERT_EQ(m.form->focusWidget(), m.list);
    press(m.form->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(m.form->isVisible());
    EXPECT_FALSE(dumped(m.header));
  }
}

// The register-block window opens centred; the CPU window keeps its tab bar off the registers however
// small it is made; a long hint in the command window's status panel is shown whole when the window has
// room, else cut with an ellipsis and whole in its tooltip.
TEST_P(GuiWindowStates, RegisterCpuAndStatusWindowsShowAllTheyHold) {
  auto& reg = make<TRegisterWindow>("TRegisterWindow");
  reg.move(900, 700);
  reg.show_register();
  const QRect screen = reg.screen()->availableGeometry();
  EXPECT_LE((reg.frameGeometry().center() - screen.center()).manhattanLength(), 2);
  reg.hide_window();

  auto& cpu = make<TCPUWin>("TCPUWin");
  cpu.show();
  cpu.resize(1, 1);
  QApplication::processEvents();
  EXPECT_GE(cpu.height(), cpu.TabControl1->height() + 3 * 14);
  auto* area = cpu.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_LE(area->geometry().bottom(), cpu.TabControl1->y());
  EXPECT_FALSE(cpu.PCStr->visibleRegion().isEmpty());
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);  // the rest of the registers is a scroll away

  auto& status = make<Tstatus1>("Tstatus1");
  const std::string hint = "matrix : [Array] : $00000001 $00000002 $00000003 {Address=$400004C0 Type=array}";
  for (int width : {1400, 420}) {
    status.resize(width, 300);
    status.show();
    QApplication::processEvents();
    shell::set_idle_status_text(hint);
    QApplication::processEvents();
    const QString shown = status.Panel2->text();
    if (width == 1400) {
      EXPECT_EQ(shown.toStdString(), hint);
      EXPECT_GE(status.Panel2->contentsRect().width(), status.Panel2->fontMetrics().horizontalAdvance(shown));
    } else {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_EQ(status.Panel2->toolTip().toStdString(), hint);
    }
    EXPECT_GE(status.Edit1->width(), 5 * status.Edit1->fontMetrics().horizontalAdvance('W'));  // still usable
  }
  shell::set_idle_status_text("");
}

}  // namespace
}  // namespace zdb::test
