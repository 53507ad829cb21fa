#pragma once
// Moving the cores between running and debug mode: halt, reset into debug mode, resume, single
// step, the waits for a stop, and the asynchronous reset the target may perform by itself.
#include <cstdint>
#include <functional>

#include "ppc/once_regs.h"
#include "ppc/target_types.h"
#include "platform/service.h"

namespace zdb::ppc {

// Every start writes dbcr0_base (the IAC enables) with external debug mode and trap debug events on:
// a tw in user code then stops at the trap instead of vectoring away.
constexpr uint32_t dbcr0_run_bits = 0x81000000;

struct run_core_state {
  bool async_reset_seen = false;
  uint32_t run_start_time = 0;
  uint32_t run_end_time = 0;
  // With nobody to press a key, a run that never stops ends after this much target or host time,
  // whichever passes first (desktop file, SETTINGS UNATTENDED_RUN_LIMIT, seconds).
  uint32_t unattended_run_limit_ms = 30000;
  bool step_faulted = false;  // the last step's instruction raised an exception and was not executed
  bool step_stop_seen = false;  // the last step's own wait saw the core back in debug mode
  uint64_t step_stop_flushes = 0;  // the interface flushes by then
};

run_core_state& run_core();
void reset_run_core_state();
void set_async_reset_seen(bool seen);
void set_unattended_run_limit_ms(uint32_t ms);

// Before a core runs or steps: its context put back as the debugger holds it (the PC the user set, the
// pipeline rewound, the instruction at the PC fetched again where memory changed), restarted on the core
// unless no_restart.
// With leave_queued (only without a restart) the clear and the put-back stay queued for the caller's
// start, which then goes over in the same exchange.
void pre_step_check(core_context_record& c, bool no_restart, bool leave_queued = false);
// The PC written: its page's VLE flag read while the core is in debug mode.
void write_pc(core_context_record& c);
// The PC the user set goes into the stopped core's scan chain at once, as the core holds it stopped there
// (the PC, the instruction there in IR): a session that ends without starting the core leaves it there for
// the next attach.
void place_pc_on_core(core_context_record& c);
// Every core's saved context forgotten and the TLB map cleared (the target was reset or handed back).
void reset_core_contexts();

uint32_t run_dbcr0();
bool halt_core();
// Core 2 as the debugger's reset left it (released, so that it can be debugged from its first
// instruction) goes back into reset when a run of core 1 starts without it having been started or
// moved: every chip reset holds it until the firmware releases it through CRP_Z0VEC at its own vector.
void hold_untouched_core2();
bool reset_and_halt(bool flag);
bool reset_and_halt_retry(bool flag);
bool reset_target();
inline bool reset_permitted() { return true; }
bool async_reset_active();
void pulse_data_bit5();
void check_async_reset();
// Starts the named core on its saved context; on the dual-core device a core still in reset is let go too.
void resume_core(core_id id);
void resume_both_cores();
void start_core();
// Steps the named core one instruction. False when the core did not stop, or when the instruction
// raised an exception and was not executed (said in the command window).
bool step_core(core_id id);
// Both cores of the dual-core device in one step (a core alone in debug mode steps alone); false as
// step_core, for either core.
bool step_all_cores();
bool wait_step_done();
// The wait that follows a step: a step whose own wait already saw the stop, with nothing sent since,
// needs no second poll (a core in debug mode stays there until the debugger lets it go).
bool wait_after_step();
// A wait for a key, timed on the program's clock and on the host's own: with nobody to press the key,
// limit_reached turns true once the unattended run limit has passed (said, and a key is then waiting).
class run_wait {
 public:
  run_wait();
  bool limit_reached() const;

 private:
  uint64_t start_us_;
  uint64_t host_start_us_;
};
// The unattended run limit from the desktop file; a value outside 1..86400 s keeps the one in use (said).
void read_unattended_run_limit();
// The waits of a run: true when the core stopped by itself (a stop whose cause is its own), false when a
// key or the unattended limit ended the wait first (wait_stop_or_key has then halted the core).
// `between` runs after each poll (not once a key or the limit ended the wait); when it let a stopped core
// run on (true), the wait goes on.
bool wait_stop_or_key(const std::function<bool()>& between = {});
bool wait_core_stop();
// The wait of a run while the serial terminal is in use: the terminal window shown until it closes.
void wait_core_stop_signal();
// Runs the named core until it stops; true as wait_core_stop.
bool run_and_time(core_id id);

// The terminal window's timer tick (wait started at start_us on the program's clock, waited_ms by the
// window's own timer): true once the core has stopped, or when nobody can press a key and the run's
// limit has passed on either (a key is then waiting).
bool poll_stop_for_terminal(uint64_t start_us, uint64_t waited_ms);

// The serial terminal window that wait_core_stop_signal shows; the windows install it.
class serial_terminal_service {
 public:
  virtual ~serial_terminal_service() = default;
  // Shows the terminal until the core stops or the user stops the wait; returns when it has closed.
  virtual void wait_with_terminal() = 0;
};
extern platform::service<serial_terminal_service> serial_terminal;
// No terminal window in the program: the plain wait.
class no_serial_terminal final : public serial_terminal_service {
 public:
  void wait_with_terminal() override { wait_core_stop(); }
};

}  // namespace zdb::ppc
