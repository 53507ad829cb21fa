// The debugger's windows as the program makes them, offscreen: every column of a text window is on
// screen whatever the font's advance (whole pixels or not) and the window's width, and every dialog is
// wide enough for its title.
#include <QApplication>
#include <QFontMetricsF>
#include <QInputDialog>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>
#include <functional>

#include "apps/ZdbPPCw/wiring.h"
#include "platform/forms/fixed_font.h"
#include "platform/forms/qt_platform.h"
#include "platform/screen.h"
#include "shell/forms/Tstatus1.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell_fixture.h"
#include "windows/code_window.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/forms/TDialog1.h"
#include "windows/forms/TMemWin.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/forms/Tstackzdbwin.h"
#include "windows/forms/VirtualListBox.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

// A fixed-pitch font whose advance has a fraction of at least a fifth of a pixel: rounding it to whole
// pixels then makes a row of eighty characters at least sixteen pixels too wide or too narrow.
QFont fractional_font() {
  QFont f = platform::fixed_pitch_font();
  for (int tenths = 70; tenths <= 160; ++tenths) {
    f.setPointSizeF(tenths / 10.0);
    const double advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('1'));
    if (std::abs(advance - std::round(advance)) >= 0.2) return f;
  }
  ADD_FAILURE() << "no size of " << f.family().toStdString() << " advances by a fraction of a pixel";
  return f;
}

// One row of a window as it is drawn: its text, where the text starts and how much room the list has.
struct drawn_row {
  QString text;
  double left = 0;   // pixels before the text
  double right = 0;  // pixels the list keeps after it
  int room = 0;      // the list's inside
  const QScrollBar* bar = nullptr;  // a horizontal bar that must not be needed
};

drawn_row list_view_row(QListView* list) {
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  return {list->model()->index(0, 0).data().toString(), double(margin), double(margin), list->viewport()->width(),
          list->horizontalScrollBar()};
}

drawn_row virtual_list_row(forms::VirtualListBox* list, double left, const QString& text) {
  return {text, left, 0, list->viewport()->width(), nullptr};
}

struct GuiWindowFit : ShellTest {
  void TearDown() override {
    platform::set_screen_metrics_provider(nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(GuiWindowFit, EveryColumnIsOnScreenAtEveryWidth) {
  platform::set_screen_metrics_provider([] { return platform::ScreenMetrics{1920, 1080, 96}; });
  const fs::path desk = root / "prog" / "PPsetup.dsk";
  app_state.desktop_file_name = desk.string();
  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  wiring::registry_startup_forms startup(registry);
  run_startup_block(startup);
  const QFont font = fractional_font();
  const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('1'));
  SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pointSizeF()) + "pt, advance " +
               std::to_string(advance));

