#include "ppc/run_core.h"

#include <utility>

#include "links/connection_dialog.h"

#include "links/port_link.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "links/jtag_frames.h"
#include "ppc/once_jtag.h"
#include "ppc/reset_connect.h"
#include "ppc/run_services.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"
#include "ppc/target_output.h"
#include "links/io_delay.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::ppc {
namespace {
run_core_state g_run_core;

constexpr uint8_t data_reset_line = 0x08, data_bit5 = 0x20, status_in_reset = 0x40;
constexpr uint32_t core2_release_address = 0xFFF40016;
constexpr uint16_t cpuscr_go_exit = once_go | once_exit | once_reg_cpuscr;
constexpr uint16_t cpuscr_go = once_go | once_reg_cpuscr;

uint16_t data_port() { return uint16_t(links::port_link().port_base); }
uint8_t read_data() { return links::read_port_register(data_port()); }
void write_data(uint8_t v) { links::write_port_register(data_port(), v); }
void delay_ms(uint32_t ms) { platform::clock().pass_us(uint64_t(ms) * 1000); }
void reset_delay() {
  if (const uint16_t ms = links::connection_settings().reset_delay) delay_ms(ms);
}

void write_cpuscr_image(const core_context_record& c) {
  dr_write_now(192, {c.wbbr_low, c.wbbr_high, c.msr, c.pc, c.ir, c.ctl});
}

bool in_debug(core_id id) { return core_mode_from_status(target().core(id).once_status) == 2; }
bool in_reset(core_id id) { return core_mode_from_status(target().core(id).once_status) == 0; }

constexpr uint32_t crp_z0vec = 0xFFFEC054, z0vec_held = 0xFFFFFFFE;

// Both OnCE TAPs in series (core 1 at the TDI end); the current core and its context stay as they are.
// The chip still counts as the port's owner, so the next select_target_core reselects fully.
void select_both_taps() {
  return_to_chip_tap();
  queue_chip_instruction(0x1C);
  once().selected_tap = 3;
}

// The OnCE commands reach the core whose TAP holds the port: a scope addresses the cores it names,
// and the core addressed before it is addressed again at its end. Naming the one already addressed
// sends nothing.
class core_addressing {
 public:
  core_addressing() : keep_(target().target_core) {}
  explicit core_addressing(core_id first) : keep_(select_target_core(first)) {}
  ~core_addressing() { select_target_core(keep_); }
  core_addressing(const core_addressing&) = delete;
  core_addressing& operator=(const core_addressing&) = delete;
  void to(core_id id) { select_target_core(id); }

 private:
  core_id keep_;
};
}  // namespace

void hold_untouched_core2() {
  auto& z0 = target().core(core_id::core2);
  if (!is_dual_core() || !z0.released_by_debugger_reset) return;
  z0.released_by_debugger_reset = false;
  const core_addressing on(core_id::core2);
  if (!in_debug(core_id::core2)) return;
  write_nexus_register(nexus_rwa, crp_z0vec);
  write_nexus_register(nexus_rwcs, rwcs_write_32);
  write_nexus_register(nexus_rwd, z0vec_held);
  z0.context_saved = false;
  z0.scratch_pending = false;
  z0.halted_by_debugger = false;
  z0.held_by_debugger = true;
}

namespace {

// One command to both TAPs and one 384-bit scan of both CPUSCR images (core 2 at the TDO end), so
// that both cores act in the same update.
void queue_both_images(uint16_t command) {
  select_both_taps();
  queue_once_command_chained(command);
  const auto& a = target().core(core_id::core2);
  const auto& b = target().core(core_id::core1);
  queue_dr_write(384, {a.wbbr_low, a.wbbr_high, a.msr, a.pc, a.ir, a.ctl, b.wbbr_low, b.wbbr_high, b.msr, b.pc, b.ir,
                       b.ctl});
}

// Starts the addressed core on its saved context (GO + EX) with the run-time debug settings.
void start_on_context(core_context_record& c, bool no_restart) {
  c.checkstopped = false;
  pre_step_check(c, no_restart, no_restart);
  // Nothing here waits on the status of the step before it: the writes, the go and the context image
  // are queued for the caller's flush, each command's status walked there as on its own.
  queue_once_write(once_reg_dbcr0, 32, run_dbcr0());
  queue_once_write(once_reg_ocr, 32, ocr_drop_request);
  queue_once_command(cpuscr_go_exit);
  queue_dr_write(192, {c.wbbr_low, c.wbbr_high, c.msr, c.pc, c.ir, c.ctl});
}
}  // namespace

