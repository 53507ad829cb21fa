#include "ppc/run_control.h"

#include <functional>
#include <string>
#include <vector>

#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_regs.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::ppc {

const char* const no_source_lines =
    "No source step: no address is on a source line (no line information loaded).";
const char* const breakpoint_reached = "Preset breakpoint reached.";

namespace {

uint32_t pc() { return target().target_pc; }
void set_pc(uint32_t value) {
  target().target_pc = value;
  write_pc(target().current_core());
}

// A breakpoint stands where the current core stands: one set at the address, or the one whose word it
// stopped on there by another address of the same memory (a TLB alias).
bool on_breakpoint(uint32_t at) {
  if (is_breakpoint(at)) return true;
  const auto& r = run_state();
  return r.alias_stop && r.alias_core == core_number(target().target_core) && r.alias_pc == at &&
         find_breakpoint(r.alias_of);
}

// A waiting key, read whole (an extended key is two reads).
void consume_key() {
  if (shell::read_key() == 0) shell::read_key();
}

// A waiting key (or the unattended limit) ends the run. A core that had already stopped by itself keeps
// that stop's cause; halting it does not move it.
void key_abort() {
  consume_key();
  shell::show_error(12);
  if (!halt_core()) shell::show_error(2);
}

void stopped() { run_state().target_running = false; }

// The rest of a light save, before the debugger does anything else with the stopped core.
void take_scratch() { take_scratch_registers(current_context()); }

// The unattended limit of a whole run loop, whose single waits each end quickly (passes counted,
// breakpoints stepped over): once it has passed a key is waiting, and the loop ends as for a key.
bool loop_limit(const run_wait& wait) { return shell::key_pressed() || wait.limit_reached(); }

// The temporary breakpoint of GO, TIME and COUNT; removed on every way out unless kept.
class temporary_breakpoint {
public:
  explicit temporary_breakpoint(bool keep) : keep_(keep) {}
  ~temporary_breakpoint() {
    if (!added_ || keep_) return;
    // Left while its word is still in the code (the program is ending): the way out puts it back.
    if (find_breakpoint(address_) && breakpoints().table[size_t(breakpoints().found_breakpoint_index)].inserted) return;
    remove_breakpoint(address_);
  }
  // False when the command must end (an error was shown).
  bool place(const run_params& p) {
    if (!p.has_p3) return true;
    if (p.p3 & 3) {
      shell::show_error(3);
      return false;
    }
    if (find_breakpoint(p.p3)) return true;
    if (is_counter_point(p.p3)) {
      shell::show_error(35);
      return false;
    }
    // A stop address that cannot be set (the table is full, the address unwritable) refuses the run:
    // running past it is what the user asked not to happen.
    added_ = add_breakpoint(p.p3, 1);
    address_ = p.p3;
    return added_;
  }

private:
  bool keep_;
  bool added_ = false;
  uint32_t address_ = 0;
};

// A step that raised an exception was already reported; one that never stopped is error 2.
void step_failed() {
  if (!run_core().step_faulted) shell::show_error(2);
}

// The second half of a breakpoint or counter word, where the current core runs VLE code: a run from
// there would stop at once on the word's second half, so the core steps off it first.
bool under_breakpoint_word(uint32_t at) {
  if (!current_context().vle || (at & 2) == 0) return false;
  auto& bp = breakpoints();
  if (is_software_breakpoint(at - 2)) return !bp.table[size_t(bp.found_breakpoint_index)].half;
  return find_counter_point(at - 2) && !bp.counters[size_t(bp.found_counter_index)].half;
}

// Steps 2..6 of the run skeleton; false when the command ends without running.
enum class start_result { run, no_run, ended };
start_result start_run(const run_params& p, const char* waiting) {
  if (p.has_p2) {
    if (p.p2 & 3) {
      shell::show_error(3);
      return start_result::ended;
    }
    set_pc(p.p2);
  }
  const core_id core = target().target_core;
  run_state().opcode_stop = false;
  set_running_state(true);
  // A 16-bit instruction under a word leaves the core on the word's second half: one step more, unless a
  // breakpoint of its own stands there.
  auto must_step = [](int k) {
    return k == 0 ? on_breakpoint(pc()) || under_breakpoint_word(pc())
                  : !on_breakpoint(pc()) && under_breakpoint_word(pc());
  };
  for (int k = 0; k < 2 && must_step(k); ++k)
    if (!step_core(core)) {
      stopped();
      step_failed();
      return start_result::ended;
    }
  if (on_breakpoint(pc())) return start_result::no_run;
  // Before the breakpoints go in: they are set for a core that will run, not for one standing still.
  if (core == core_id::core1) hold_untouched_core2();
  insert_breakpoints();
  shell::status_write(waiting);
  return start_result::run;
}

// The breakpoint or counter opcode in the target that the current core, standing at `at`, has just
// executed: the code it stopped on (4 bytes back in Book E code, 2 in VLE code) when an inserted opcode of
// ours lies in that memory, by whatever address it was set (a TLB alias of the same memory). A Book E word
// entered 2 bytes on by a VLE core (it was set as Book E code) stops it at its second half: `opcode_at` is
// then the word's own address. False when none.
bool opcode_behind(uint32_t at, uint32_t& address, uint32_t& opcode_at, word_hit& hit) {
  const auto& c = current_context();
  const uint32_t stood = at - (c.vle ? 2 : 4);
  // An opcode at the address itself goes before the second half of a word 2 bytes back.
  for (const bool second_half : {false, true})
    if (find_word_hit(core_number(c.id), c.vle, stood, second_half, hit)) {
      address = stood;
      opcode_at = second_half ? stood - 2 : stood;
      if (second_half) hit = word_hit{};
      return true;
    }
  return false;
}

// A stop of the core's own with no debug event and no opcode of ours behind it: when the code just behind
// the PC is the breakpoint opcode (erased RAM, a jump into data), the core executed it. Said, with the
// PC left where the core stands.
void say_stray_opcode() {
  const auto& c = current_context();
  const uint32_t at = pc() - (c.vle ? 2 : 4);
  const uint32_t code = c.vle ? core_read_word(at) : read_long_raw(at);
  if (iq().access_error || code != breakpoint_opcode) return;
  std::string prefix;
  if (is_dual_core()) prefix = c.id == core_id::core2 ? "Z0 Core : " : "Z1 Core : ";
  shell::status_end_line();
  shell::status_writeln_and_stderr(prefix + "The run stopped at " + shell::hex_long(pc()) + ": the core executed " +
                                   (c.vle ? "the half-word 0000" : "the word 00000000") + " at " +
                                   shell::hex_long(at) +
                                   ", which no breakpoint of the debugger put there (erased memory, or a jump "
                                   "into data?).");
}

// A VLE core that entered a word 2 bytes on: it stands on the word's second half, not at a breakpoint.
void say_second_half(uint32_t stood, uint32_t word_at) {
  std::string prefix;
  if (is_dual_core()) prefix = current_context().id == core_id::core2 ? "Z0 Core : " : "Z1 Core : ";
  shell::status_end_line();
  shell::status_writeln_and_stderr(prefix + "The run stopped at " + shell::hex_long(stood) +
                                   " on the second half of the breakpoint word at " + shell::hex_long(word_at) +
                                   ", set as Book E code where this core runs VLE code.");
}

// A stop the core made: in debug mode with its context saved, and not by the debugger's halt request,
// which sets no DBSR bit either.
bool own_stop(const core_context_record& c) { return c.context_saved && !c.halted_by_debugger; }

// Records why the current core stopped. The breakpoint opcode stops the core past itself and sets no
// DBSR bit, so only a stop the core made by itself, with no debug event and no checkstop, and with an
// inserted opcode just behind the PC, is one. A key's halt, a trap, an IAC or a checkstop next to an
// opcode leave the PC where the core stands. After a key's halt: the halt judged each core.
void note_stop() {
  const auto& c = current_context();
  auto& r = run_state();
  // A core's release from reset reports a hard reset with its next stop; that is not why it stopped.
  const bool no_event = own_stop(c) && !c.checkstopped && (c.stop_dbsr & ~dbsr_mrr) == 0;
  uint32_t opcode_at = 0;
  word_hit hit;
  r.opcode_stop = no_event && opcode_behind(pc(), r.opcode_address, opcode_at, hit);
  r.opcode_breakpoint = r.opcode_stop ? hit.breakpoint : 0;
  r.opcode_counter = r.opcode_stop ? hit.counter : 0;
  if (no_event && !r.opcode_stop) {
    take_scratch();
    say_stray_opcode();
  }
  if (r.opcode_stop && opcode_at != r.opcode_address) say_second_half(r.opcode_address, opcode_at);
}

// A stop on a breakpoint opcode: the core stands at the opcode's address (the instruction under it not
// yet executed), so that is the PC shown and the one it resumes at.
void settle_opcode_stop() {
  auto& r = run_state();
  if (!r.opcode_stop) return;
  r.opcode_stop = false;
  set_pc(r.opcode_address);
  // A word reached by another address of its memory: the core stands on that breakpoint all the same.
  const auto& bp = breakpoints();
  const int i = r.opcode_breakpoint;
  r.alias_stop = i > 0 && bp.table[size_t(i)].address != r.opcode_address;
  if (!r.alias_stop) return;
  r.alias_core = core_number(target().target_core);
  r.alias_pc = r.opcode_address;
  r.alias_of = bp.table[size_t(i)].address;
}

bool hardware_breakpoint_stop() {
  constexpr uint32_t dbsr_iac_all = 0x00F00000;
  return (current_context().stop_dbsr & dbsr_iac_all) && is_hardware_breakpoint(pc());
}

// The other core of the dual-core device, running during the run, may have stopped on a breakpoint word
// of its own (the memory is shared): it too stands at the word's address.
void settle_other_core() {
  if (!is_dual_core()) return;
  auto& s = run_services();
  const uint8_t user = s.selected_core();
  const uint8_t other = user == 1 ? 2 : 1;
  const auto& c = target().core(core_id(other));
  if (!breakpoints().core_was_running[other] || !c.context_saved || core_mode_from_status(c.stop_status) != mode_debug)
    return;
  // The run's own core keeps the verdict on its stop, still to be settled.
  auto& r = run_state();
  const bool user_opcode_stop = r.opcode_stop;
  const uint32_t user_opcode_address = r.opcode_address;
  const int user_breakpoint = r.opcode_breakpoint, user_counter = r.opcode_counter;
  s.set_current_core(other);
  note_stop();
  settle_opcode_stop();
  // Its own stop on one of its breakpoints is said as the run's core says it.
  if (own_stop(current_context()) && on_breakpoint(pc()))
    shell::status_writeln(std::string(other == 2 ? "Z0 Core : " : "Z1 Core : ") + shell::error_table[4]);
  s.set_current_core(user);
  r.opcode_stop = user_opcode_stop;
  r.opcode_address = user_opcode_address;
  r.opcode_breakpoint = user_breakpoint;
  r.opcode_counter = user_counter;
}

// Whether the other core runs during this run, from its status read just before the run core starts
// (after the hold): one not in debug mode runs, or will once its firmware releases it from reset.
void note_other_core_running() {
  if (!is_dual_core()) return;
  const int other = target().target_core == core_id::core1 ? 2 : 1;
  const auto& c = target().core(other == 2 ? core_id::core2 : core_id::core1);
  breakpoints().core_was_running[other] = core_mode_from_status(c.once_status) != mode_debug;
}

// Every run that ends with both cores stopped ends here, while its words are still in the code.
void finish_run() {
  stopped();
  settle_other_core();
  remove_breakpoints();
  remove_counter_points();
  settle_opcode_stop();
  if (on_breakpoint(pc())) shell::show_error(4);
}

// The next start runs the instruction under the breakpoint or counter opcode at `address` from the
// core's instruction register, which a start runs as written and never fetches again: the opcode stays
// in the code for the next pass, and no step, no word put back and put in again, costs the wire.
void resume_past_opcode(uint32_t address, uint32_t saved, bool half) {
  auto& r = run_state();
  r.opcode_stop = false;
  auto& c = current_context();
  uint32_t insn = saved;
  if (half) {
    // A 32-bit VLE instruction keeps its second half in memory; a 16-bit one ignores the low half.
    take_scratch();
    iq().access_error = false;
    const uint32_t low = core_read_word(address + 2);
    if (!iq().access_error) insn |= low & 0xFFFF;
  }
  c.pc = c.saved_pc = target().target_pc = address;
  c.ir = insn;
  c.vle = half;
  c.ctl = half ? c.ctl | ctl_vle : c.ctl & ~ctl_vle;
}

// A VLE core on a word: the instruction under it may be 16 bits long, and the word's second half
// would stop the core again at once. The word goes out while the core steps off it.
bool step_off_word(uint32_t stood, const code_place& word, uint32_t saved) {
  run_state().opcode_stop = false;
  take_scratch();
  set_pc(stood);
  put_code_at(word, saved, false);
  const core_id core = target().target_core;
  bool ok = step_core(core);
  if (ok && pc() == stood + 2 && !on_breakpoint(pc())) ok = step_core(core);
  put_code_at(word, breakpoint_opcode, false);
  return ok;
}

bool on_source_line(uint32_t address) {
  source_line_ref where;
  return run_services().srcmap_lookup_address(address, where);
}

}  // namespace

