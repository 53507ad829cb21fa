#include "ppc/run_commands.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/connection_dialog.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/read_cache.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/log_commands.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "shell/udp_channel.h"
#include "platform/version.h"

namespace zdb::ppc {

using code = shell::command_code;

namespace {

bool g_end_at_once = false;  // the handler skips the dispatcher's epilogue

constexpr const char* step_aborted = "Step command aborted by user.";
constexpr const char* stepfor_aborted = "Stepfor command aborted by user.";
constexpr int source_step_limit = 750;      // instructions of one source step on the current core
constexpr int source_step_limit_all = 250;  // on both cores

using shell::command_line;
using number = shell::param_number;
uint32_t masked(uint32_t a) { return a & shell::console_state.address_mask; }

run_params run_args(const command_line& line) {
  const number p2 = line.number(2), p3 = line.number(3);
  return {p2.ok, masked(p2.value), p3.ok, masked(p3.value)};
}

core_context_record& core() { return target().current_core(); }
uint32_t pc() { return target().target_pc; }

// The ALL forms (GOALL, STEPALL, ...) act on both cores.
bool all_rule(const command_line& line) { return line.word(1).find("ALL") != std::string::npos; }

// A key that ended a loop is read and reported. With a wait, a loop that nobody can stop by a key
// ends once the unattended run limit has passed, as if a key had been pressed.
bool key_check(const char* message, const run_wait* wait = nullptr) {
  if (!shell::key_pressed() && !(wait && wait->limit_reached())) return false;
  shell::read_key_code();
  shell::status_writeln(message);
  return true;
}

void refresh_r() {
  // One cache span over the whole refresh after a stop, so that a range two windows show is read once
  // (each line keeps the core that read it: windows of both cores share the span).
  const read_cache_scope span{true};
  const read_ahead_scope ahead;
  shell::refresh_cpu_and_stack();
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_memory_variables();
}

// The option "Show all assembly states while executing a source level step".
bool show_assembly_states() { return links::connection_settings().show_hstep_assembly_details; }

void refresh_s() {
  if (show_assembly_states()) {
    shell::refresh_cpu_and_stack();
    shell::window_refresh().set_window_redraw();
    shell::refresh_unheld_code_windows();
  } else {
    shell::refresh_cpu_window_pc();
  }
}

bool pc_on_source_line() {
  source_line_ref where;
  return run_services().srcmap_lookup_address(pc(), where);
}

// Source-level commands need the current core's debug information.
bool no_debug_info() {
  if (run_services().debug_info_loaded()) return false;
  shell::command_error("Error: No debug information loaded. Use the HLOAD or LOAD command.");
  return true;
}

// Both cores never show each step; the current core does when asked.
void all_rule_source_step(bool all, bool show_each) {
  if (all)
    source_step_cores(source_step_limit_all, false);
  else source_step(source_step_limit, show_each);
}

// One step of the current core (of both with ALL), waited for. False when it failed: its instruction
// raised an exception and was not executed (already said), or the core did not come back to debug
// mode (error 2), where another step would only be sent to a core that is not there.
bool step_and_wait(bool all) {
  const bool stepped = all ? step_all_cores() : step_core(target().target_core);
  const bool back = wait_after_step();
  if (!back) shell::show_error(2);
  return stepped || (back && !run_core().step_faulted);
}

// False when the step failed (step_and_wait).
bool one_step(bool all) {
  const bool stepped = step_and_wait(all);
  invalidate_read_cache();
  return stepped;
}

void after_register_write() {
  shell::refresh_code_memory_variables();
  shell::refresh_cpu_and_stack();
}

// A tool button is off while its command runs and on again however the command ends.
class button_off {
 public:
  explicit button_off(const char* name) : name_(name) { set(false); }
  ~button_off() {
    try {
      set(true);
    } catch (...) {
    }
  }
  button_off(const button_off&) = delete;
  button_off& operator=(const button_off&) = delete;