run_core_state& run_core() { return g_run_core; }
void reset_run_core_state() { g_run_core = run_core_state{}; }

uint32_t run_dbcr0() { return breakpoints().dbcr0_base | dbcr0_run_bits; }

void pulse_data_bit5() {
  write_data(read_data() & ~data_bit5);
  delay_ms(15);
  write_data(read_data() | data_bit5);
  delay_ms(5);
}

bool async_reset_active() {
  return (read_data() & data_reset_line) && (links::read_port_register(uint16_t(data_port() + 1)) & status_in_reset);
}

// Only a reset that was seen counts: a core merely halted is also in debug mode with its context saved,
// and flagging that would report a reset cause at every status poll.
void check_async_reset() {
  if (!async_reset_active()) return;
  target_writeln("Warning - An Asynchonous Reset Has Occured.");
  for (int n = 0; n < 50 && async_reset_active(); ++n) pulse_data_bit5();
  if (core_in_debug_mode() && target().current_core().context_saved) g_run_core.async_reset_seen = true;
  // The reset DBSR reports now is the target's own.
  for (auto& c : target().cores) c.held_by_debugger = false;
}

namespace {
// The debug request stops a running core where it stands, with no debug event: that stop is the
// debugger's, never one the core made. Each running core takes the request with the status it had just
// before it, captured by the request's own command: one already in debug mode then had stopped by itself
// (on a breakpoint word, say) after the poll saw it running, and keeps that stop. A core already in debug
// mode at the poll keeps the verdict of its stop (a second halt changes nothing), one in reset has no
// stop to judge.
void note_cores_the_request_halts() {
  poll_core_stopped();
  const core_id keep = target().target_core;
  for (auto& c : target().cores) {
    if (!is_dual_core() && c.id != core_id::core1) continue;
    const uint8_t mode = core_mode_from_status(c.once_status);
    if (mode != mode_running && mode != mode_halt && mode != mode_stop) continue;
    if (is_dual_core()) select_target_core(c.id);
    const int at = queue_once_command(once_reg_ocr);
    queue_dr_write(32, {ocr_request_debug});
    flush_interface_queue(walk_none);
    check_once_status(at);
    c.halted_by_debugger = (iq().once_status & osr_mode_mask) != osr_in_debug;
  }
  if (is_dual_core()) select_target_core(keep);
}
}  // namespace

bool halt_core() {
  if (!device().device_identified) identify_device();
  if (!(read_data() & data_reset_line)) {
    // Debug mode is requested while the reset is still held, so the core stops at its first instruction.
    for (auto& c : target().cores) c.halted_by_debugger = c.held_by_debugger = false;
    if (is_dual_core()) {
      request_debug_mode_both();
      // The release write goes through core 2's Nexus port.
      const core_addressing on(core_id::core2);
      write_nexus_register(nexus_rwa, core2_release_address);
      write_nexus_register(nexus_rwcs, rwcs_write_16);
      write_data(read_data() | data_reset_line);
      write_nexus_register(nexus_rwd, 0);
      target().core(core_id::core2).released_by_debugger_reset = true;
    } else {
      request_debug_mode();
      write_data(read_data() | data_reset_line);
    }
    reset_delay();
    pulse_data_bit5();
    for (int n = 0; n < 10 && async_reset_active(); ++n) {
      pulse_data_bit5();
      delay_ms(100);
    }
  } else if (is_dual_core()) {
    note_cores_the_request_halts();
    request_debug_mode_both();
  } else {
    note_cores_the_request_halts();
    request_debug_mode();
  }
  return wait_step_done();
}

bool reset_and_halt(bool) {
  pre_step_check(target().current_core(), true);
  iq().link_error_bits = 0;
  write_data(read_data() & ~data_reset_line);
  breakpoints().dbcr0_base = 0;
  device().device_identified = false;
  halt_core();
  delay_ms(5);
  reset_delay();
  check_async_reset();
  iq().link_error_bits = 0;
  for (int n = 0; n < 100; ++n)
    if (poll_core_stopped()) {
      iq().link_error_bits = 0;
      return true;
    }
  return false;
}

bool reset_and_halt_retry(bool flag) {
  if (reset_and_halt(flag)) return true;
  shell::show_error(31);
  return reset_and_halt(flag);
}