void end_run_for_exit() {
  auto& bp = breakpoints();
  bool in_code = bp.breakpoints_inserted;
  for (const auto& e : bp.table) in_code = in_code || e.inserted;
  for (const auto& c : bp.counters) in_code = in_code || c.inserted;
  take_scratch();
  if (!in_code) return;
  // The core must not run over a word while it changes under it.
  if (!halt_core())
    shell::status_writeln_to_the_end("The target did not stop; its breakpoint words are put back anyway.");
  stopped();
  const std::vector<uint32_t> failed = restore_breakpoint_words();
  for (uint32_t a : failed)
    shell::status_writeln_to_the_end("Could not restore the instruction under the breakpoint at $" +
                                     shell::hex_long(a) + ".");
  if (!failed.empty()) shell::fail_run();
}

void set_running_state(bool running) {
  run_state().target_running = running;
  shell::refresh_all_windows();
}

bool breakpoint_hit() {
  // Only a breakpoint's own stop is a pass: a trap, a checkstop or a stop of unknown cause ends the run
  // with the PC where the core stands.
  const auto& r = run_state();
  if (!r.opcode_stop && !hardware_breakpoint_stop()) {
    take_scratch();
    return true;
  }
  const int index =
      r.opcode_stop ? r.opcode_breakpoint : (find_breakpoint(pc()) ? breakpoints().found_breakpoint_index : 0);
  if (index == 0 || count_down_entry(index)) {
    take_scratch();
    settle_opcode_stop();
    return true;
  }
  // A pass. An IAC stop left the instruction at the breakpoint in the core's instruction register, and
  // the instruction a start runs first is not compared with the IACs: the next start runs it and goes
  // on. An opcode stop runs the instruction the opcode covers the same way, at the address the core
  // runs it by. A breakpoint right behind stops the run as any other reached one.
  if (r.opcode_stop) {
    const auto e = breakpoints().table[size_t(index)];
    if (!e.half && current_context().vle) {
      if (step_off_word(r.opcode_address, place_of(e), e.saved_instruction)) return false;
      step_failed();
      return true;
    }
    resume_past_opcode(r.opcode_address, e.saved_instruction, e.half);
  }
  return false;
}

