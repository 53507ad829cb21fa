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

// What the switch needs of the target layer; the wiring installs ppc_core_switch(), tests a fake.
class core_switch_target_service {
 public:
  virtual ~core_switch_target_service() = default;
  virtual void select_target_core(uint8_t n) = 0;      // make core n the one the target layer addresses
  virtual void set_memory_access_core(uint8_t n) = 0;  // 2 reads through core 1, 3 through core 2
  virtual bool dual_core_device() = 0;                 // the connected device is the dual-core one
};
extern platform::service<core_switch_target_service> core_switch_target;
// The target layer's own paths.
core_switch_target_service& ppc_core_switch();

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

void reset_debug_context();

}  // namespace zdb::debuginfo