namespace {
constexpr uint32_t trap_word = 0x7FE00008;  // tw 31,0,0

// Rewinds an interrupted pipeline so the core refetches from the right instruction.
bool rewind_pipeline(core_context_record& c) {
  const uint32_t offset = ctl_pc_offset(c.ctl);
  if (offset == 0 || offset > 5) return false;
  if (offset == 2)
    c.pc -= core_read_long(c.pc - 4) == trap_word ? 4 : 8;
  else
    c.pc -= 4 * offset;
  return true;
}

void restart_at_context(core_context_record& c) {
  c.ctl &= ctl_keep_mask;
  once_command(once_go | once_reg_cpuscr);
  dr_write_now(192, {c.wbbr_low, c.wbbr_high, c.msr, c.pc, c.ir, c.ctl});
  links::wait_microseconds(50);
  once_command(once_reg_none);
  if ((iq().once_status & osr_ready_mask) != osr_ready) {
    links::wait_microseconds(1000);
    once_command(once_reg_none);
    if ((iq().once_status & osr_ready_mask) != osr_ready)
      target_error_writeln("Error pre-stepping processor.(" + shell::hex_word(iq().once_status) + ")");
  }
  take_cpuscr(c, read_cpuscr_now());
  if (ctl_pc_offset(c.ctl)) target_writeln("CTL Pipeline warning during pre-step.(" + shell::hex_long(c.ctl) + ")");
}
}  // namespace

void pre_step_check(core_context_record& c, bool no_restart, bool leave_queued) {
  auto& t = target();
  c.released_by_debugger_reset = false;
  c.halted_by_debugger = false;
  t.context_capture_armed = false;
  if (!c.context_saved) return;
  // Rewinding the pipeline may read memory and a restart runs the core: what a light save left there
  // goes first. Without a restart a moved PC is only written into the scan chain the start puts back.
  if (ctl_pc_offset(c.ctl) || ((t.target_pc != c.pc || c.code_rewritten) && !no_restart)) take_scratch_registers(c);
  bool changed = false;
  if (t.target_pc != c.pc) {
    c.pc = t.target_pc - 4;
    changed = true;
  } else if (rewind_pipeline(c)) {
    changed = true;
  } else if (c.code_rewritten) {
    // The core runs IR as it was fetched at debug entry; memory at the PC has changed since. A no-op just
    // before the PC makes it fetch the instruction there as memory holds it now.
    c.pc -= 4;
    changed = true;
  }
  if (changed) {
    c.ir = insn_nop;
    c.ctl &= ctl_keep_mask;
  }
  // One exchange: clear the debug status, then put back CR, the context SPRs and the scratch
  // registers (R30 last, after the SPR writes that go through it). Its verdict is its own.
  iq().access_error = false;
  queue_once_write(once_reg_dbsr, 32, dbsr_clear_all);
  // A light save left R30, R31, CR and the SPRs on the core, and nothing has run there since.
  const bool scratch_on_core = std::exchange(c.scratch_pending, false);
  // CR and the interrupt SPRs change on the core only through an interrupt, which an instruction the
  // debugger executes can raise only by failing, or through the debugger's own writes, which write the
  // context too: without a failure since the save the core still holds the saved values.
  if (!scratch_on_core && iq().failed_instructions != c.failures_at_save) {
    queue_cr_write(c, c.cr);
    queue_spr_write(c, spr_csrr0, c.csrr0);
    queue_spr_write(c, spr_csrr1, c.csrr1);
    queue_spr_write(c, spr_mcsr, c.mcsr);
  }
  // R30 and R31 are on the core already: every batch that changed them ended by putting them back.
  // Left queued, what this flush would have put back first is queued now, while the context is saved.
  if (leave_queued && no_restart)
    queue_core_state_restore();
  else
    flush_interface_queue(walk_all);
  if (changed && !no_restart) restart_at_context(c);
  c.code_rewritten = false;
  c.ctl &= 0xFFFFFF0F;
  c.context_saved = false;
}

void reset_core_contexts() {
  clear_tlb_map();
  for (auto& c : target().cores) {
    c.context_saved = false;
    c.scratch_pending = false;
    c.cpuscr_changed = c.scratch_changed = false;
    c.vle = false;
    c.once_status = osr_ready;
  }
}

void write_pc(core_context_record& c) {
  c.released_by_debugger_reset = false;
  if (core_mode() == mode_debug) c.vle = is_vle_page(c, read_pc(c));
}

