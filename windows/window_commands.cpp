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

using code = shell::command_code;

bool handle_target_command(const shell::command_line& line, shell::command_pass pass) {
  switch (line.code()) {
    case code::fload: return shell::owns(pass, [&] { fload_handler(line); });
    case code::serial: return shell::owns(pass, [&] { serial_command(line); });
    case code::serialon: return shell::owns(pass, [&] { serialon_command(); });
    case code::serialoff: return shell::owns(pass, [&] { serialoff_command(); });
    case code::asciif3: return shell::owns(pass, [&] { toggle_memory_window_ascii(1); });
    case code::asciif6: return shell::owns(pass, [&] { toggle_memory_window_ascii(2); });
    case code::r: return shell::owns(pass, [&] { r_command(); });  // the host table's R row is never acted on
    case code::clearspr: return shell::owns(pass, [&] { clear_spr_map(); });
    case code::addspr: return shell::owns(pass, [&] { addspr_command(line); });
    case code::showspr: return shell::owns(pass, [&] { show_spr_map(); });
    case code::showmmu: return shell::owns(pass, [&] { show_mmu_map(); });
    case code::setup: return shell::owns(pass, [&] { show_debug_options_dialog(); });
    case code::hloaddialog: return shell::owns(pass, [&] { show_load_dialog(); });
    case code::hloadmapdialog: return shell::owns(pass, [&] { show_load_debug_info_dialog(); });
    case code::fsetup: return shell::owns(pass, [&] { fsetup_handler(); });
    default: return false;
  }
}

bool handle_host_command(const shell::command_line& line, shell::command_pass pass) {
  return run_variables_command(line, pass);
}

}  // namespace zdb::windows
