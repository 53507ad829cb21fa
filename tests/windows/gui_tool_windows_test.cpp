// The breakpoint, MMU and SPR forms offscreen: they serve their models while they exist and show
// what the models hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include "shell/shell_fixture.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TMMUMap.h"
#include "windows/forms/TRegisterWindow.h"
#include "windows/forms/TSPRMap.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

struct GuiToolWindows : ShellTest {};

TEST_F(GuiToolWindows, BreakWindowTakesTheListingsLinesWhileItExists) {
  {
    TBreakWin1 form;
    form.resize(400, 120);
    ASSERT_EQ(debuginfo::source_map_state.breakpoint_window, &breakpoint_window_lines_sink());
    breakpoint_window_lines_sink().set_breakpoint_lines({"main           1T       12T      app.c"});
    const QStringList rows = form.visible_rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("main           1T"));
    EXPECT_GE(rows[0].size(), breakpoint_window().columns);
    EXPECT_EQ(form.Header->text(), "Address        Count    Line #    Filename");
  }
  EXPECT_EQ(debuginfo::source_map_state.breakpoint_window, nullptr);
  EXPECT_EQ(breakpoint_window().view, nullptr);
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

// Each opens centred on the screen's free area (at its left edge when wider) and stays on top; moved while
// open it stays put, and it opens centred again the next time.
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
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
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
    w->hide();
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

}  // namespace
}  // namespace zdb::test