void place_pc_on_core(core_context_record& c) {
  if (!c.context_saved || core_mode() != mode_debug) return;
  const uint32_t pc = read_pc(c);
  if (pc == c.pc && !ctl_pc_offset(c.ctl)) return;
  // Memory is read through the core, which needs its scratch registers taken first.
  take_scratch_registers(c);
  const bool error = iq().access_error;
  iq().access_error = false;
  const uint32_t insn = core_read_long(pc);
  const bool failed = iq().access_error;
  iq().access_error = error;
  if (failed) return;
  c.pc = pc;
  c.ir = insn;
  c.ctl = (c.ctl & ctl_keep_mask & ~ctl_vle) | (c.vle ? ctl_vle : 0u);
  c.code_rewritten = false;
  c.cpuscr_changed = true;
}

bool reset_target() {
  target().memory.nexus_memory_enabled = false;
  if (!reset_permitted() || !reset_and_halt_retry(true)) return false;
  {
    // Identification leaves core 1 addressed: the reset values go to it.
    const core_addressing on(core_id::core1);
    auto& c = target().core(core_id::core1);
    write_spr(c, 63, 0xFFFFF000);
    write_spr(c, 401, 0xF1A0);
    write_spr(c, 402, 0xF1A0);
    write_spr(c, 413, 0xFDA0);
    write_spr(c, 414, 0xFEA0);
  }
  if (once_link_ok(true)) {
    reset_script_front();
    if (!once_link_ok(true)) confirm_reset_script_off();
  }
  uint32_t start = 0;
  bool found;
  {
    const core_addressing boot(core_id::core2);  // core 1 on a single-core device
    const uint32_t header = nexus_read_long(0);
    found = ((header >> 16) & 0xFF) == 0x5A;
    if (found) {
      start = nexus_read_long(4);
      shell::window_refresh().set_window_redraw();
    }
  }
  if (found) target().target_pc = start;
  return true;
}

void resume_core(core_id id) {
  if (is_dual_core()) {
    if (id == core_id::core1) hold_untouched_core2();
    core_addressing on;
    // A core still in reset runs when it leaves reset (its status as its addressing read it).
    for (core_id each : {core_id::core2, core_id::core1}) {
      on.to(each);
      if (!in_reset(each)) continue;
      once_write_register(once_reg_dbcr0, 32, run_dbcr0());
      once_write_register(once_reg_ocr, 32, ocr_drop_request);
      once_write_register(once_reg_ocr, 32, ocr_running);
    }
  }
  const core_addressing on(id);
  start_on_context(target().core(id), true);
  queue_once_write(once_reg_ocr, 32, ocr_running);
  flush_interface_queue(walk_all);
}

void resume_both_cores() {
  if (!is_dual_core()) return resume_core(core_id::core1);
  auto& t = target();
  core_addressing on;
  for (core_id id : {core_id::core1, core_id::core2}) {
    on.to(id);
    t.core(id).checkstopped = false;
    pre_step_check(t.core(id), false);
    once_write_register(once_reg_dbcr0, 32, run_dbcr0());
    once_write_register(once_reg_ocr, 32, ocr_drop_request);
  }
  const bool d1 = in_debug(core_id::core1), d2 = in_debug(core_id::core2);
  if (!d1 && d2) {
    on.to(core_id::core2);
    once_command(cpuscr_go_exit);
    write_cpuscr_image(t.core(core_id::core2));
  } else if (!d2 && d1) {
    on.to(core_id::core1);
    once_command(cpuscr_go_exit);
    write_cpuscr_image(t.core(core_id::core1));
  } else {
    // One chained command and one 384-bit scan: both cores leave debug mode in the same update.
    queue_both_images(cpuscr_go_exit);
  }
  select_both_taps();
  queue_once_command_chained(once_reg_ocr);
  queue_dr_write(64, {ocr_running, ocr_running});
  flush_interface_queue(walk_all);
}

namespace {
// The programmer's routines end in tw: its DBCR0 values always carry TRAP.
uint32_t exit_dbcr0() { return target().programmer_variant ? dbcr0_run_bits : dbcr0_edm; }

void start_for_exit(core_context_record& c) {
  pre_step_check(c, true);
  once_write_register(once_reg_ocr, 32, ocr_drop_request);
  once_command(cpuscr_go_exit);
  write_cpuscr_image(c);
  once_write_register(once_reg_ocr, 32, ocr_running);
  once_write_register(once_reg_dbcr0, 32, exit_dbcr0());
}
}  // namespace