void go_command(const run_params& p) {
  temporary_breakpoint temp(false);
  if (!temp.place(p)) return;
  const bool serial = run_state().serial_mode;
  const start_result s = start_run(p, serial ? "Waiting for F1, breakpoint or hardware signal ... "
                                             : "Waiting for keystroke or breakpoint ...");
  if (s == start_result::ended) return;
  if (s == start_result::run) {
    shell::status_end_line();
    const core_id core = target().target_core;
    const run_wait wait;
    for (bool stop = false; !stop;) {
      resume_core(core);
      if (serial) {
        wait_core_stop_signal();
      } else {
        const light_stop_capture light;
        wait_core_stop();
      }
      if (loop_limit(wait)) {
        take_scratch();
        key_abort();
        note_stop();
        break;
      }
      note_stop();
      stop = breakpoint_hit();
    }
  }
  finish_run();
}

void go_all_cores(const run_params& p) {
  if (!is_dual_core()) return go_command(p);
  auto& s = run_services();
  const uint8_t user = s.selected_core();
  auto& t = target();
  const bool d1 = core_mode_from_status(t.core(core_id::core1).once_status) == 2;
  const bool d2 = core_mode_from_status(t.core(core_id::core2).once_status) == 2;
  if (!d2 || !d1) {
    s.set_current_core(!d2 ? 1 : 2);
    go_command(p);
    s.set_current_core(user);
    return;
  }
  s.set_current_core(2);
  s.set_current_core(1);
  s.set_current_core(user);
  set_running_state(true);
  auto at_breakpoint = [&] {
    return is_breakpoint(t.core(core_id::core1).saved_pc) || is_breakpoint(t.core(core_id::core2).saved_pc) ||
           on_breakpoint(pc());
  };
  if (at_breakpoint()) {
    const bool stepped = step_all_cores();
    if (!wait_after_step()) {
      stopped();
      shell::show_error(2);
      return;
    }
    // A step that raised an exception was said; its core still stands where it was.
    if (!stepped && run_core().step_faulted) return stopped();
  }
  if (at_breakpoint()) {
    stopped();
    return;
  }
  shell::status_writeln("Waiting for keystroke or breakpoint ...");
  insert_breakpoints();
  resume_both_cores();
  wait_core_stop();
  if (shell::key_pressed()) key_abort();
  stopped();
  for (uint8_t k : {uint8_t(1), uint8_t(2)}) {
    s.set_current_core(k);
    note_stop();  // while the words are in
    settle_opcode_stop();
  }
  remove_breakpoints();
  s.set_current_core(user);
}

