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
  uint32_t opcode_address = 0;  // the code the core stopped on, at the address it runs it by
  int opcode_breakpoint = 0;    // the breakpoint (table index) or counter point whose word it was, or 0
  int opcode_counter = 0;
  // The last opcode stop settled on a word set at another address of the same memory (a TLB alias): the
  // core stands at `alias_pc` on the breakpoint at `alias_of`.
  bool alias_stop = false;
  uint8_t alias_core = 0;
  uint32_t alias_pc = 0, alias_of = 0;
};

run_state_record& run_state();
void reset_run_state();
void set_target_running(bool running);
// Whether a command waits in the terminal window for the target's serial line.
void set_serial_mode(bool on);
inline bool target_running() { return run_state().target_running; }

} // namespace zdb::ppc
