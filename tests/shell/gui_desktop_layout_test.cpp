// The shipped default desktops on the screens they are made for, every window framed as a window
// manager frames it: all windows lie on the screen, the windows of the first start cover none of each
// other's controls, and a window opened later from the Windows menu covers none of theirs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTabBar>

#include "apps/ZdbPPCw/wiring.h"
#include "platform/screen.h"
#include "shell/desktop_file.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell/forms/window_placement.h"
#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

struct placed_window {
  const char* form;
  int index;
  const char* section;
};
const placed_window desktop_windows[] = {
    {"TMainWin1", 1, "MAINWIN"},    {"TDIS_CODE1", 1, "CODE1"},      {"TDIS_CODE1", 2, "CODE2"},
    {"TCPUWin", 1, "CPU"},          {"Tstatus1", 1, "STATUS"},       {"TMemWin", 1, "MEMORY1"},
    {"TMemWin", 2, "MEMORY2"},      {"TVarWatch1", 1, "VARIABLES"},  {"TVarWatch1", 2, "VARIABLES2"},
    {"TBreakWin1", 1, "BREAKWIN"},  {"Tstackzdbwin", 1, "STACKZDBWIN"},
};

struct framed {
  std::string name;
  QRect frame;
  std::vector<QRect> controls;  // title bar, buttons, tabs, fields, menus: what a user must reach
  bool at_start = false;
};

bool is_control(QWidget* c) {
  return qobject_cast<QAbstractButton*>(c) || qobject_cast<QTabBar*>(c) || qobject_cast<QComboBox*>(c) ||
         qobject_cast<QLineEdit*>(c) || qobject_cast<QMenuBar*>(c);
}

// The frame a desktop section asks for, on this screen.
QRect asked_frame(const std::string& desktop, const char* section) {
  window_placement_record p;
  read_window_placement(desktop, section, p, true);
  const platform::ScreenMetrics s = platform::screen_metrics();
  limit_to_screen(p, s.width, s.height);
  return {p.left, p.top, p.width, p.height};
}

// The window fitted into the frame its desktop section asks for, as the window manager's margins make it.
framed frame_of(QWidget* w, const std::string& desktop, const char* section, const QMargins& m) {
  forms::fit_frame(w, asked_frame(desktop, section), m);
  QApplication::processEvents();
  framed f{section, QRect(w->pos(), w->size().grownBy(m)), {}, false};
  if (m.top() > 0) f.controls.push_back(QRect(f.frame.topLeft(), QSize(f.frame.width(), m.top())));
  const QPoint inside = f.frame.topLeft() + QPoint(m.left(), m.top());
  const QRect client(inside, w->size());
  for (QWidget* c : w->findChildren<QWidget*>()) {
    if (c->window() != w || !c->isVisibleTo(w) || !is_control(c)) continue;
    const QRect r(inside + c->mapTo(w, QPoint(0, 0)), c->size());
    EXPECT_TRUE(client.contains(r)) << section << ": " << c->metaObject()->className() << " "
                                    << c->objectName().toStdString() << " lies outside its window";
    f.controls.push_back(r);
  }
  return f;
}

std::string text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

void expect_clear_of(const framed& over, const framed& under) {
  for (const QRect& c : under.controls)
    EXPECT_FALSE(over.frame.intersects(c)) << over.name << " (" << text(over.frame) << ") covers a control of "
                                           << under.name << " at " << text(c);
}