void go_timed(const run_params& p) {
  {
    temporary_breakpoint temp(false);
    if (!temp.place(p)) return;
    const start_result s = start_run(p, "Waiting for keystroke or breakpoint ...");
    if (s == start_result::ended) return;
    if (s == start_result::run) {
      run_and_time(target().target_core);
      stopped();
      shell::status_end_line();
      if (shell::key_pressed()) key_abort();
      note_stop();
    }
    finish_run();
  }
  shell::status_writeln("Total time > " +
                        shell::elapsed_ms_text(run_core().run_start_time, run_core().run_end_time) + " mSec.");
}

void time_bgnd_intervals(const run_params& p) {
  shell::status_writeln("Recording time between BGND instructions, Press any key to stop.");
  set_running_state(true);
  const uint32_t max = p.has_p2 && p.p2 <= 500 ? p.p2 : 500;
  struct sample { uint32_t start, stop, pc; };
  std::vector<sample> runs;
  const core_id core = target().target_core;
  if (is_dual_core()) {
    // The other core as the first start leaves it, read fresh: the hold changes it.
    if (core == core_id::core1) hold_untouched_core2();
    read_both_core_statuses();
    note_other_core_running();
  }
  const run_wait wait;
  while (runs.size() < max && !loop_limit(wait)) {
    run_and_time(core);
    runs.push_back({run_core().run_start_time, run_core().run_end_time, pc()});
  }
  stopped();
  if (shell::key_pressed()) key_abort();
  settle_other_core();
  shell::status_writeln("First and last times may not be accurate!");
  for (const auto& r : runs)
    shell::status_writeln("PC=" + shell::hex_long(r.pc) + " DELTA_TIME=" + shell::elapsed_ms_text(r.start, r.stop) +
                          " mSec.");
  shell::refresh_cpu_and_stack();
  shell::refresh_code_memory_variables();
}

