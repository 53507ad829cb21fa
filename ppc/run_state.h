#pragma once
// Whether a command lets the target run: memory reads are refused and windows show the running state.
#include <cstdint>

namespace zdb::ppc {

struct run_state_record {
  bool target_running = false;
  bool serial_mode = false;
  uint32_t gotil_address = 0;
  // The last stop of the run was the core executing an inserted breakpoint or counter word: the PC it
  // reports lies past the word, where the program has not arrived. Corrected once, then cleared.
  bool opcode_stop = false;
  uint32_t opcode_address = 0;  // where that word stands
};

run_state_record& run_state();
void reset_run_state();
void set_target_running(bool running);
// Whether a command waits in the terminal window for the target's serial line.
void set_serial_mode(bool on);
inline bool target_running() { return run_state().target_running; }

} // namespace zdb::ppc
