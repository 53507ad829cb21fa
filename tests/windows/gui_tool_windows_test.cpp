// The breakpoint, MMU and SPR forms offscreen: they serve their models while they exist and show
// what the models hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include "shell/shell_fixture.h"
#include "windows/code_window.h"
#include "debuginfo/forms/TGuiMap.h"
#include "shell/forms/TLauterbach_UDP.h"
#include "windows/debug_options.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TConfig_form.h"
#include "windows/forms/TLoadDialog1.h"
#include "windows/load_dialog.h"
#include "windows/forms/TMMUMap.h"
#include "windows/forms/TRegisterWindow.h"
#include "windows/forms/TSPRMap.h"
#include "windows/forms/Tstackzdbwin.h"
#include "windows/memory_window.h"
#include "ppc/reset_connect.h"
#include "ppc/device_ident.h"
#include "ppc/run_core.h"
#include "ppc/core_context.h"
#include "tests/ppc/sim_target.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

struct GuiToolWindows : ShellTest {};

template <typename Form>
QWidget* make() {
  return new Form;
}

TEST_F(GuiToolWindows, BreakWindowTakesTheListingsLinesWhileItExists) {
  breakpoint_window_view* before = &breakpoint_window_form();
  {
    TBreakWin1 form;
    form.resize(400, 120);
    ASSERT_EQ(&breakpoint_window_form(), static_cast<breakpoint_window_view*>(&form));
    code_window_source_map().set_breakpoint_lines({"main           1T       12T      app.c"});
    const QStringList rows = form.visible_rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("main           1T"));
    EXPECT_GE(rows[0].size(), breakpoint_window().columns);
    EXPECT_EQ(form.Header->text(), "Address        Count    Line #    Filename");
  }
  EXPECT_EQ(&breakpoint_window_form(), before);  // the form put back what stood before it
  EXPECT_TRUE(breakpoint_window().breakpoint_window_lines.empty());
}

// Each form stands in for its seam's do-nothing part while it exists and puts back what stood before
// it, so nothing reaches a destroyed form.
TEST_F(GuiToolWindows, FormsServeTheirSeamsOnlyWhileTheyExist) {
  // Objects compared whole (dynamic_cast<const void*>), whichever base the seam holds.
  struct Case {
    const char* form;
    std::function<const void*()> served;
    std::function<QWidget*()> make;
  };
  const Case cases[] = {
      {"TLoadDialog1", [] { return dynamic_cast<const void*>(&load_dialog_form()); }, [] { return make<TLoadDialog1>(); }},
      {"TConfig_form", [] { return dynamic_cast<const void*>(&debug_options_form()); }, [] { return make<TConfig_form>(); }},
      {"TGuiMap", [] { return dynamic_cast<const void*>(&debuginfo::map_viewer()); }, [] { return make<TGuiMap>(); }},
      {"TBreakWin1", [] { return dynamic_cast<const void*>(&breakpoint_window_form()); }, [] { return make<TBreakWin1>(); }},
      {"TLauterbach_UDP", [] { return dynamic_cast<const void*>(&shell::udp_channel_window()); },
       [] { return make<TLauterbach_UDP>(); }},
  };
  auto whole = [](QWidget* w) { return dynamic_cast<const void*>(w); };
  for (const Case& c : cases) {
    const void* before = c.served();
    QWidget* first = c.make();
    EXPECT_EQ(c.served(), whole(first)) << c.form;
    QWidget* second = c.make();  // a second one stands in front of the first...
    EXPECT_EQ(c.served(), whole(second)) << c.form;
    delete second;  // ...and gives the seam back to it
    EXPECT_EQ(c.served(), whole(first)) << c.form;
    delete first;
    EXPECT_EQ(c.served(), before) << c.form;
  }
}

