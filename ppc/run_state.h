#pragma once
// Whether a command lets the target run: memory reads are refused and windows show the running state.
#include <cstdint>

namespace zdb::ppc {

struct run_state_record {
  bool target_running = false;
  bool serial_mode = false;
  uint32_t gotil_address = 0;
};

run_state_record& run_state();
void reset_run_state();
inline bool target_running() { return run_state().target_running; }

} // namespace zdb::ppc
