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

namespace zdb::windows {

bool run_windows_target_command(const shell::command_line& line, shell::command_pass pass) {
  switch (line.code()) {
    case 5: return shell::owns(pass, [&] { fload_handler(line); });
    case 140: return shell::owns(pass, [&] { serial_command(line); });
    case 141: return shell::owns(pass, [&] { serialon_command(); });
    case 142: return shell::owns(pass, [&] { serialoff_command(); });
    case 188: return shell::owns(pass, [&] { toggle_memory_window_ascii(1); });  // ASCIIF3
    case 189: return shell::owns(pass, [&] { toggle_memory_window_ascii(2); });  // ASCIIF6
    case 200: return shell::owns(pass, [&] { r_command(); });  // the host table's R row is never acted on
    case 411: return shell::owns(pass, [&] { clear_spr_map(); });
    case 412: return shell::owns(pass, [&] { addspr_command(line); });
    case 413: return shell::owns(pass, [&] { show_spr_map(); });
    case 414: return shell::owns(pass, [&] { show_mmu_map(); });
    case 533: return shell::owns(pass, [&] { show_debug_options_dialog(); });
    case 556: return shell::owns(pass, [&] { show_load_dialog(); });
    case 557: return shell::owns(pass, [&] { show_load_debug_info_dialog(); });
    case 565: return shell::owns(pass, [&] { fsetup_handler(); });
    default: return false;
  }
}

bool run_windows_host_command(const shell::command_line& line, shell::command_pass pass) {
  return run_variables_command(line, pass);
}

}  // namespace zdb::windows
