#include "shell/forms/shell_hooks.h"

#include "shell/hint_popup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/window_placement.h"
#include "shell/host_commands.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"

namespace zdb::forms {

namespace {

QWidget* key_fallback = nullptr;

Qt::Key qt_key(uint32_t vk) {
  switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    case 33: return Qt::Key_PageUp;
    case 34: return Qt::Key_PageDown;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    default:
      if (vk >= 112 && vk <= 123) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - 112));
      return Qt::Key_unknown;
  }
}

// No system-wide playback hook here: each key-down reaches the command field as an ordinary key event.
void deliver(const shell::key_event& e) {
  if (e.message != shell::WM_KEYDOWN && e.message != shell::WM_SYSKEYDOWN) return;
  if (e.param_low == shell::VK_SHIFT || e.param_low == shell::VK_CONTROL || e.param_low == shell::VK_MENU) return;
  // The command field first: focus moves late on some window systems, and a key sent back to the
  // window it came from would be redirected again.
  QWidget* target = key_fallback ? key_fallback : QApplication::focusWidget();
  if (!target) return;
  QString text;
  Qt::Key key = qt_key(e.param_low);
  if (e.ch && static_cast<unsigned char>(e.ch) >= 32) {
    text = QString(QLatin1Char(e.ch));
    key = static_cast<Qt::Key>(QChar(QLatin1Char(e.ch)).toUpper().unicode());
  }
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  if (e.ch == '\n') {  // a line feed is Ctrl+Enter on the keyboard
    key = Qt::Key_Return;
    mods = Qt::ControlModifier;
    text = QStringLiteral("\n");
  }
  if (key == Qt::Key_unknown && text.isEmpty()) return;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
}

void step_later() {
  QTimer::singleShot(0, qApp, [] { guarded([] {
    if (shell::playback_step()) step_later();
  }); });
}

shell::desk_window desk(const std::string& section, const std::string& form, int index) {
  shell::desk_window d;
  d.section = section;
  d.get = [form, index] {
    QWidget* w = form_registry().find(form, index);
    return w ? placement_of(w) : shell::window_placement_record{};
  };
  d.apply = [form, index, section](const shell::window_placement_record& p) {
    if (QWidget* w = form_registry().find(form, index)) apply_placement(w, p, section);
  };
  return d;
}

// A window whose form is not built yet is left out: its section stays in the file as it was read,
// and its empty form is never shown.
bool built(const std::string& form, int index = 1) { return window_built(form_registry().find(form, index)); }

std::vector<shell::desk_window> desk_windows() {
  auto& r = form_registry();
  std::vector<shell::desk_window> out;
  for (int n = 1; n <= r.count("TVarWatch1"); ++n) {
    if (!built("TVarWatch1", n)) continue;
    out.push_back(desk(n == 1 ? "VARIABLES" : "VARIABLES" + std::to_string(n), "TVarWatch1", n));
    out.back().variables_window = n;
  }
  for (int n = 1; n <= r.count("TMemWin"); ++n) {
    if (!built("TMemWin", n)) continue;
    out.push_back(desk("MEMORY" + std::to_string(n), "TMemWin", n));
    out.back().memory_window = n;
  }
  if (built("TCPUWin")) out.push_back(desk("CPU", "TCPUWin", 1));
  if (built("Tstatus1")) out.push_back(desk("STATUS", "Tstatus1", 1));
  if (built("TMainWin1")) out.push_back(desk("MAINWIN", "TMainWin1", 1));
  out.push_back(shell::desk_window{});  // the breakpoint and stack windows

  for (int n = 1; n <= std::min(2, r.count("TDIS_CODE1")); ++n)
    if (built("TDIS_CODE1", n)) out.push_back(desk("CODE" + std::to_string(n), "TDIS_CODE1", n));
  return out;
}

// The breakpoint and stack windows keep their placements through the desktop module.
class PlacedForm : public shell::PlacedWindow {
 public:
  PlacedForm(const char* form, const char* section) : form_(form), section_(section) {}
  shell::window_placement_record placement() const override {
    QWidget* w = form_registry().find(form_);
    return w ? placement_of(w) : shell::window_placement_record{};
  }
  void apply_placement(const shell::window_placement_record& p) override {
    if (QWidget* w = form_registry().find(form_)) forms::apply_placement(w, p, section_);
  }

 private:
  const char* form_;
  const char* section_;
};

}  // namespace

void attach_placed_windows() {
  static PlacedForm break_window("TBreakWin1", "BREAKWIN");
  static PlacedForm stack_window("Tstackzdbwin", "STACKZDBWIN");
  shell::desktop_state.break_window = built("TBreakWin1") ? &break_window : nullptr;
  shell::desktop_state.stack_window = built("Tstackzdbwin") ? &stack_window : nullptr;
}

void set_key_fallback_target(QWidget* widget) { key_fallback = widget; }

namespace {

// exit() rather than quit(): quit() would close every window again and ask "Exit Application?".
class form_message_loop final : public shell::message_loop_service {
 public:
  void request_terminate() override { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); }
};

class form_key_delivery final : public shell::key_delivery_service {
 public:
  bool start() override {
    step_later();
    return true;
  }
  void deliver(const shell::key_event& e) override { forms::deliver(e); }
  uint32_t tick_count() override { return 0; }
};

// The placements of the forms that exist and the window colours; the windows keep no other settings
// in the desktop yet.
class form_desk final : public shell::desk_service {
 public:
  std::vector<shell::desk_window> windows() override { return desk_windows(); }
  std::optional<bool> memory_ascii(int) override { return std::nullopt; }
  void set_memory_ascii(int, bool) override {}
  void save_user_variables(int, const std::string&) override {}
  void load_user_variables(int, const std::string&) override {}
  void save_window_colors(const std::string& file) override { shell::window_colors().save_window_colors(file); }
  void load_window_colors(const std::string& file) override { shell::window_colors().load_window_colors(file); }
  void save_hint_options() override { shell::save_hint_options(); }
};

}  // namespace

// The form-side services keep no state of their own: one of each serves the program.
template <typename T>
T& the() {
  static T one;
  return one;
}

shell::message_loop_service& form_message_loop_service() { return the<form_message_loop>(); }
shell::key_delivery_service& form_key_delivery_service() { return the<form_key_delivery>(); }
shell::desk_service& form_desk_service() { return the<form_desk>(); }

void poll_while_active() {
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive)
      shell::polling_on();
    else
      shell::polling_off();
  });
}

}  // namespace zdb::forms