  auto* memory = registry.get<TMemWin>("TMemWin", 1);
  auto* code = registry.get<TDIS_CODE1>("TDIS_CODE1", 1);
  auto* stack = registry.get<Tstackzdbwin>("Tstackzdbwin");
  auto* breaks = registry.get<TBreakWin1>("TBreakWin1");
  auto* variables = registry.get<TVarWatch1>("TVarWatch1", 1);
  auto* status = registry.get<Tstatus1>("Tstatus1");
  ASSERT_TRUE(memory && code && stack && breaks && variables && status);
  struct window {
    const char* name;
    QWidget* form;
    QWidget* list;
    std::function<drawn_row()> row;
    int one_more;  // characters one more unit of the row takes: a byte of hex and ASCII, a character
  };
  const window windows[] = {
      {"memory", memory, memory->VListbox1,
       [&] { return virtual_list_row(memory->VListbox1, 1, memory->VListbox1->get_item(memory->VListbox1->top_row())); },
       4},
      {"code", code, code->Listbox1,
       // At most its columns of text beside the icons.
       [&] { return virtual_list_row(code->Listbox1, 16, QString(code->model().columns, '0')); },
       1},
      {"stack", stack, stack->Listbox1, [&] { return virtual_list_row(stack->Listbox1, 1, stack->Listbox1->get_item(0)); },
       1},
      {"breakpoint", breaks, breaks->OvcVirtualListbox1, [&] { return list_view_row(breaks->OvcVirtualListbox1); }, 1},
      {"variables", variables, variables->Listbox1, [&] { return list_view_row(variables->Listbox1); }, 1},
      // Each row is padded to the visible columns, which leave one character spare.
      {"command", status, status->Listbox1,
       [&] {
         drawn_row r = list_view_row(status->Listbox1);
         r.text = QString(status->visible_columns, ' ');
         r.bar = nullptr;  // a line longer than the window is not cut: its bar is right
         return r;
       },
       2},
  };
  status_writeln("a line");  // the command window pads its rows; it needs one
  windows::set_breakpoint_window_lines({"main           1T       12T      app.c"});
  for (const window& w : windows) {
    w.list->setFont(font);
    w.form->show();
  }
  for (const int width : {360, 620, 1000}) {
    for (const window& w : windows) {
      SCOPED_TRACE(std::string(w.name) + " window " + std::to_string(width) + " pixels wide");
      w.form->resize(width, 300);
      QApplication::processEvents();
      windows::refresh_memory_windows();
      QApplication::processEvents();
      const drawn_row r = w.row();
      ASSERT_FALSE(r.text.isEmpty());
      // The text as drawn: the font's own advance, fractions and all.
      const double drawn = QFontMetricsF(font).horizontalAdvance(r.text);
      EXPECT_LE(r.left + drawn + r.right, r.room + 0.5) << r.text.size() << " characters";
      if (r.bar) {
        EXPECT_FALSE(r.bar->isVisible());
      }
      // ...and no room left unused that would hold one more unit.
      EXPECT_GT(r.left + (r.text.size() + w.one_more) * advance + r.right, r.room) << r.text.size() << " characters";
    }
  }
  shell::command_window.view = &view;  // the forms go; the fixture's view stays
  shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
  registry.destroy_all();
}

// The room a title needs, measured apart from the program: the caption in a bold title font and the
// frame's buttons.
int title_room(const QString& title) {
  QFont f = QApplication::font("QMdiSubWindowTitleBar");
  f.setBold(true);
  return int(QFontMetricsF(f).horizontalAdvance(title)) + 80;
}

TEST_F(GuiWindowFit, DialogsAreWideEnoughForTheirTitles) {
  platform::keep_dialog_titles_whole();
  // The input box of the CPU and SPR windows' register changes, through the platform's own dialog.
  for (const std::string title :
       {"Change SRR0 Value", "Change SPEFSCR Value", "Change Z0 DBCR0 Value", "Change MSR Value"}) {
    int shown_width = 0;
    QString shown_title;
    QTimer::singleShot(0, [&] {
      if (QWidget* d = QApplication::activeModalWidget()) {
        shown_width = d->frameGeometry().width();
        shown_title = d->windowTitle();
        static_cast<QDialog*>(d)->reject();
      }
    });
    std::string value = "0";
    platform::QtDialogs qt;
    EXPECT_FALSE(qt.input_box(title, "New Value", value));
    EXPECT_EQ(shown_title.toStdString(), title);  // the caption alone
    EXPECT_GE(shown_width, title_room(QString::fromStdString(title))) << title;
    // A window manager's own title font is bold and commonly a size above the program's.
    QFont wm = QApplication::font();
    wm.setBold(true);
    wm.setPointSizeF(wm.pointSizeF() * 1.2);
    EXPECT_GE(shown_width, QFontMetrics(wm).horizontalAdvance(QString::fromStdString(title)) + 100) << title;
  }
  // The generic dialog with the longest caption the program gives it.
  TDialog1 dialog;
  dialog.setWindowTitle("Logfile Already Exists!");
  dialog.show();
  QApplication::processEvents();
  EXPECT_GE(dialog.frameGeometry().width(), title_room(dialog.windowTitle()));
  dialog.setWindowTitle("The specified register value has been modified");
  QApplication::processEvents();
  EXPECT_GE(dialog.frameGeometry().width(), title_room(dialog.windowTitle()));
}

}  // namespace
}  // namespace zdb::test
