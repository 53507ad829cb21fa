#include "programmer/main_window.h"

#include "programmer/run_state.h"
#include "shell/app_state.h"
#include "shell/messages.h"

namespace zdb::programmer {

menu_action exit1_click(int tag) {
  if (shell::app_state.busy) {
    shell::request_stop();
    return menu_action::none;
  }
  switch (tag) {
    case tag_exit: shell::request_stop(); return menu_action::close_window;
    case tag_colours: return menu_action::colour_dialog;
    case tag_reload_desktop: return menu_action::reload_desktop;
    case tag_save_desktop: return menu_action::save_desktop;
    case tag_help:
      // No help file ships with this build.
      shell::command_error("Help file not found.");
      return menu_action::help_contents;
    case tag_about: return menu_action::about_box;
    default: return menu_action::none;
  }
}

void choose_module_button_click() {
  if (shell::app_state.busy) shell::request_stop();
}

bool form_close() {
  auto& s = programmer_state;
  if (s.closing) return false;
  if (s.run_active) {
    // The running command sees the stop at its next poll; the run then ends with 1 and the program
    // halts, whatever stay-open switch was given.
    s.closing = true;
    shell::request_stop();
    return false;
  }
  s.closing = true;
  return true;
}

void status_key_press(int key) {
  auto& s = programmer_state;
  s.last_key = key;
  if (key == 27 && shell::app_state.busy) {
    shell::request_stop();
    s.key_waiting = true;
  }
}

void colours_changed() {
  shell::status_end_line();
  shell::status_writeln("Colors have changed. Use the SAVEDESK menu option to save color change.");
}

}  // namespace zdb::programmer
