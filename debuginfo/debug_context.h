// The core switch: which core's debug information every per-core operation uses, and the
// "Z1"/"Z0" prefix that runs one command line on the other core of the dual-core device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/command_services.h"

namespace zdb::debuginfo {

// The selected core itself is the target layer's (ppc::target().target_core): the switch reads it.
struct debug_context_record {
  uint8_t core_count = 1;
  uint8_t store_core = 0; // nonzero while start-up and closing work on each core's store in turn
};
extern debug_context_record debug_context;

// What the switch needs of the target layer. The target layer sits below this one, so it is
// reached through these entries; init_debug_context plugs in the real ones.
struct core_switch_target_hooks {
  std::function<void(uint8_t)> select_target_core;      // make core n the one the target layer addresses
  std::function<void(uint8_t)> set_memory_access_core;  // 2 reads through core 1, 3 through core 2
  std::function<bool()> dual_core_device;               // the connected device is the dual-core one
};
extern core_switch_target_hooks core_switch_hooks;

// The core whose debug information per-core units use: the selected core, or the store being set up.
uint8_t current_core();
// The core the target layer addresses.
uint8_t selected_core();
uint8_t core_count();
void set_core_count(uint8_t n);
void set_current_core(uint8_t n);

// Removes a leading "Z1" and/or "Z0" on the dual-core device and switches for that command;
// returns the core to go back to, or -1.
int apply_core_prefix(std::string& command);
void restore_core(int previous);
// The two above as the command window's core prefix service.
shell::core_prefix_service& core_prefix_switch();

// Wires the switch to the target layer (device identification reports the core count here);
// called once at program start.
void init_debug_context();
void reset_debug_context();

}  // namespace zdb::debuginfo
