#pragma once
// Everything target access holds for the whole program, in one record with one reset: the
// identified device, the memory path and one record per core, and beside them (private to ppc/)
// the frame queue and the TAP chain. The current core is held here and nowhere else; the
// debugger's core switch reads it.
#include <cstdint>
#include <string>

#include "ppc/target_types.h"

namespace zdb::ppc {

enum : uint8_t {
  device_other = 1,
  device_5554 = 2,
  device_5553 = 3,
  device_5534 = 4,
  device_5565 = 5,
  device_5516 = 6,  // dual core: core 1 = Z1, core 2 = Z0
  device_5566 = 8,
  device_5567 = 9,
};

struct device_state {
  uint8_t device_type_code = 1;
  uint32_t jtag_id = 0;
  bool device_identified = false;
  std::string register_file_pattern = "*.reg";
  uint32_t reset_status_address = 0xC3F9000C;
};

struct target_context {
  device_state device;
  target_memory_state memory;
  core_context_record cores[2] = {{.id = core_id::core1}, {.id = core_id::core2}};
  core_id target_core = core_id::core1; // the core every per-core operation addresses
  uint32_t target_pc = 0;               // the current core's PC as the debugger shows it
  bool context_capture_armed = false;
  // A stop saves the debug status and the CPU scan chain only (a run deciding whether to pass a
  // breakpoint): the rest of the context is taken when anything else is done with the core.
  bool light_capture = false;
  core_id light_capture_core = core_id::core1;  // the core the run is on: another core's stop saves all
  bool has_64bit_gprs = true;
  // The flash programmer's build: single accesses always run on the core (never refused or translated
  // through the map), a stop writes no debug-event text, and every DBCR0 value carries TRAP so the
  // algorithm routines' closing tw stops the core.
  bool programmer_variant = false;

  core_context_record& core(core_id id) { return cores[id == core_id::core2 ? 1 : 0]; }
  core_context_record& current_core() { return core(target_core); }
};

target_context& target();
// Its parts: the identified device, the memory path, the current core's record.
device_state& device();
inline bool is_dual_core() { return device().device_type_code == device_5516; }
target_memory_state& memory_state();
core_context_record& current_context();
void set_programmer_variant(bool on);
// The PC the debugger holds for the current core (it is written at the next resume).
void set_target_pc(uint32_t pc);
// Block writes use 64-bit SPE stores where the core has them.
void set_spe_block_writes(bool on);
// The next stop saves the current core's context.
void arm_context_capture();
void reset_target_context();

}  // namespace zdb::ppc