namespace {
// During COUNT the other core of the dual-core device runs through its own counter points too: each of
// its stops on one is counted and it runs on at once, as under a COUNT of its own. Any other stop of it
// waits for the end of the run. True when it runs on.
bool pass_other_cores_counter() {
  auto& t = target();
  const uint8_t other = core_number(t.target_core) == 1 ? 2 : 1;
  const auto& oc = t.core(core_id(other));
  if (!breakpoints().core_was_running[other] || !own_stop(oc) || oc.checkstopped || (oc.stop_dbsr & ~dbsr_mrr) != 0)
    return false;
  auto& s = run_services();
  const uint8_t user = s.selected_core();
  auto& r = run_state();
  const run_state_record keep = r;
  s.set_current_core(other);
  uint32_t stood = 0, opcode_at = 0;
  word_hit hit;
  bool runs = false;
  if (opcode_behind(pc(), stood, opcode_at, hit) && hit.counter) {
    auto& c = breakpoints().counters[size_t(hit.counter)];
    ++c.hits;
    runs = true;
    if (c.half || !current_context().vle)
      resume_past_opcode(stood, c.saved_instruction, c.half);
    else
      runs = step_off_word(stood, place_of(c), c.saved_instruction);
    if (runs) resume_core(t.target_core);
  }
  s.set_current_core(user);
  r = keep;
  return runs;
}
}  // namespace

