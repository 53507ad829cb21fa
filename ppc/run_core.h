#pragma once
// Moving the cores between running and debug mode: halt, reset into debug mode, resume, single
// step, the waits for a stop, and the asynchronous reset the target may perform by itself.
#include <cstdint>

#include "ppc/once_regs.h"

namespace zdb::ppc {

// Every start writes dbcr0_base (the IAC enables) with external debug mode and trap debug events on:
// a tw in user code then stops at the trap instead of vectoring away.
constexpr uint32_t dbcr0_run_bits = 0x81000000;

struct run_core_state {
  bool async_reset_seen = false;
  uint32_t run_start_time = 0;
  uint32_t run_end_time = 0;
  // With nobody to press a key, a run that never stops ends after this much target time.
  uint32_t unattended_run_limit_ms = 30000;
  bool step_faulted = false;  // the last step's instruction raised an exception and was not executed
};

run_core_state& run_core();
void reset_run_core_state();

uint32_t run_dbcr0();
bool halt_core();
bool reset_and_halt(bool flag);
bool reset_and_halt_retry(bool flag);
bool reset_target();
inline bool reset_permitted() { return true; }
bool async_reset_active();
void pulse_data_bit5();
void check_async_reset();
void resume_core();
void resume_both_cores();
void start_core();
// False when the core did not stop, or when the instruction raised an exception and was not
// executed (said in the command window).
bool step_core();
bool step_all_cores();
bool wait_step_done();
void wait_stop_or_key();
void wait_core_stop();
void wait_core_stop_signal();
void run_and_time();

}  // namespace zdb::ppc
