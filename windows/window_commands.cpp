#include "windows/window_commands.h"

#include "windows/debug_options.h"
#include "windows/load_dialog.h"
#include "windows/mmu_map.h"
#include "windows/register_window.h"
#include "windows/terminal_window.h"
#include "windows/spr_map.h"

namespace zdb::windows {

void register_window_commands() {
  register_mmu_commands();
  register_spr_commands();
  register_register_window_commands();
  register_terminal_commands();
  register_load_dialog_commands();
  register_debug_options_commands();
}

}  // namespace zdb::windows
