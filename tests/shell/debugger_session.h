#pragma once
// The debugger's own wiring and both command tables over a simulated board, with the debug stores
// empty before and after: the set-up of the suites that run command lines as the program does.
#include <cstdint>

#include "apps/ZdbPPCw/wiring.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "platform/ini_file.h"
#include "shell/command_tables.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "tests/common/seam_checks.h"
#include "tests/ppc/sim_target.h"

namespace zdb::test {

inline void reset_debug_information() {
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
}

// Connects t to a fresh board of the device and starts the program's modules and command tables. The
// test wiring's seams are forgotten first, so a seam the program's wiring leaves out fails the suite.
inline void start_debugger_session(testing_fakes::SimTarget& t, const char* device) {
  reset_debug_information();
  t.connect(device);
  forget_registered_seams();
  wiring::start_debugger_modules();
  shell::load_target_command_table();
  shell::load_gui_command_table();
}

inline void end_debugger_session(testing_fakes::SimTarget& t) {
  shell::free_target_command_table();
  shell::free_gui_command_table();
  wiring::end_debugger_modules();
  reset_debug_information();
  shell::reset_host_commands();
  t.close();
  shell::reset_us_clock_state();  // calibrated on the board's clock
  platform::reset_ini_cache();
}

// The big-endian word the board holds at a physical address.
inline uint32_t target_word(testing_fakes::SimTarget& t, uint32_t at) {
  const auto b = t.peek(at, 4);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

}  // namespace zdb::test