void count_hits(const run_params& p) {
  auto& bp = breakpoints();
  if (bp.counter_point_count == 0) {
    shell::status_writeln("No counters exist.");
    return;
  }
  temporary_breakpoint temp(true);
  if (!temp.place(p)) return;
  for (int i = 1; i <= bp.counter_point_count; ++i) bp.counters[size_t(i)].hits = 0;
  const start_result s = start_run(p, "Waiting for keystroke or breakpoint ...");
  if (s == start_result::ended) return;
  bool run = s == start_result::run;
  // A counter point at the PC is where the program stands, not a pass: stepped over first, as a
  // breakpoint there is (the core fetches the instruction at its PC again once a word is put there).
  const core_id core = target().target_core;
  if (run && find_counter_point(pc()) && !step_core(core)) {
    step_failed();
    run = false;
  }
  if (run) {
    insert_counter_points();
    const run_wait wait;
    for (bool stop = false; !stop;) {
      resume_core(core);
      {
        const light_stop_capture light;
        if (is_dual_core())
          wait_stop_or_key(pass_other_cores_counter);
        else
          wait_stop_or_key();
      }
      if (loop_limit(wait)) {
        take_scratch();
        key_abort();
        note_stop();
        break;
      }
      note_stop();
      if (run_state().opcode_stop && run_state().opcode_counter) {
        auto& c = bp.counters[size_t(run_state().opcode_counter)];
        ++c.hits;
        const uint32_t stood = run_state().opcode_address;
        if (c.half || !current_context().vle) {
          resume_past_opcode(stood, c.saved_instruction, c.half);
        } else if (!step_off_word(stood, place_of(c), c.saved_instruction)) {
          step_failed();
          break;
        }
        continue;
      }
      stop = breakpoint_hit();
    }
  }
  shell::status_end_line();
  finish_run();
  shell::refresh_cpu_and_stack();
  shell::refresh_code_memory_variables();
}

