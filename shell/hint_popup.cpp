#include "shell/hint_popup.h"

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"

namespace zdb::shell {
namespace {

hint_options_record g_options;
hint_state_record g_hint;

constexpr int refresh_ms = 1000;
constexpr const char* section = "POPHINT";

// As the program starts to end, hints stop.
[[maybe_unused]] const bool exit_hook_installed = (install_exit_hook([] { g_options.hints_disabled = true; }), true);

bool ending() { return app_state.exiting || console_state.terminating; }
hint_popup_view* view() { return g_hint.view; }

// The command window's idle text and the requesting window's caption; an empty text clears them and
// gives the window its own caption back.
void show_in_text_displays(const std::string& text) {
  if (g_options.show_in_command_window) set_idle_status_text(text);
  hint_window* w = g_hint.window;
  if (!g_options.show_as_caption || !w) return;
  if (text.empty()) {
    if (g_hint.caption_window) g_hint.caption_window->set_caption(g_hint.own_caption);
    g_hint.caption_window = nullptr;
    return;
  }
  if (g_hint.caption_window != w) {
    if (g_hint.caption_window) g_hint.caption_window->set_caption(g_hint.own_caption);
    g_hint.own_caption = w->caption();
    g_hint.caption_window = w;
  }
  w->set_caption(text);
}

void clear_shown() {
  show_in_text_displays("");
  g_hint.shown = false;
}

// A leading character 5 is a marker, not text.
std::string provider_text(int x, int y) {
  std::string text;
  if (g_hint.provider) g_hint.provider(x, y, g_hint.context, g_hint.value1, g_hint.value2, text);
  if (!text.empty() && text[0] == 5) text.erase(0, 1);
  return text;
}

void place_popup(const std::string& text, int x, int y) {
  int left, top, width, height;
  hint_size(text, x, y, left, top, width, height);
  view()->show_popup(text, left, top, width, height);
}

}  // namespace

hint_options_record& hint_options() { return g_options; }
hint_state_record& hint_state() { return g_hint; }

void reset_hint_state() {
  g_options = hint_options_record{};
  g_hint = hint_state_record{};
}

void request_hint(hint_provider provider, int32_t context, hint_window* window, int delay_ms, int32_t value1,
                  int32_t value2) {
  if (ending() || g_options.hints_disabled || !view()) return;
  if (g_hint.shown && g_hint.provider == provider && g_hint.window == window && g_hint.context == context &&
      g_hint.value1 == value1 && g_hint.value2 == value2)
    return;
  if (view()->popup_visible()) view()->hide_popup();
  clear_shown();
  view()->set_timer2(false, refresh_ms);
  g_hint.provider = provider;
  g_hint.window = window;
  g_hint.context = context;
  g_hint.value1 = value1;
  g_hint.value2 = value2;
  view()->set_timer1(true, delay_ms);
}

void hint_timer1_tick() {
  if (!view() || ending() || app_state.busy) return;
  view()->set_timer1(false, 0);
  view()->set_timer2(false, refresh_ms);
  view()->hide_popup();
  clear_shown();
  if (g_options.hints_disabled || !g_hint.window) return;
  int x = 0, y = 0, left = 0, top = 0, width = 0, height = 0;
  view()->cursor_pos(x, y);
  g_hint.window->screen_rect(left, top, width, height);
  if (!(x > left && x < left + width && y > top + 20 && y < top + height)) return;
  g_hint.fetch_x = x - 4;
  g_hint.fetch_y = y;
  const std::string text = provider_text(g_hint.fetch_x, g_hint.fetch_y);
  if (!trim_blanks(text).empty()) show_a_hint(g_hint.window, x + 8, y, refresh_ms, text);
}

void show_a_hint(hint_window* window, int x, int y, int interval_ms, std::string text) {
  if (!view() || target_status().target_running() || ending() || g_options.hints_disabled) return;
  if (!text.empty() && text[0] == 5) text.erase(0, 1);
  view()->set_timer2(false, interval_ms);
  view()->hide_popup();
  clear_shown();
  g_hint.window = window;
  if (trim_blanks(text).empty()) return;
  show_in_text_displays(text);
  if (g_options.show_as_popup) place_popup(text, x, y);
  g_hint.shown = true;
  view()->cursor_pos(g_hint.cursor_x, g_hint.cursor_y);
  view()->set_timer2(true, interval_ms);
}

void hint_timer2_tick() {
  if (!view() || ending()) return;
  int x = 0, y = 0;
  view()->cursor_pos(x, y);
  const bool still = x == g_hint.cursor_x && y == g_hint.cursor_y;
  if (still && !target_status().target_running() && !g_options.hints_disabled) {
    const std::string text = provider_text(g_hint.fetch_x, g_hint.fetch_y);
    if (!trim_blanks(text).empty()) {
      show_in_text_displays(text);
      if (g_options.show_as_popup) place_popup(text, g_hint.fetch_x + 12, g_hint.fetch_y);
      return;
    }
  }
  view()->hide_popup();
  view()->set_timer2(false, refresh_ms);
  clear_shown();
}

void hide_hint() {
  if (!view() || ending()) return;
  view()->set_timer1(false, 0);
  view()->set_timer2(false, refresh_ms);
  if (view()->popup_visible()) view()->hide_popup();
  clear_shown();
}

void hint_key_press() {
  if (!view() || !view()->popup_visible()) return;
  view()->hide_popup();
  view()->set_timer2(false, refresh_ms);
  clear_shown();
}

void hint_size(const std::string& text, int x, int y, int& left, int& top, int& width, int& height) {
  int text_width = 0, text_height = 0, screen_width = 0, screen_height = 0;
  view()->text_size(text, text_width, text_height);
  view()->screen_size(screen_width, screen_height);
  left = x;
  top = y;
  width = text_width + 12;
  height = text_height + 10;
  if (top + height > screen_height) top = screen_height - height;
  if (left + width > screen_width) {
    left = screen_width - width;
    top += 10;
    if (top + height > screen_height) top -= 43;
  }
}

void save_hint_options() {
  const std::string file = settings_file_path(app_state.desktop_file_name);
  write_ini_bool(file, section, "DISABLE_HINT_OPERATION", g_options.hints_disabled, false);
  write_ini_bool(file, section, "show_hint_in_status1_bar", g_options.show_in_command_window, false);
  write_ini_bool(file, section, "show_hint_as_a_popup", g_options.show_as_popup, false);
  write_ini_bool(file, section, "show_hint_object_windows_caption_bar", g_options.show_as_caption, true);
}

void load_hint_options() {
  const std::string file = settings_file_path(app_state.desktop_file_name);
  auto& o = g_options;
  o.hints_disabled = read_ini_bool(file, section, "DISABLE_HINT_OPERATION", o.hints_disabled, true);
  o.show_in_command_window = read_ini_bool(file, section, "show_hint_in_status1_bar", o.show_in_command_window, false);
  o.show_as_popup = read_ini_bool(file, section, "show_hint_as_a_popup", o.show_as_popup, false);
  o.show_as_caption = read_ini_bool(file, section, "show_hint_object_windows_caption_bar", o.show_as_caption, false);
}

}  // namespace zdb::shell
