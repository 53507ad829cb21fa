#include "windows/window_commands.h"

#include "windows/debug_options.h"
#include "windows/load_dialog.h"
#include "windows/memory_window.h"
#include "windows/mmu_map.h"
#include "windows/register_window.h"
#include "windows/flash_load.h"
#include "windows/terminal_window.h"
#include "windows/spr_map.h"
#include "windows/variables_window.h"
#include "shell/target_commands.h"

namespace zdb::windows {

void register_window_commands() {
  register_mmu_commands();
  register_spr_commands();
  register_register_window_commands();
  register_terminal_commands();
  register_load_dialog_commands();
  register_flash_load_commands();
  register_debug_options_commands();
  register_variables_commands();
  // ASCIIF3 and ASCIIF6: the ASCII column of memory window 1 or 2.
  shell::register_target_command(188, "asciif3_command",
                                 [](const shell::command_line&) { toggle_memory_window_ascii(1); });
  shell::register_target_command(189, "asciif6_command",
                                 [](const shell::command_line&) { toggle_memory_window_ascii(2); });
}

}  // namespace zdb::windows