void go_and_exit(const run_params& p) {
  if (p.has_p2) {
    if (p.p2 & 1) return shell::show_error(3);
    set_pc(p.p2);
  }
  resume_core(target().target_core);
  shell::exit_application();
}

void go_until(const run_params& p, bool verbose) {
  if (!p.has_p2) return shell::show_error(1);
  run_state().gotil_address = p.p2;
  const uint32_t to = p.p2;
  if (to & 1) return shell::show_error(3);
  const core_id core = target().target_core;
  set_running_state(true);
  if (pc() == to && !step_core(core)) {
    step_failed();
    return stopped();
  }
  const bool hardware = breakpoints().hardware_breakpoints_on;
  uint32_t saved = 0;
  const bool half = !hardware && decide_form("GOTIL", to, is_dual_core() ? core_number(target().target_core) : 0);
  // A VLE core that stands on the word's second half (a 16-bit instruction under it) steps off it too.
  if (!hardware && !half && current_context().vle && pc() == to + 2 && !step_core(core)) {
    step_failed();
    return stopped();
  }
  if (hardware) {
    set_hardware_breakpoint(to, 1, 1);
  } else if (!plant_opcode(to, half, saved)) {
    shell::show_error(11);
    return stopped();
  }
  resume_core(core);
  note_other_core_running();
  if (verbose) shell::status_write("Waiting for keystroke or gotil location reached ...");
  wait_stop_or_key();
  if (verbose) shell::status_end_line();
  stopped();
  // Only the location's own stop is the location reached: IAC1 there, or the word's stop just past it
  // (2 bytes past in VLE code). A VLE core that entered a word 2 bytes on stands on its second half. A
  // trap, a checkstop or a key's halt elsewhere (or right behind it) leaves the PC where the core stands.
  const auto& c = current_context();
  const bool by_itself = own_stop(c);
  constexpr uint32_t dbsr_iac1 = 0x00800000;
  const bool word_stop = !hardware && by_itself && !c.checkstopped && c.stop_dbsr == 0;
  const uint32_t past = pc() - to;
  const bool at_word = word_stop && (c.vle ? past == 2 : !half && past == 4);
  const bool second_half = word_stop && c.vle && !half && past == 4;
  if (shell::key_pressed()) {
    key_abort();
  } else if (second_half) {
    say_second_half(to + 2, to);
  } else if (!at_word && by_itself && !c.checkstopped && c.stop_dbsr == 0) {
    say_stray_opcode();
  } else if (hardware) {
    if (verbose && by_itself && (c.stop_dbsr & dbsr_iac1) && pc() == to) shell::show_error(4);
  } else if (at_word && verbose) {
    shell::show_error(4);
  }
  if (second_half) set_pc(to + 2);
  if (at_word) set_pc(to);
  settle_other_core();
  if (hardware) clear_hardware_breakpoint(1);
  else put_code(to, saved, half);
}

void trace_until_key(const run_params& p) {
  uint32_t end = 1;
  if (p.has_p3) {
    if (p.p3 & 3) return shell::show_error(3);
    end = p.p3;
  }
  run_state().gotil_address = end;
  if (p.has_p2) {
    if (p.p2 & 3) return shell::show_error(3);
    set_pc(p.p2);
  }
  set_running_state(true);
  shell::status_write("Tracing until keystroke or breakpoint ... ");
  const core_id core = target().target_core;
  bool failed = false;
  if (pc() == end || on_breakpoint(pc())) {
    trace_record_pc(pc());
    failed = !step_core(core);
  }
  const run_wait wait;
  while (!failed && pc() != end && !on_breakpoint(pc()) && !loop_limit(wait)) {
    trace_record_pc(pc());
    failed = !step_core(core);
  }
  if (failed) {
    shell::status_end_line();
    step_failed();
  } else {
    trace_record_pc(pc());
    shell::status_end_line();
    if (shell::key_pressed()) {
      consume_key();
      shell::show_error(12);
    } else {
      shell::show_error(4);
    }
  }
  stopped();
  shell::status_writeln("Press F7 to view trace buffer.");
}

