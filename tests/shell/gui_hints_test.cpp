// Debug hints through the real windows, offscreen, over the debugger's own wiring and the simulated
// board: resting the mouse on a memory window's byte or a code window's mark column shows the hint after
// the window's own delay, in the caption or as the popup, and the caption comes back when the mouse moves.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <string>

#include "shell/command_window.h"
#include "shell/hint_popup.h"
#include "shell/main_window.h"
#include "shell/forms/Tpophint1.h"
#include "tests/shell/debugger_session.h"
#include "windows/code_window.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/forms/TMemWin.h"
#include "windows/memory_window.h"

namespace zdb::test {
namespace {

constexpr uint32_t initialised_at = 0x400004F0;  // app_ram.elf: int initialised = 7

struct GuiHints : ::testing::TestWithParam<const char*> {
  testing_fakes::SimTarget t;
  void SetUp() override { start_debugger_session(t, GetParam()); }
  void TearDown() override { end_debugger_session(t); }
};

// The mouse comes to rest at a point of a list (in its own coordinates).
void rest_mouse(QWidget* viewport, QPoint at) {
  const QPoint global = viewport->mapToGlobal(at);
  QCursor::setPos(global);
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

TEST_P(GuiHints, MemoryAndCodeWindowsShowTheirHintsInBothModes) {
  Tpophint1 popup;
  TMemWin memory;
  TDIS_CODE1 code;
  memory.setGeometry(100, 100, 560, 300);
  code.setGeometry(100, 450, 560, 300);
  memory.show();
  code.show();
  QApplication::processEvents();
  testing_fakes::capture_output();
  shell::execute_command("load " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf");
  auto& m = memory.model();
  windows::set_memory_window_address(m.window_number, initialised_at - 2u * m.bytes_per_row);
  QApplication::processEvents();
  const std::string memory_caption = memory.windowTitle().toStdString();
  const std::string code_caption = code.windowTitle().toStdString();
  const std::string byte_hint = "Address=$400004F0  Label='initialised'";
  const std::string mark_hint = "Double click to Gotil Address at cursor";
  // The first byte of the third row; the hint is asked 4 pixels left of the cursor.
  const double c = memory.char_width();
  const int row_height = memory.VListbox1->row_height();
  const QPoint on_byte(int((windows::address_digits() + 4) * c) + 4, 2 * row_height + row_height / 2);
  const QPoint on_mark(12, 3 * code.Listbox1->row_height());

  struct mode {
    const char* name;
    bool popup;
  };
  for (const mode& md : {mode{"caption", false}, mode{"popup", true}}) {
    SCOPED_TRACE(md.name);
    shell::hint_options().show_as_popup = md.popup;
    shell::hint_options().show_as_caption = !md.popup;
    struct window {
      QWidget* form;
      QWidget* viewport;
      QPoint at;
      int delay;
      std::string hint, caption;
    };
    for (const window& w : {window{&memory, memory.VListbox1->viewport(), on_byte, 1000, byte_hint, memory_caption},
                            window{&code, code.Listbox1->viewport(), on_mark, 1200, mark_hint, code_caption}}) {
      SCOPED_TRACE(w.caption);
      rest_mouse(w.viewport, w.at);
      ASSERT_TRUE(popup.Timer1->isActive());
      EXPECT_EQ(popup.Timer1->interval(), w.delay);
      popup.Timer1Timer();
      EXPECT_EQ(popup.isVisible(), md.popup);
      if (md.popup) {
        EXPECT_EQ(popup.Panel2->text().toStdString(), w.hint);
        EXPECT_EQ(w.form->windowTitle().toStdString(), w.caption);
      } else {
        EXPECT_EQ(w.form->windowTitle().toStdString(), w.hint);
      }
      // The mouse moves on: the hint ends and the window has its own caption again.
      QCursor::setPos(w.viewport->mapToGlobal(w.at + QPoint(30, 0)));
      popup.Timer2Timer();
      EXPECT_FALSE(popup.isVisible());
      EXPECT_EQ(w.form->windowTitle().toStdString(), w.caption);
    }
  }
  // Debug Hints Enabled unchecked: the mouse asks for nothing.
  shell::toggle_hint_option(121);
  rest_mouse(memory.VListbox1->viewport(), on_byte);
  EXPECT_FALSE(popup.Timer1->isActive());
  shell::toggle_hint_option(121);
}

INSTANTIATE_TEST_SUITE_P(Devices, GuiHints, ::testing::Values("mpc5554", "mpc5516"));

}  // namespace
}  // namespace zdb::test

namespace zdb::test {
namespace {

// A screen reader finds the rows on screen of the code and memory windows as list items with the texts
// they show.
TEST_P(GuiHints, CodeAndMemoryRowsReachAScreenReader) {
  TMemWin memory;
  TDIS_CODE1 code;
  memory.resize(560, 300);
  code.resize(560, 300);
  memory.show();
  code.show();
  QApplication::processEvents();
  windows::set_memory_window_address(memory.model().window_number, 0x40000000);
  QApplication::processEvents();
  struct list {
    forms::VirtualListBox* box;
    const char* name;
  };
  for (const list& l : {list{memory.VListbox1, "Memory"}, list{code.Listbox1, "Code"}}) {
    SCOPED_TRACE(l.name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l.box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::List);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), l.name);
    ASSERT_GE(a->childCount(), 2);
    EXPECT_LE(a->childCount(), l.box->visible_rows());
    for (int k : {0, 1}) {
      QAccessibleInterface* row = a->child(k);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->role(), QAccessible::ListItem);
      EXPECT_EQ(a->indexOfChild(row), k);
      const QString text = row->text(QAccessible::Name);
      EXPECT_FALSE(text.trimmed().isEmpty());
      if (l.box == memory.VListbox1) {
        EXPECT_EQ(text, l.box->get_item(l.box->top_row() + k));
      }
    }
  }
  EXPECT_TRUE(
      QAccessible::queryAccessibleInterface(code.Listbox1)->child(0)->text(QAccessible::Name).startsWith("FFFFFFFC"))
      << QAccessible::queryAccessibleInterface(code.Listbox1)->child(0)->text(QAccessible::Name).toStdString();
}

}  // namespace
}  // namespace zdb::test
