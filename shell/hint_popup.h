// The debug hint popup without Qt: a window asks for a hint with a delay and a provider; after the
// delay the provider's text is shown as a popup by the cursor, as the command window's idle status
// text and as the requesting window's caption, refreshed every second while the mouse stays still.
#pragma once

#include <cstdint>
#include <string>

namespace zdb::shell {

// The window that asks for hints (a code or memory window).
class hint_window {
 public:
  virtual ~hint_window() = default;
  virtual void screen_rect(int& left, int& top, int& width, int& height) = 0;
  virtual std::string caption() = 0;
  virtual void set_caption(const std::string& text) = 0;
};

// Writes the hint for the cursor position, or an empty text for none.
using hint_provider = void (*)(int x, int y, int32_t context, int32_t value1, int32_t value2, std::string& text);

// What the model needs of the popup form (Tpophint1) and its surroundings.
class hint_popup_view {
 public:
  virtual ~hint_popup_view() = default;
  virtual void cursor_pos(int& x, int& y) = 0;
  virtual void screen_size(int& width, int& height) = 0;
  virtual void text_size(const std::string& text, int& width, int& height) = 0;  // in the panel's font
  virtual bool popup_visible() = 0;
  virtual void show_popup(const std::string& text, int left, int top, int width, int height) = 0;
  virtual void hide_popup() = 0;
  virtual void set_timer1(bool on, int interval_ms) = 0;
  virtual void set_timer2(bool on, int interval_ms) = 0;
};

// The four hint flags; the Debug Hints menu toggles them, exit_application disables hints (through the
// exit hook this file installs).
struct hint_options_record {
  bool hints_disabled = false;
  bool show_in_command_window = false;
  bool show_as_popup = false;
  bool show_as_caption = true;
};
hint_options_record& hint_options();

struct hint_state_record {
  hint_popup_view* view = nullptr;  // the popup, while it exists
  hint_provider provider = nullptr;
  hint_window* window = nullptr;
  int32_t context = 0, value1 = 0, value2 = 0;
  int fetch_x = 0, fetch_y = 0;  // where the provider was asked
  int cursor_x = 0, cursor_y = 0;  // the cursor when the hint was shown
  bool shown = false;
  hint_window* caption_window = nullptr;  // whose own caption is remembered
  std::string own_caption;
};
hint_state_record& hint_state();
void reset_hint_state();

void request_hint(hint_provider provider, int32_t context, hint_window* window, int delay_ms, int32_t value1,
                  int32_t value2);
void hide_hint();
void save_hint_options();
void load_hint_options();

// The popup's handlers in model form.
void show_a_hint(hint_window* window, int x, int y, int interval_ms, std::string text);
void hint_timer1_tick();
void hint_timer2_tick();
void hint_key_press();
// The popup's place for a text at (x, y), kept on the screen.
void hint_size(const std::string& text, int x, int y, int& left, int& top, int& width, int& height);

}  // namespace zdb::shell