void go_until_rom(const run_params& p) {
  if (!p.has_p2) {
    shell::status_writeln("0 steps were executed.");
    return;
  }
  const uint32_t value = p.p2;
  set_running_state(true);
  shell::status_write("Waiting for keystroke or gotilrom value ... ");
  uint64_t n = 0;
  const core_id core = target().target_core;
  auto step = [&] {
    if (!step_core(core)) {
      stopped();
      shell::status_end_line();
      step_failed();
      return false;
    }
    ++n;
    return true;
  };
  if (pc() == value && !step()) return;
  const run_wait wait;
  while (pc() != value && !on_breakpoint(pc())) {
    if (loop_limit(wait)) {
      consume_key();
      shell::status_end_line();
      shell::command_error("GOTILROM command aborted by user.");
      break;
    }
    if (!step()) return;
  }
  stopped();
  shell::status_end_line();
  shell::status_writeln(std::to_string(n) + " steps were executed.");
}

bool source_lines_known(bool both_cores) {
  auto& s = run_services();
  bool lines = false;
  if (both_cores && is_dual_core()) {
    const uint8_t user = s.selected_core();
    for (uint8_t k : {uint8_t(2), uint8_t(1)}) {
      s.set_current_core(k);
      lines = lines || s.any_source_line();
    }
    s.set_current_core(user);
  } else {
    lines = s.any_source_line();
  }
  if (!lines) shell::status_writeln(no_source_lines);
  return lines;
}

void source_step(int max_steps, bool show_each) {
  if (!source_lines_known(false) || on_breakpoint(pc()) || on_source_line(pc())) return;
  shell::clear_key_waiting();
  const core_id core = target().target_core;
  for (bool stop = false; !stop;) {
    if (!step_core(core)) return step_failed();
    if (on_breakpoint(pc())) {
      shell::status_writeln(breakpoint_reached);
      stop = true;
    }
    if (on_source_line(pc())) stop = true;
    --max_steps;
    if (show_each) {
      shell::refresh_cpu_and_stack();
      shell::window_refresh().set_window_redraw();
      shell::refresh_unheld_code_windows();
    } else {
      shell::refresh_cpu_window_pc();
    }
    if (max_steps <= 0 || shell::key_pressed()) stop = true;
  }
}

void source_step_cores(int max_steps, bool show_each) {
  if (!is_dual_core()) return source_step(max_steps, show_each);
  auto& s = run_services();
  auto& t = target();
  const uint8_t user = s.selected_core();
  const bool d1 = core_mode_from_status(t.core(core_id::core1).once_status) == 2;
  const bool d2 = core_mode_from_status(t.core(core_id::core2).once_status) == 2;
  if (d1 != d2) {
    s.set_current_core(d1 ? 1 : 2);
    source_step(max_steps, show_each);
    s.set_current_core(user);
    return;
  }
  auto core_done = [&](uint8_t k, bool& at_bp) {
    s.set_current_core(k);
    at_bp = on_breakpoint(pc());
    return at_bp || on_source_line(pc());
  };
  if (!source_lines_known(true)) return;
  bool bp = false;
  if (core_done(2, bp) || core_done(1, bp)) return s.set_current_core(user);
  shell::clear_key_waiting();
  for (bool stop = false; !stop;) {
    if (!step_all_cores()) {
      step_failed();
      break;
    }
    bool bp2 = false, bp1 = false;
    const bool done2 = core_done(2, bp2), done1 = core_done(1, bp1);
    if (bp1 || bp2) shell::status_writeln(breakpoint_reached);
    stop = done1 || done2;
    --max_steps;
    if (!show_each) shell::refresh_cpu_window_pc();
    if (max_steps <= 0 || shell::key_pressed()) stop = true;
  }
  s.set_current_core(user);
}

}  // namespace zdb::ppc