// Leaves the cores running when the debugger ends: on the dual-core device every core in debug mode
// (the one the user never switched to as well), and a core held in reset without our debug request,
// so that it runs when its firmware releases it.
void start_core() {
  if (!is_dual_core()) return start_for_exit(target().core(core_id::core1));
  auto& t = target();
  hold_untouched_core2();
  core_addressing on;
  for (core_id id : {core_id::core2, core_id::core1}) {
    // A core found stopped is captured before it is started: its CPUSCR is its own state.
    t.context_capture_armed = true;
    on.to(id);
    if (in_reset(id)) {
      once_write_register(once_reg_dbcr0, 32, exit_dbcr0());
      once_write_register(once_reg_ocr, 32, ocr_drop_request);
      once_write_register(once_reg_ocr, 32, ocr_running);
    } else if (in_debug(id)) {
      start_for_exit(t.core(id));
    }
  }
}

namespace {
// What a run does at the instruction a step could not execute. Runs set DBCR0[TRAP], so a trap whose
// condition holds stops at it with its debug event; runs set OCR[FDB], so the breakpoint opcode stops
// the core just past it. (A system call or a privileged instruction in user mode is no failure: the
// step takes its interrupt.)
std::string run_outcome_text(const core_context_record& c) {
  const uint32_t ir = c.ir;
  const bool tw = (ir & 0xFC0007FE) == 0x7C000008;
  const bool twi = !c.vle && (ir & 0xFC000000) == 0x0C000000;
  if (tw || twi) return "a trap: a run stops at it with a trap debug event";
  if ((c.vle ? ir >> 16 : ir) == breakpoint_opcode)
    return std::string("the breakpoint opcode: a run stops ") + (c.vle ? "2" : "4") +
           " bytes on, in debug mode, with no debug event";
  return "a run stops in " + core_mode_text(mode_checkstop) + " here";
}

// A stepped instruction that raises an exception (bus error, illegal or privileged instruction) is not
// executed: the core stays in debug mode at it with OSR ERR set. Running, the same instruction
// checkstops the core.
bool step_faulted(core_context_record& c) {
  if (!(c.stop_status & osr_err) || (c.stop_status & osr_mode_mask) != osr_in_debug) return false;
  std::string prefix;
  if (is_dual_core()) prefix = c.id == core_id::core2 ? "Z0 Core : " : "Z1 Core : ";
  g_run_core.step_faulted = true;
  const uint32_t at = c.id == target().target_core ? target().target_pc : c.saved_pc;
  target_end_line();
  shell::status_writeln_and_stderr(prefix + "Step failed : the instruction at " + shell::hex_long(at) +
                                   " raised an exception (" + run_outcome_text(c) + ").");
  return true;
}
}  // namespace

bool step_core(core_id id) {
  g_run_core.step_faulted = false;
  g_run_core.step_stop_seen = false;
  const core_addressing on(id);
  auto& c = target().core(id);
  pre_step_check(c, false);
  once_command(cpuscr_go);
  write_cpuscr_image(c);
  // The step's stop leaves R30, R31, CR and the interrupt SPRs on the core: the first exchange that runs
  // an instruction there reads them in place (a window's registers), and a step nothing looks at never
  // reads them.
  auto& t = target();
  t.light_capture = true;
  t.light_capture_core = id;
  bool done = false;
  try {
    done = wait_step_done();
  } catch (...) {
    t.light_capture = false;
    throw;
  }
  t.light_capture = false;
  g_run_core.step_stop_seen = done;
  g_run_core.step_stop_flushes = iq().flushes;
  return done && !step_faulted(c);
}

namespace {
// Both statuses read fresh; a core alone in debug mode steps alone.
bool step_each_core() {
  g_run_core.step_faulted = false;
  g_run_core.step_stop_seen = false;
  auto& t = target();
  core_addressing on(core_id::core2);
  on.to(core_id::core1);
  const bool d1 = in_debug(core_id::core1), d2 = in_debug(core_id::core2);
  bool ok;
  if (!d1 && d2) {
    on.to(core_id::core2);
    ok = step_core(core_id::core2);
  } else if (!d2 && d1) {
    on.to(core_id::core1);
    ok = step_core(core_id::core1);
  } else {
    on.to(core_id::core1);
    pre_step_check(t.core(core_id::core1), false);
    on.to(core_id::core2);
    pre_step_check(t.core(core_id::core2), false);
    queue_both_images(cpuscr_go);
    on.to(core_id::core2);
    ok = wait_step_done();
    g_run_core.step_stop_seen = ok;
    const bool f1 = step_faulted(t.core(core_id::core1)), f2 = step_faulted(t.core(core_id::core2));
    ok = ok && !f1 && !f2;
  }
  return ok;
}
}  // namespace