TEST_F(GuiToolWindows, MmuAndSprFormsCopyTheirModels) {
  TMMUMap mmu;
  mmu_map().lines = {"TLB0    Invalid   "};
  mmu_map().label_visible = true;
  mmu_map().label = mmu_bypassed_text;
  mmu_map().grey = true;
  mmu.lines_changed();
  EXPECT_EQ(mmu.mmu_listbox->count(), 1);
  EXPECT_FALSE(mmu.MMUEnabledLabel->isHidden());
  EXPECT_EQ(mmu.mmu_listbox->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
  EXPECT_TRUE(mmu.Headers->text().startsWith("TLB #   Valid?    Virtual Address"));

  TSPRMap spr;
  spr_map().lines = {"A", "B", "C"};
  spr_map().radios_visible = false;
  spr.lines_changed();
  spr.select_line(2, 0);
  EXPECT_EQ(spr.spr_listbox->currentRow(), 2);
  EXPECT_TRUE(spr.Z0Radio->isHidden());
  EXPECT_EQ(spr.Headers->text().indexOf("Value"), 15);
  EXPECT_EQ(spr.Headers->text().indexOf("SPR # (decimal)"), 63);
  spr.BitBtn1Click();
  EXPECT_FALSE(spr.isVisible());
}

// Each opens centred on the screen's free area (at its left edge when wider) as a utility window of the
// program (above its windows, never above its dialogs); moved while open it stays put, and it opens
// centred again the next time. Enter and Esc close it as Done does.
TEST_F(GuiToolWindows, MmuAndSprWindowsOpenCentredOnTop) {
  TMMUMap mmu;
  TSPRMap spr;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (QWidget* w : {static_cast<QWidget*>(&mmu), static_cast<QWidget*>(&spr)}) {
    SCOPED_TRACE(w->objectName().toStdString());
    auto open = [&] {
      if (w == &mmu) mmu.show_window();
      else spr.show_window();
      QApplication::processEvents();
    };
    open();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowType(), Qt::Tool);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect f = w->frameGeometry();
    const int left = std::max(area.left(), area.left() + (area.width() - f.width()) / 2);
    const int top = std::max(area.top(), area.top() + (area.height() - f.height()) / 2);
    EXPECT_EQ(f.topLeft(), QPoint(left, top));
    w->move(left + 7, top + 9);
    open();
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(left + 7, top + 9));
    w->hide();
    open();
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(left, top));
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(key);
      open();
      QListWidget* list = w == &mmu ? mmu.mmu_listbox : spr.spr_listbox;
      list->setFocus();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(list, &press);
      EXPECT_FALSE(w->isVisible());
    }
  }
}

TEST_F(GuiToolWindows, RegisterWindowShowsTheModelAndSendsItsKeys) {
  TRegisterWindow form;
  auto& m = register_window();
  reset_register_window();
  m.rows = {"00-03\tTOP - Top\t%0101\tFive", "04\tFLAG\t%1\tUnspecified Field"};
  m.caption = "L C3F90004 CTRL";
  m.value_label = "x";
  m.access_label = "Read Only ";
  m.access = 'R';
  form.show_register();
  EXPECT_EQ(form.windowTitle(), "L C3F90004 CTRL");
  ASSERT_EQ(form.OvcVirtualListbox1->topLevelItemCount(), 2);
  EXPECT_EQ(form.OvcVirtualListbox1->topLevelItem(0)->text(2), "%0101");
  EXPECT_EQ(form.ReadWriteType->text(), "Read Only ");
  EXPECT_EQ(TRegisterWindow::key_code(Qt::Key_Escape, ""), 27);
  EXPECT_EQ(TRegisterWindow::key_code(Qt::Key_Right, ""), 39);
  EXPECT_EQ(TRegisterWindow::key_code(Qt::Key_B, "b"), 'B');
  EXPECT_EQ(TRegisterWindow::key_code(Qt::Key_G, "g"), 0);
  form.hide_window();
  EXPECT_FALSE(form.isVisible());
  reset_register_window();
}

// The stack window, shown by the saved desktop while start-up has not brought the link up, asks the
// board nothing and says nothing; once the link is up it shows the stack.
TEST_F(GuiToolWindows, StackWindowShownBeforeTheLinkAsksTheBoardNothing) {
  testing_fakes::SimTarget t;
  t.open("mpc5554");  // the cable is there; the core has not been taken into debug mode
  ppc::reset_connect().target_connected = false;
  const sim::Counters before = t.board->counters;
  {
    Tstackzdbwin form;
    form.resize(160, 200);
    form.show();
    QApplication::processEvents();
    refresh_memory_windows();
    EXPECT_EQ(t.board->counters.tck_edges, before.tck_edges);
    EXPECT_EQ(t.board->counters.port_writes, before.port_writes);
    for (const std::string& line : lines()) ADD_FAILURE() << line;
    ASSERT_FALSE(stack_window.stack_rows.empty());
    EXPECT_EQ(stack_window.stack_rows[0].substr(0, 13), "SP-> --------");
    // Start-up connects.
    ppc::identify_device();
    ppc::request_debug_mode();
    ASSERT_TRUE(ppc::poll_core_stopped());
    ppc::reset_connect().target_connected = true;
    ppc::write_gpr(ppc::current_context(), 1, 0x40000100);
    refresh_memory_windows();
    EXPECT_EQ(stack_window.stack_rows[0].substr(0, 5), "SP-> ");
    EXPECT_EQ(stack_window.stack_rows[0].find('-', 5), std::string::npos) << stack_window.stack_rows[0];
  }
  ppc::reset_connect().target_connected = false;
  t.close();
}

}  // namespace
}  // namespace zdb::test