 private:
  void set(bool on) {
    shell::main_window_ui().set_control_enabled(name_, on);
  }
  const char* name_;
};

// --- handlers

void go_handler(const command_line& line) {
  const button_off off("go_button");
  if (all_rule(line))
    go_all_cores(run_args(line));
  else
    go_command(run_args(line));
  refresh_r();
}

void step_handler(const command_line& line) {
  const button_off off("step_button");
  const number n = line.number(2);
  const run_wait wait;
  for (uint32_t count = n.ok ? n.value : 1; count > 0; --count) {
    const bool stepped = one_step(all_rule(line));
    refresh_r();
    if (!stepped || key_check(step_aborted, &wait)) break;
  }
}

void steptil_handler(const command_line& line) {
  const number to = line.number(2);
  if (!to.ok) return shell::show_error(1);
  const uint32_t target_address = masked(to.value);
  const run_wait wait;
  while (pc() != target_address) {
    const bool stepped = step_and_wait(false);
    invalidate_read_cache();
    refresh_r();
    if (!stepped || key_check(step_aborted, &wait)) break;
  }
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_windows();
}

// STEPFOR [n]: steps until a breakpoint or a key, at most n steps when a count is given.
void stepfor_handler(const command_line& line) {
  if (line.count() > 1 && !line.number(2).ok) return shell::show_error(1);
  const button_off off("stepfor_button");
  const run_wait wait;
  for (uint64_t left = line.number(2).ok ? line.number(2).value : UINT64_MAX; left > 0; --left) {
    const bool stepped = one_step(all_rule(line));
    refresh_r();
    if (!stepped) break;
    if (find_breakpoint(pc())) {
      shell::status_writeln("Preset breakpoint reached.");
      break;
    }
    if (key_check(stepfor_aborted, &wait)) break;
  }
}

// --- source-level run and step

void hgo_handler(const command_line& line) {
  if (no_debug_info()) return;
  {
    const button_off off("hGO_button");
    if (all_rule(line))
      go_all_cores(run_args(line));
    else
      go_command(run_args(line));
    all_rule_source_step(all_rule(line), false);
  }
  shell::window_refresh().set_window_redraw();
  invalidate_read_cache();
  refresh_r();
}

// HSTEP n: n instruction steps, then on to the next source line.
void hstep_handler(const command_line& line) {
  if (no_debug_info() || !source_lines_known(all_rule(line))) return;
  {
    const button_off off("Hstep_button");
    const number n = line.number(2);
    const run_wait wait;
    bool failed = false;
    for (uint32_t count = n.ok ? n.value : 1; count > 0; --count) {
      failed = !one_step(all_rule(line));
      if (failed || key_check(step_aborted, &wait)) break;
      refresh_s();
    }
    // An instruction that raised an exception would only raise it again; a core that did not come
    // back takes no more steps.
    if (!failed) all_rule_source_step(all_rule(line), show_assembly_states());
  }
  shell::window_refresh().set_window_redraw();
  refresh_r();
  invalidate_read_cache();
}

// Steps until a breakpoint or a key, showing every source line it passes.
void hstepfor_handler(const command_line& line) {
  if (no_debug_info() || !source_lines_known(all_rule(line))) return;
  {
    const button_off off("HStepfor_button");
    const run_wait wait;
    bool faulted = false;
    for (;;) {
      faulted = !one_step(all_rule(line));
      if (faulted) break;
      refresh_s();
      if (find_breakpoint(pc())) {
        shell::status_writeln("Preset breakpoint reached.");
        break;
      }
      if (pc_on_source_line()) {
        shell::window_refresh().set_window_redraw();
        invalidate_read_cache();
        shell::refresh_cpu_and_stack();
        shell::refresh_code_memory_variables();
      }
      if (key_check(stepfor_aborted, &wait)) break;
    }
    if (!faulted) all_rule_source_step(all_rule(line), show_assembly_states());
  }
  shell::refresh_cpu_and_stack();
  invalidate_read_cache();
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_memory_variables();
}

// SS n: instruction steps until n of them have landed on a source line.
void ss_handler(const command_line& line) {
  if (!run_services().debug_info_loaded()) return shell::show_error(61);
  // Steps that can land on no source line would never end.
  if (!source_lines_known(all_rule(line))) return;
  const number n = line.number(2);
  const run_wait wait;
  for (uint32_t count = n.ok ? n.value : 1; count > 0;) {
    if (!step_and_wait(all_rule(line))) break;
    if (pc_on_source_line()) {
      --count;
      shell::refresh_cpu_and_stack();
      shell::window_refresh().set_window_redraw();
      shell::refresh_code_memory_variables();
    }
    if (key_check("Source Step command aborted by user.", &wait)) break;
  }
  shell::refresh_cpu_and_stack();
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_memory_variables();
}

void reset_handler(const command_line& line) {
  const button_off off("Reset_button");
  reset_connect().reset_cause = 0;
  const uint16_t base = uint16_t(links::port_link().port_base);
  links::write_port_register(base, 0xFC);
  links::write_port_register(uint16_t(base + 2), 4);
  shell::window_refresh().set_window_redraw();
  invalidate_read_cache();
  reset_and_connect();
  reset_connect().reset_cause = 0;
  show_reset_cause("Last RESET caused by ");
  shell::refresh_cpu_and_stack();
  shell::refresh_all_windows();
}

void lpt_handler(const command_line& line) {
  const shell::command_code named = line.code();
  const int n = named == code::lpt4 ? 4 : named == code::lpt5 ? 5 : shell::code_offset(named, code::lpt1) + 1;
  if (n < 1 || n > 3 || !links::open_direct_lpt(n)) {
    shell::command_error("LPT" + std::to_string(n) + " does not exist, try again");
    return;
  }
  reset_connect().target_connected = true;
  shell::window_refresh().set_window_redraw();
  reset_and_connect();
}

// The code a BR or NOBR name stands for: every function of that name with code of its own (static
// functions of one name in several files) and every copy of them inlined into other functions, or the
// one address the name converted to.
std::vector<uint32_t> named_addresses(const command_line& line, const number& a) {
  std::vector<uint32_t> all = shell::symbol_resolver().function_entries(line.word(2));
  for (uint32_t& x : all) x = masked(x);
  if (all.size() < 2 || std::find(all.begin(), all.end(), masked(a.value)) == all.end()) return {masked(a.value)};
  return all;
}

void nobr_handler(const command_line& line) {
  if (line.count() > 1) {
    const number a = line.number(2);
    bool cleared = false;
    if (a.ok)
      for (uint32_t x : named_addresses(line, a))
        if (find_breakpoint(x)) {
          breakpoint_command(x, true, 1, false);
          cleared = true;
        }
    if (!cleared) shell::command_error("No such breakpoint at location \"" + line.word(2) + "\".");
    return;
  }
  breakpoints().breakpoint_count = 0;
  shell::refresh_code_windows();
  list_breakpoints();
}

void br_handler(const command_line& line) {
  const number a = line.number(2), count = line.number(3);
  if (!a.ok) return breakpoint_command(masked(a.value), a.ok, count.value, count.ok);
  const std::vector<uint32_t> at = named_addresses(line, a);
  std::vector<uint32_t> adding;
  for (uint32_t x : at)
    if (!find_breakpoint(x)) adding.push_back(x);
  // One name, several copies of its code: BR clears them all when each has a breakpoint.
  if (adding.empty()) {
    for (uint32_t x : at) breakpoint_command(x, true, count.value, count.ok);
    return;
  }
  // Otherwise it sets each that has none, all of them or none: a copy left out would let the program
  // pass through the name unseen.
  if (at.size() > 1 && breakpoints().breakpoint_count + adding.size() > size_t(max_breakpoints)) {
    shell::show_error(9);
    list_breakpoints();
    return;
  }
  for (size_t k = 0; k < adding.size(); ++k) {
    breakpoint_command(adding[k], true, count.value, count.ok);
    if (find_breakpoint(adding[k])) continue;
    for (size_t j = 0; j < k; ++j) remove_breakpoint(adding[j]);  // refused: the table stays as it was
    if (k > 0) shell::refresh_code_windows();
    return;
  }
}

void counter_handler(const command_line& line) {
  const number a = line.number(2);
  if (a.ok) return counter_point_command(masked(a.value));
  const auto& bp = breakpoints();
  if (bp.counter_point_count == 0) return shell::status_writeln("No counters exist.");
  shell::status_writeln("Existing counters are:");
  for (int i = 1; i <= bp.counter_point_count; ++i) {
    std::string item = run_services().find_address_symbol(bp.counters[size_t(i)].address) + " " +
                       std::to_string(bp.counters[size_t(i)].hits);
    if (item.size() < 19) item.resize(19, ' ');
    shell::status_write(item);
    if (i % 4 == 0) shell::status_end_line();
  }
  shell::status_end_line();
}

void pc_handler(const command_line& line) {
  const number v = line.number(2);
  if (v.value & 1) {
    shell::show_error(45);
    return;
  }
  target().target_pc = masked(v.value);
  write_pc(core());
  place_pc_on_core(core());
  shell::refresh_cpu_and_stack();
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_windows();
}

void register_handler(const command_line& line) {
  const shell::command_code named = line.code();
  const uint32_t v = line.value(2).value;
  auto& c = core();
  if (named == code::cr)
    write_cr(c, v);
  else if (named == code::msr)
    write_msr(c, v);
  else if (named == code::xer)
    write_spr(c, 1, v);
  else if (named == code::lr)
    write_spr(c, 8, v);
  else if (named == code::ctr)
    write_spr(c, 9, v);
  else if (shell::code_in(named, code::r0, code::r31))
    write_gpr(c, uint32_t(shell::code_offset(named, code::r0)), v);
  after_register_write();
}

void high_register_handler(const command_line& line) {
  const number v = line.value(2);
  if (!v.ok) return shell::show_error(1);
  const uint32_t n = uint32_t(shell::code_offset(line.code(), code::r0h));
  auto& c = core();
  write_gpr64(c, n, read_gpr(c, n), v.value);
  after_register_write();
}

void spr_handler(const command_line& line) {
  const number n = line.number(2), v = line.value(3);
  // An SPR number that did not convert touches nothing.
  if (!n.ok || n.value >= 1024) return shell::show_error(1);
  // A value that does not convert is no request to read: the user meant to write.
  if (line.count() >= 3 && !v.ok) return shell::command_error("SPR: the value " + line.word(3) + " is not a number.");
  auto& c = core();
  if (!v.ok) {
    const uint32_t value = read_spr(c, n.value);
    if (iq().access_error)
      shell::command_error("SPR" + std::to_string(n.value) + " : Bus Error occur during read.");
    else shell::status_writeln("SPR" + std::to_string(n.value) + "=$" + shell::hex_long(value));
  } else {
    write_spr(c, n.value, v.value);
    if (iq().access_error) shell::command_error("Bus Error occurred during write.");
  }
  shell::window_refresh().set_window_redraw();
  shell::refresh_all_windows();
}

// One unit of a fill, read back: a store to a bus-error hole fails, one to flash is taken and dropped.
// Null when the value is in place, else why not.
const char* fill_one(shell::command_code unit, uint32_t address, uint32_t value) {
  if (unit == code::fill_byte)
    core_write_byte(address, value);
  else if (unit == code::fill_word)
    core_write_word(address, value);
  else
    core_write_long(address, value);
  if (iq().access_error) return "bus error";
  const uint32_t back = unit == code::fill_byte   ? core_read_byte(address)
                        : unit == code::fill_word ? core_read_word(address)
                                                  : core_read_long(address);
  if (iq().access_error) return "bus error on the read back";
  return back == value ? nullptr : "it reads back differently";
}

void fill_handler(const command_line& line) {
  const shell::command_code unit = line.code();
  const number s = line.number(2), e = line.number(3), v = line.value(4);
  bool error = false;
  auto fail = [&](int n) {
    if (!error) shell::show_error(n);
    error = true;
  };
  if (!s.ok || !e.ok || !v.ok) fail(1);
  const uint64_t start = masked(s.value), end = masked(e.value);
  if (!error && start > end) fail(38); // compared unsigned, as every target address
  if (!error && unit != code::fill_byte && ((start | end) & 1)) fail(26);
  if (!error) {
    const uint64_t step = unit == code::fill_byte ? 1 : unit == code::fill_word ? 2 : 4;
    const uint32_t value = unit == code::fill_byte   ? v.value & 0xFF
                           : unit == code::fill_word ? v.value & 0xFFFF
                                                     : v.value;
    shell::status_write("Filling .");
    uint64_t a = start;
    const char* failure = nullptr;
    while (a <= end && !shell::key_pressed()) {
      failure = fill_one(unit, uint32_t(a), value);
      if (failure) break;
      a += step;
      if ((a & 0xFF) == 0) shell::status_write(".");
    }
    if (failure) {
      shell::status_writeln(" failed");
      shell::command_error("First address not written: $" + shell::hex_long(uint32_t(a)) + " (" + failure + ").");
    } else if (shell::key_pressed()) {
      shell::read_key_code();
      shell::status_writeln(" User aborted");
      shell::command_failed("Fill aborted by user.");
    } else {
      shell::status_writeln(" done");
    }
  }
  invalidate_read_cache();
  shell::window_refresh().set_window_redraw();
  shell::refresh_code_memory_variables();
}

void meminit_handler(const command_line& line) {
  const number s = line.number(2), e = line.number(3);
  if (!s.ok || !e.ok) return shell::show_error(1);
  const uint32_t start = s.value & ~3u;
  const uint32_t end = (e.value & ~3u) + 3;
  if (end < start) return shell::show_error(38);
  shell::status_writeln("Initializing RAM from $" + shell::hex_long(start) + " to $" + shell::hex_long(end) + ".");
  init_target_ram(start, end);
  invalidate_read_cache();
  shell::refresh_all_windows();
}

void execute_opcode_handler(const command_line& line) {
  const number v = line.value(2);
  if (!v.ok) return shell::show_error(1);
  core_access_now(v.value, 0, 0, false, false, 0);
  note_code_may_have_changed();  // the instruction may store into code or change its translation
  shell::status_writeln("Once Status Register Result = $" + shell::hex_word(iq().once_status));
  invalidate_read_cache();
  shell::refresh_all_windows();
}

void trace_handler(const command_line& line) {
  trace_until_key(run_args(line));
  refresh_r();
}

// QUIET [ON|OFF]: a running reset script puts its own quiet flag back when it ends.
void quiet_handler(const command_line& line) {
  const std::string p2 = shell::upcase_str(line.word(2));
  if (line.count() == 2 && p2 == "ON")
    shell::set_quiet(true);
  else if (line.count() == 2 && p2 == "OFF")
    shell::set_quiet(false);
  else
    shell::set_quiet(!shell::app_state.quiet);
  shell::refresh_all_windows();
}

void write_nexus_handler(const command_line& line) {
  const number reg = line.number(2), value = line.value(3);
  if (!reg.ok || !value.ok) {
    g_end_at_once = true;
    return shell::show_error(1);
  }
  memory_core_select();
  write_nexus_register(uint8_t(reg.value), value.value);
  memory_core_restore();
}

void read_nexus_handler(const command_line& line) {
  const number reg = line.number(2);
  if (!reg.ok) {
    g_end_at_once = true;
    return shell::show_error(1);
  }
  memory_core_select();
  const uint32_t v = read_nexus_register(uint8_t(reg.value));
  memory_core_restore();
  shell::status_writeln(shell::hex_long(v));
}

// Program options and the empty line: the default of the dispatcher.
void no_such_command(const command_line& line) {
  if (!line.word(1).empty()) shell::command_error("No such command.");
}

// Codes refused while a reset script runs (the run and step commands; GOTIL is allowed).
bool refused_in_script(shell::command_code named) {
  static constexpr shell::command_code codes[] = {code::go,       code::hgo,   code::step,     code::trace,
                                                  code::steptil,  code::hstep, code::gotilrom, code::stepfor,
                                                  code::hstepfor, code::goexit};
  return std::find(std::begin(codes), std::end(codes), named) != std::end(codes);
}

// The commands that run or step a core (GOEXIT is not among them: it leaves a core in reset to run
// when the reset ends).
bool runs_a_core(shell::command_code named) {
  static constexpr shell::command_code codes[] = {
      code::go,       code::hgo,     code::gotil,    code::step, code::trace, code::steptil,   code::hstep,
      code::gotilrom, code::stepfor, code::hstepfor, code::time, code::count, code::bgnd_time, code::ss};
  return std::find(std::begin(codes), std::end(codes), named) != std::end(codes);
}

// A core held in reset neither runs nor steps: the command is refused, with the core named. The ALL
// forms run whichever core is out of reset, so only both in reset refuses them.
bool refused_in_reset(bool all) {
  auto& t = target();
  auto in_reset = [&](core_id id) { return core_mode_from_status(t.core(id).once_status) == mode_reset; };
  const bool both = all && is_dual_core();
  if (!in_reset(t.target_core) || (both && !in_reset(t.target_core == core_id::core1 ? core_id::core2 : core_id::core1)))
    return false;
  std::string who;
  if (both) who = "Both cores are";
  else if (is_dual_core()) who = t.target_core == core_id::core2 ? "Z0 Core : The core is" : "Z1 Core : The core is";
  else who = "The core is";
  shell::status_writeln_and_stderr(who + " held in reset (" + core_mode_text(mode_reset) +
                                   "): nothing runs or steps until the reset ends.");
  return true;
}

}  // namespace

void run_in_dispatch_rules(const command_line& line, const std::function<void()>& handler) {
  g_end_at_once = false;
  const shell::command_code named = line.code();
  // PC, the special registers and R0..R31: the value word is the command's point.
  const bool register_code = shell::code_in(named, code::pc, code::r31);
  // PC takes an address; the other registers take values.
  const bool p2_failed = register_code && !(named == code::pc ? line.number(2) : line.value(2)).ok;
  if (!(p2_failed && register_code)) {
    if (reset_connect().reset_script_running && refused_in_script(named)) {
      shell::command_error("Command (" + line.word(1) + ") not supported in reset scriptfile");
    } else if (!(runs_a_core(named) && refused_in_reset(all_rule(line)))) {
      // A command is one operation: an earlier failure does not fail it, nor does its own fail the next.
      (void)run_operation(handler);
    }
  }
  if (g_end_at_once) return;
  if (p2_failed && register_code) shell::show_error(1);
  if (!target_running()) once_link_ok(true);
}

void end_command_at_once() { g_end_at_once = true; }

namespace {
// SYNCH [port] [SHOW]: the UDP remote channel, on port 30000 unless a decimal port is given.
void synch_handler(const command_line& line) {
  auto& window = shell::udp_channel_window();
  const number p = line.number(2, 10);
  // A port no socket can have is refused, and the open channel stays as it is.
  if (p.ok && (p.value < 1 || p.value > 65535))
    return shell::command_error("SYNCH: port " + line.word(2) +
                                " is out of range (1 to 65535); the channel is unchanged.");
  if (!window.runs_timers()) return;
  shell::open_udp_channel(p.ok ? uint16_t(p.value) : shell::default_synch_port);
  window.show_window(shell::upcase_str(line.word(3)) == "SHOW");
}

// The words that are only program options, SYSTEMDATA, and the empty line: "No such command." when typed.
bool option_word(shell::command_code named) {
  static constexpr shell::command_code codes[] = {
      code::systemdata, code::running,      code::io_delay_cnt,      code::reset_delay,
      code::pci_delay,  code::lptaddr,      code::falgorithm,        code::fbaseaddr,
      code::loadtoram,  code::loadtoflash,  code::loadgotilmain,     code::scriptfile,
      code::resetfile,  code::resetfileoff, code::sourcepath_option, code::empty_line};
  return std::find(std::begin(codes), std::end(codes), named) != std::end(codes);
}

void not_valid_for_this_device() { shell::command_error("Command not valid for this device."); }

std::string disassembled(uint32_t address) { return run_services().disassemble_line(address); }

void gotil_handler(const command_line& line) {
  go_until(run_args(line), true);
  refresh_r();
}

void gotilrom_handler(const command_line& line) {
  go_until_rom(run_args(line));
  refresh_r();
}

void watchdog_handler() {
  set_watchdog_mode(true);
  shell::refresh_code_memory_variables();
}

void time_handler(const command_line& line) {
  go_timed(run_args(line));
  refresh_r();
}

void count_handler(const command_line& line) {
  count_hits(run_args(line));
  refresh_r();
}

void bgnd_time_handler(const command_line& line) {
  shell::window_refresh().set_window_redraw();
  time_bgnd_intervals(run_args(line));
}

void ver_handler() { shell::status_writeln(std::string("SOFTWARE  ZDBPPCNEXUS Debugger ") + platform::version_text); }

void captureoff_handler(const command_line& line) {
  if (shell::gui_status.log_open()) shell::log_file_command(line);
}

void dump_trace_handler() { dump_trace(disassembled); }
void showtrace_handler() { show_trace_window(disassembled); }
}  // namespace

bool handle_target_command(const command_line& line, shell::command_pass pass) {
  const shell::command_code named = line.code();
  if (shell::code_in(named, code::r0, code::r31)) return shell::owns(pass, [&] { register_handler(line); });
  if (shell::code_in(named, code::r0h, code::r31h)) return shell::owns(pass, [&] { high_register_handler(line); });
  if (shell::code_in(named, code::fr0, code::fr31)) return shell::owns(pass, [&] { not_valid_for_this_device(); });
  if (option_word(named)) return shell::owns(pass, [&] { no_such_command(line); });
  switch (named) {
    case code::go: return shell::owns(pass, [&] { go_handler(line); });
    case code::hgo: return shell::owns(pass, [&] { hgo_handler(line); });
    case code::br: return shell::owns(pass, [&] { br_handler(line); });
    case code::gotil: return shell::owns(pass, [&] { gotil_handler(line); });
    case code::step: return shell::owns(pass, [&] { step_handler(line); });
    case code::fill_byte:
    case code::fill_word:
    case code::fill_long: return shell::owns(pass, [&] { fill_handler(line); });
    case code::trace: return shell::owns(pass, [&] { trace_handler(line); });
    case code::steptil: return shell::owns(pass, [&] { steptil_handler(line); });
    case code::reset: return shell::owns(pass, [&] { reset_handler(line); });
    case code::hstep: return shell::owns(pass, [&] { hstep_handler(line); });
    case code::lpt1:
    case code::lpt2:
    case code::lpt3:
    case code::lpt4:
    case code::lpt5: return shell::owns(pass, [&] { lpt_handler(line); });
    case code::gotilrom: return shell::owns(pass, [&] { gotilrom_handler(line); });
    case code::watchdog: return shell::owns(pass, [&] { watchdog_handler(); });
    case code::stepfor: return shell::owns(pass, [&] { stepfor_handler(line); });
    case code::hstepfor: return shell::owns(pass, [&] { hstepfor_handler(line); });
    case code::nobr: return shell::owns(pass, [&] { nobr_handler(line); });
    case code::time: return shell::owns(pass, [&] { time_handler(line); });
    case code::pc: return shell::owns(pass, [&] { pc_handler(line); });
    case code::cr:
    case code::msr:
    case code::xer:
    case code::lr:
    case code::ctr: return shell::owns(pass, [&] { register_handler(line); });
    case code::fpscr: return shell::owns(pass, [&] { not_valid_for_this_device(); });
    case code::count: return shell::owns(pass, [&] { count_handler(line); });
    case code::counter: return shell::owns(pass, [&] { counter_handler(line); });
    case code::spr: return shell::owns(pass, [&] { spr_handler(line); });
    case code::goexit: return shell::owns(pass, [&] { go_and_exit(run_args(line)); });
    case code::bgnd_time: return shell::owns(pass, [&] { bgnd_time_handler(line); });
    case code::quiet: return shell::owns(pass, [&] { quiet_handler(line); });
    case code::dump_trace: return shell::owns(pass, [&] { dump_trace_handler(); });
    case code::ss: return shell::owns(pass, [&] { ss_handler(line); });
    case code::ver: return shell::owns(pass, [&] { ver_handler(); });
    case code::capture: return shell::owns(pass, [&] { shell::log_file_command(line); });
    case code::captureoff: return shell::owns(pass, [&] { captureoff_handler(line); });
    case code::showtrace: return shell::owns(pass, [&] { showtrace_handler(); });
    case code::test1:
    case code::test2:
    case code::test3: return true;  // TEST1 to TEST3: nothing but the epilogue
    case code::execute_opcode: return shell::owns(pass, [&] { execute_opcode_handler(line); });
    case code::meminit_long: return shell::owns(pass, [&] { meminit_handler(line); });
    case code::synch: return shell::owns(pass, [&] { synch_handler(line); });
    case code::writenexusreg: return shell::owns(pass, [&] { write_nexus_handler(line); });
    case code::readnexusreg: return shell::owns(pass, [&] { read_nexus_handler(line); });
    default: return false;
  }
}

}  // namespace zdb::ppc
