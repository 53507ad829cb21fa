#pragma once
// What the programmer's main window decides, without Qt: its menu items by tag, the speed buttons,
// closing, and keys for the status window. The form only copies the model into its widgets.
#include <string>

namespace zdb::programmer {

enum class menu_action { none, close_window, colour_dialog, reload_desktop, save_desktop, help_contents, about_box };

// Tags of the menu items that act.
inline constexpr int tag_exit = 18, tag_colours = 61, tag_reload_desktop = 62, tag_save_desktop = 63,
                     tag_help = 71, tag_about = 72;
inline constexpr const char* main_window_section = "MAINWIN";

// Every menu item: while a command runs only a stop is requested.
menu_action exit1_click(int tag);
// Every speed button.
void choose_module_button_click();
// The main window is being closed: true when it may close now (the caller then halts with
// programmer_state.script_exit_code); false while a run is still unwinding (it ends with 1) or
// a close is already under way.
bool form_close();
// A key typed into the main or status window.
void status_key_press(int key);
// After the colour dialog: the line that tells how to keep the change.
void colours_changed();

}  // namespace zdb::programmer
