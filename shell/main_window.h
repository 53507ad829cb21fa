// The main window's logic: what each tool button and menu item does, the close question and
// the hint options. The form only turns clicks into these calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::shell {

struct tool_button_row {
  const char* name;
  int tag;
  const char* hint;
  bool visible;  // after the main window's creation
};
extern const std::vector<tool_button_row> tool_buttons;

struct menu_item_row {
  const char* menu;     // top-level menu caption ("&File")
  const char* submenu;  // "" or the sub-menu caption
  const char* name;     // component name
  const char* caption;
  int tag;
  const char* shortcut;  // "" or a key sequence ("Ctrl+P")
  bool visible;
  bool enabled;
  bool checkable;
};
extern const std::vector<menu_item_row> menu_items;

// What a click does beyond issuing a command text.
enum class ui_action_kind {
  none,
  command,               // run_command_text(command)
  play_macro,            // "macro", then a line feed to the command window
  stop_macro,            // "macrostop" + "Macro aborted by user." while playing, else "macroend"
  back_to_editor,        // post the maximize-IDE message, or a stop request while a command runs
  toggle_window,         // window named by `window` (and `index`)
  hint_toggle,           // 121..124
  about,
  script_options,
  exit_without_confirmation,
  repeat_last,
};

struct ui_action {
  ui_action_kind kind = ui_action_kind::none;
  std::string command;
  std::string window;
  int index = 0;
};

struct main_window_record {
  bool exit_confirmation = true;
  bool closing = false;
};
extern main_window_record main_window;
void reset_main_window();

// Back to Editor where no editor listens for the maximize message.
inline constexpr const char* no_editor_text = "Back to Editor: no editor listens on this system.";

// What the main window's actions need of other subsystems.
class main_window_actions_service {
 public:
  virtual ~main_window_actions_service() = default;
  virtual bool dual_core_device() = 0;
  virtual std::string last_loaded_file() = 0;
  virtual void post_maximize_ide() = 0;
  virtual void show_script_options() = 0;
};
extern platform::service<main_window_actions_service> main_window_actions;

// No target side, no loader, no IDE, no script options dialog yet.
class no_main_window_actions final : public main_window_actions_service {
 public:
  bool dual_core_device() override { return false; }
  std::string last_loaded_file() override { return {}; }
  void post_maximize_ide() override {}
  void show_script_options() override {}
};

ui_action speed_button_action(int tag);
ui_action menu_action(int tag);
// Carries out the command part of an action; returns false for kinds the form must handle.
bool perform_action(const ui_action& action);

// FormClose: true when the window may close.
bool form_close_query();
// The Debug Hints menu: toggles a flag (121..124) and says so.
void toggle_hint_option(int tag);

}  // namespace zdb::shell
