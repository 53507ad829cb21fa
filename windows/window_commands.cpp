#include "windows/window_commands.h"

#include "windows/mmu_map.h"
#include "windows/spr_map.h"

namespace zdb::windows {

void register_window_commands() {
  register_mmu_commands();
  register_spr_commands();
}

}  // namespace zdb::windows