bool step_all_cores() {
  if (!is_dual_core()) return step_core(core_id::core1);
  const bool ok = step_each_core();
  g_run_core.step_stop_flushes = iq().flushes;  // a reselection reads statuses only
  return ok;
}

bool wait_step_done() {
  for (int n = 0; n < 10; ++n)
    if (poll_core_stopped()) return true;
  delay_ms(1);
  return false;
}

bool wait_after_step() {
  if (std::exchange(g_run_core.step_stop_seen, false) && iq().flushes == g_run_core.step_stop_flushes &&
      iq().queue_count == 0)
    return true;
  return wait_step_done();
}

namespace {
// Nobody can press the key a run waits for (offscreen, a script runner): after the limit the run ends
// as if a key had been pressed, says so, and the program's exit code reports the cut-short run.
// waited_ms: host time waited so far (a window's timer, or the host's steady clock), because the simulated
// board's clock moves only with the wire and would let a script wait many times the limit.
bool unattended_limit_reached(uint64_t start_us, uint64_t waited_ms) {
  if (!platform::nobody_can_answer()) return false;
  const uint64_t limit_us = uint64_t(g_run_core.unattended_run_limit_ms) * 1000;
  if (platform::clock().now_us() - start_us < limit_us && waited_ms < g_run_core.unattended_run_limit_ms) return false;
  shell::status_end_line();  // a waiting line still open
  shell::status_writeln_and_stderr("Nobody can press a key here: the run is stopped after " +
                                   std::to_string(g_run_core.unattended_run_limit_ms / 1000) + " seconds.");
  shell::press_waiting_key(27);
  shell::fail_run();
  return true;
}

}  // namespace

run_wait::run_wait() : start_us_(platform::clock().now_us()), host_start_us_(platform::host_clock().now_us()) {}

bool run_wait::limit_reached() const {
  return unattended_limit_reached(start_us_, (platform::host_clock().now_us() - host_start_us_) / 1000);
}

void set_async_reset_seen(bool seen) { g_run_core.async_reset_seen = seen; }
void set_unattended_run_limit_ms(uint32_t ms) { g_run_core.unattended_run_limit_ms = ms; }

void read_unattended_run_limit() {
  const int32_t seconds = shell::read_ini_integer(shell::app_state.desktop_file_name, "SETTINGS", "UNATTENDED_RUN_LIMIT",
                                                  int32_t(g_run_core.unattended_run_limit_ms / 1000), false);
  if (seconds >= 1 && seconds <= 86400) {
    g_run_core.unattended_run_limit_ms = uint32_t(seconds) * 1000;
    return;
  }
  shell::status_writeln_and_stderr("UNATTENDED_RUN_LIMIT=" + std::to_string(seconds) +
                                   " is outside 1..86400 seconds: the limit stays " +
                                   std::to_string(g_run_core.unattended_run_limit_ms / 1000) + " seconds.");
}

bool wait_stop_or_key(const std::function<bool()>& between) {
  const run_wait wait;
  bool stopped;
  for (;;) {
    stopped = poll_core_stopped();
    const bool ended = shell::key_pressed() || wait.limit_reached();
    if (!ended && between && between()) continue;
    if (stopped || ended) break;
  }
  // A core that stopped by itself meanwhile needs no halt, and its stop keeps its cause.
  if (!stopped && shell::key_pressed() && !(stopped = poll_core_stopped())) halt_core();
  return stopped;
}

bool wait_core_stop() {
  const run_wait wait;
  while (!shell::key_pressed()) {
    if (poll_core_stopped()) return true;
    if (wait.limit_reached()) break;
  }
  return poll_core_stopped();
}

platform::service<serial_terminal_service> serial_terminal("ppc::serial_terminal", "the serial terminal service");

void wait_core_stop_signal() { serial_terminal().wait_with_terminal(); }

bool poll_stop_for_terminal(uint64_t start_us, uint64_t waited_ms) {
  return poll_core_stopped() || unattended_limit_reached(start_us, waited_ms);
}

bool run_and_time(core_id id) {
  while (shell::key_pressed()) shell::read_key();
  resume_core(id);
  g_run_core.run_start_time = shell::read_us_clock32();
  const run_wait wait;
  bool stopped = false;
  while (!shell::key_pressed())
    if ((stopped = poll_core_stopped()) || wait.limit_reached()) break;
  g_run_core.run_end_time = shell::read_us_clock32();
  return stopped || poll_core_stopped();
}

}  // namespace zdb::ppc