struct GuiDesktopLayout : ShellTest {
  void TearDown() override {
    platform::set_screen_metrics_provider(nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(GuiDesktopLayout, ShippedDesktopsLeaveEveryControlReachable) {
  // The layout is judged with one font size, whatever fonts this machine has.
  const QFont before = QApplication::font();
  QFont font = before;
  font.setPixelSize(12);
  QApplication::setFont(font);
  struct style {
    const char* name;
    QMargins margins;
  };
  const style styles[] = {{"no frame", {}}, {"thin frame", {1, 20, 1, 5}}, {"heavy frame", {4, 32, 4, 4}}};
  for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1920, 1080}}) {
    for (const style& st : styles) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + st.name);
      platform::set_screen_metrics_provider([w = width, h = height] { return platform::ScreenMetrics{w, h, 96}; });
      const fs::path desk = root / "prog" / "PPsetup.dsk";
      fs::remove(desk);
      app_state.desktop_file_name = desk.string();
      auto& registry = forms::form_registry();
      wiring::register_standard_forms(registry);
      wiring::registry_startup_forms startup(registry);
      run_startup_block(startup);
      ASSERT_EQ(read_ini_string(desk.string(), "SCREENTYPE", "FILENAME", "", true),
                "PP" + std::to_string(width) + ".DSK");
      // As the program placed them: the offscreen platform frames a shown window too, a little.
      QApplication::processEvents();
      for (const placed_window& p : desktop_windows)
        EXPECT_EQ(registry.find(p.form, p.index)->frameGeometry(), asked_frame(desk.string(), p.section)) << p.section;
      std::vector<framed> windows;
      for (const placed_window& p : desktop_windows) {
        QWidget* w = registry.find(p.form, p.index);
        ASSERT_NE(w, nullptr) << p.form;
        const bool shown = w->isVisible();
        windows.push_back(frame_of(w, desk.string(), p.section, st.margins));
        windows.back().at_start = shown;
      }
      const QRect screen(0, 0, width, height);
      for (const framed& a : windows) {
        EXPECT_TRUE(screen.contains(a.frame)) << a.name << " " << text(a.frame) << " leaves the screen";
        // Shown at start or opened on top later, no window hides a control of the first start's windows.
        for (const framed& b : windows)
          if (&a != &b && b.at_start) expect_clear_of(a, b);
      }
      shell::command_window.view = &view;  // the forms go; the fixture's view stays
      shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
      registry.destroy_all();
    }
  }
  QApplication::setFont(before);
}

// SAVEDESK, quit, start again: every window of the desktop is back on its frame, shown or hidden as it was.
TEST_F(GuiDesktopLayout, EveryWindowComesBackWhereItWasSaved) {
  platform::set_screen_metrics_provider([] { return platform::ScreenMetrics{1280, 1024, 96}; });
  wiring::install_form_hooks();
  const fs::path desk = root / "prog" / "PPsetup.dsk";
  app_state.desktop_file_name = desk.string();
  auto& registry = forms::form_registry();
  auto start = [&] {
    wiring::register_standard_forms(registry);
    wiring::registry_startup_forms startup(registry);
    run_startup_block(startup);
    QApplication::processEvents();
  };
  auto quit = [&] {
    shell::command_window.view = &view;  // the forms go; the fixture's view stays
    shell::desktop_state.break_window = shell::desktop_state.stack_window = nullptr;
    registry.destroy_all();
  };
  start();
  struct saved {
    QRect frame;
    bool visible;
  };
  std::vector<saved> before;
  int i = 0;
  for (const placed_window& p : desktop_windows) {
    QWidget* w = registry.find(p.form, p.index);
    ASSERT_NE(w, nullptr) << p.form;
    ++i;
    // Somewhere no shipped desktop puts it, every other one hidden; the main window stays shown.
    w->setGeometry(20 + 37 * i, 30 + 41 * i, 300 + 7 * i, 200 + 5 * i);
    w->setVisible(i % 2 == 1 || p.section == std::string("BREAKWIN") || p.section == std::string("MAINWIN"));
  }
  QApplication::processEvents();
  for (const placed_window& p : desktop_windows) {
    QWidget* w = registry.find(p.form, p.index);
    before.push_back({w->frameGeometry(), w->isVisible()});
  }
  execute_command("savedesk");
  quit();
  start();
  for (size_t k = 0; k < std::size(desktop_windows); ++k) {
    const placed_window& p = desktop_windows[k];
    QWidget* w = registry.find(p.form, p.index);
    ASSERT_NE(w, nullptr) << p.form;
    EXPECT_EQ(w->isVisible(), before[k].visible) << p.section;
    if (before[k].visible) EXPECT_EQ(w->frameGeometry(), before[k].frame) << p.section;
  }
  quit();
}

}  // namespace
}  // namespace zdb::test
