// The trace window offscreen: 256 lines oldest first with the newest selected, a fixed-pitch font,
// no wait for an answer nobody can give, and Esc closing it with its list cleared.
#include "ppc/forms/TTrace_window1.h"
#include "ppc/trace_history.h"
#include "platform/forms/fixed_font.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

using namespace zdb::ppc;

TEST(GuiTraceWindow, ShowsTheHistoryWithoutWaitingAndEscClosesIt) {
  reset_trace_state();
  trace_buffer_alloc();
  for (uint32_t pc = 0x40000000; pc < 0x40000000 + 4 * 300; pc += 4) trace_record_pc(pc);
  const trace_disassembler disasm = [](uint32_t a) { return "ADDR " + std::to_string(a); };

  TTrace_window1 w;
  EXPECT_EQ(w.windowTitle(), "Trace Window");
  EXPECT_TRUE(zdb::platform::columns_line_up(w.ListBox1->font()));
  w.show_trace(disasm);  // returns: offscreen nobody can close a modal window
  ASSERT_TRUE(w.isVisible());
  ASSERT_EQ(w.ListBox1->count(), 256);
  // 300 records: the oldest shown is the 45th, the newest is last, selected, and carries the PC mark.
  EXPECT_TRUE(w.ListBox1->item(0)->text().startsWith("ADDR " + QString::number(0x40000000 + 4 * 44)));
  const QString last = w.ListBox1->item(255)->text();
  EXPECT_TRUE(last.startsWith("ADDR " + QString::number(0x40000000 + 4 * 299)));
  EXPECT_TRUE(last.endsWith("; PC  "));
  EXPECT_TRUE(w.ListBox1->item(0)->text().endsWith(";-00FF"));
  EXPECT_EQ(w.ListBox1->currentRow(), 255);

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&w, &esc);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), 1);
  EXPECT_EQ(w.ListBox1->count(), 0);
}

TEST(GuiTraceWindow, EmptyHistoryShowsOnlyEmptyRecordLines) {
  reset_trace_state();
  trace_buffer_alloc();
  TTrace_window1 w;
  w.show_trace([](uint32_t) { return std::string("never"); });
  ASSERT_EQ(w.ListBox1->count(), 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(w.ListBox1->item(i)->text(), empty_trace_line);
  w.close();
}
