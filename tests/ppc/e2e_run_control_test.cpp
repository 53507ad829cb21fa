// Run control against the simulated board: runs to hardware and software breakpoints with pass
// counts, traps, steps, GOTIL, TRACE, GOTILROM, COUNT, a key that aborts, resumes after a disturbed
// pipeline, and code left byte-identical after every run.
#include "platform/dialogs.h"
#include "ppc/breakpoints.h"
#include "ppc/program_options.h"
#include "ppc/read_cache.h"
#include "ppc/reset_connect.h"
#include "ppc/run_commands.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "tests/ppc/sim_target.h"
#include "commands/dispatchers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zdb;
using namespace zdb::ppc;
using code = zdb::shell::command_code;

namespace {

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t kLi3_0 = 0x38600000, kAddi3 = 0x38630001, kTrap = 0x7FE00008;

class E2ERunControl : public ::testing::Test {
protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_breakpoint_state();
    reset_run_state();
    reset_run_core_state();
    reset_trace_state();
    trace_buffer_alloc();
    clear_output();
  }
  void TearDown() override {
    shell::console_state.key_waiting = false;
    reset_breakpoint_state();
    reset_run_state();
    t.close();
  }
  void clear_output() { testing_fakes::capture_output(); }
  std::vector<std::string> out() { return testing_fakes::output_lines(); }
  bool said(const std::string& text) {
    for (const auto& l : out())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void put(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      ASSERT_TRUE(t.board->load_bytes(at, be, 4));
      at += 4;
    }
  }
  // li r3,0 ; loop: addi r3,r3,1 (x3) ; b loop
  void counting_loop() { put(kSram, {kLi3_0, kAddi3, kAddi3, kAddi3, 0x4BFFFFF4}); }
  void set_pc(uint32_t a) {
    target().target_pc = a;
    write_pc(target().current_core());
  }
  uint32_t pc() { return target().target_pc; }
  uint32_t r3() { return t.board->core(0).cpu.gpr[3]; }
  static run_params go_from(uint32_t start) { return run_params{true, start, false, 0}; }

  testing_fakes::SimTarget t;
};

TEST_F(E2ERunControl, GoStopsAtHardwareAndSoftwareBreakpointsWithPassCounts) {
  counting_loop();
  const auto code = t.peek(kSram, 0x20);
  enable_hardware_breakpoints();
  ASSERT_TRUE(add_breakpoint(kSram + 0x8, 1)); // hardware (IAC1)
  go_command(go_from(kSram));
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_EQ(r3(), 1u);
  EXPECT_TRUE(said("Preset breakpoint encountered."));
  EXPECT_FALSE(target_running());

  // Entries 5 on are software breakpoints; a count of 3 stops on the third pass.
  reset_breakpoint_state();
  enable_hardware_breakpoints();
  for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(add_breakpoint(kSram + 0x100 + 4 * k, 1));
  ASSERT_TRUE(add_breakpoint(kSram + 0xC, 3));
  ASSERT_TRUE(is_software_breakpoint(kSram + 0xC));
  clear_output();
  go_command(run_params{});
  EXPECT_EQ(pc(), kSram + 0xC);
  EXPECT_EQ(r3(), 8u); // passes at r3 = 2, 5 and 8
  EXPECT_EQ(breakpoints().table[size_t(breakpoints().found_breakpoint_index)].count, 3);
  EXPECT_EQ(t.peek(kSram, 0x20), code);
}

TEST_F(E2ERunControl, SoftwareBreakpointIsShownAtItsOwnAddressAndCodeStaysIntact) {
  counting_loop();
  const auto code = t.peek(kSram, 0x20);
  ASSERT_TRUE(add_breakpoint(kSram + 0xC, 2)); // hardware breakpoints off: software
  go_command(go_from(kSram));
  EXPECT_EQ(pc(), kSram + 0xC);
  EXPECT_EQ(r3(), 5u);
  EXPECT_EQ(t.peek(kSram, 0x20), code);
  // GO from the breakpoint steps over it first and stops there on the next passes.
  clear_output();
  go_command(run_params{});
  EXPECT_EQ(pc(), kSram + 0xC);
  EXPECT_EQ(r3(), 11u);
  EXPECT_EQ(t.peek(kSram, 0x20), code);
}

TEST_F(E2ERunControl, TemporaryBreakpointAndBadAddresses) {
  counting_loop();
  go_command(run_params{true, kSram, true, kSram + 0x8});
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_EQ(breakpoints().breakpoint_count, 0); // the temporary one is gone
  clear_output();
  go_command(run_params{true, kSram + 2, true, kSram + 0x8});
  EXPECT_TRUE(said("Attempt to set breakpoint on odd address."));
  EXPECT_EQ(breakpoints().breakpoint_count, 0);
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_FALSE(target_running());
}

TEST_F(E2ERunControl, TrapStopsAtTheTrapWithItsDebugEvent) {
  put(kSram, {kLi3_0, kAddi3, kTrap, kAddi3});
  go_command(go_from(kSram));
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_EQ(r3(), 1u);
  EXPECT_TRUE(said("A trap taken debug event occured.(DBSR=$01000000)"));
  EXPECT_EQ(t.board->core(0).once.dbcr0, 0x81000000u);
}

TEST_F(E2ERunControl, KeyAbortsARunAndTheCoreIsHalted) {
  counting_loop();
  shell::console_state.key_waiting = true;
  shell::console_state.last_key = 'x';
  go_command(go_from(kSram));
  EXPECT_TRUE(said("Aborted by user."));
  EXPECT_FALSE(shell::console_state.key_waiting);
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
  EXPECT_FALSE(target_running());
}

// Offscreen or from a script nobody can press the key a run waits for: a run that never stops ends.
TEST_F(E2ERunControl, UnattendedRunThatNeverStopsEndsAfterItsLimit) {
  ASSERT_TRUE(platform::nobody_can_answer());
  counting_loop();
  run_core().unattended_run_limit_ms = 5;
  shell::app_state.exit_code = 0;
  go_command(go_from(kSram));
  EXPECT_TRUE(said("Nobody can press a key here: the run is stopped after 0 seconds."));
  EXPECT_EQ(shell::app_state.exit_code, 1);
  shell::app_state.exit_code = 0;
  EXPECT_TRUE(said("Aborted by user."));
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
  EXPECT_FALSE(target_running());
}

// GOTIL whose address is never reached: the run stops at a trap, and nothing says the location was reached.
TEST_F(E2ERunControl, GotilStoppedElsewhereIsNoPresetBreakpoint) {
  for (const bool hardware : {true, false}) {
    SCOPED_TRACE(hardware);
    reset_breakpoint_state();
    if (hardware) enable_hardware_breakpoints();
    put(kSram, {kLi3_0, kAddi3, kTrap});
    const auto code = t.peek(kSram, 0x40);
    set_pc(kSram);
    clear_output();
    go_until(run_params{true, kSram + 0x20, false, 0}, true);
    EXPECT_EQ(pc(), kSram + 0x8);
    EXPECT_TRUE(said("A trap taken debug event occured.(DBSR=$01000000)"));
    EXPECT_FALSE(said("Preset breakpoint encountered."));
    EXPECT_EQ(t.peek(kSram, 0x40), code);
  }
}

TEST_F(E2ERunControl, StepsGotilTraceAndGotilrom) {
  counting_loop();
  set_pc(kSram);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(step_core(core_id::core1));
  EXPECT_EQ(pc(), kSram + 0xC);
  EXPECT_EQ(r3(), 2u);

  go_until(run_params{true, kSram + 0x8, false, 0}, true);
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_TRUE(said("Preset breakpoint encountered."));
  EXPECT_EQ(t.peek(kSram, 4), (std::vector<uint8_t>{0x38, 0x60, 0, 0}));
  clear_output();
  go_until(run_params{true, kSram + 3, false, 0}, true);
  EXPECT_TRUE(said("Attempt to set breakpoint on odd address."));

  clear_output();
  trace_until_key(run_params{false, 0, true, kSram + 0x4});
  EXPECT_EQ(pc(), kSram + 0x4);
  EXPECT_EQ(trace().trace_write_index, 4); // 8, C, 10, then the final 4
  EXPECT_TRUE(said("Press F7 to view trace buffer."));

  clear_output();
  go_until_rom(run_params{true, kSram + 0x4, false, 0}); // at the value: one step first, then round
  EXPECT_EQ(pc(), kSram + 0x4);
  EXPECT_EQ(out().back(), "4 steps were executed.");
  clear_output();
  go_until_rom(run_params{});
  EXPECT_EQ(out().back(), "0 steps were executed.");
}

TEST_F(E2ERunControl, CountCountsPassesAndLeavesItsEndBreakpoint) {
  counting_loop();
  const auto code = t.peek(kSram, 0x20);
  ASSERT_TRUE(add_counter_point(kSram + 0x4));
  count_hits(run_params{true, kSram, true, kSram + 0x10});
  EXPECT_EQ(pc(), kSram + 0x10);
  EXPECT_EQ(breakpoints().counters[1].hits, 1u);
  EXPECT_EQ(breakpoints().breakpoint_count, 1);
  clear_output();
  // From the end breakpoint: stepped over it, the core stands at the counter with the instruction
  // already fetched, so this pass is not counted (the hits start again at 0).
  count_hits(run_params{});
  EXPECT_EQ(breakpoints().counters[1].hits, 0u);
  EXPECT_EQ(r3(), 6u);
  EXPECT_EQ(pc(), kSram + 0x10);
  EXPECT_EQ(t.peek(kSram, 0x20), code);
}

// After a debug entry that reports a PC offset or leaves CTL status bits, the next run goes on at the
// instruction where the core really stopped.
TEST_F(E2ERunControl, ResumeAfterDisturbedPipelineContinuesAtTheRightInstruction) {
  counting_loop();
  for (unsigned ofs = 1; ofs <= 5; ++ofs) {
    SCOPED_TRACE(ofs);
    set_pc(kSram + 4);
    t.board->core(0).cpu.gpr[3] = 0;
    for (int k = 0; k < 3; ++k) {
      t.board->core(0).fault_pcofst = ofs;
      t.board->core(0).fault_ctl_bits = 0xF0;
      ASSERT_TRUE(step_core(core_id::core1));
    }
    EXPECT_EQ(r3(), 3u);
  }
}

TEST_F(E2ERunControl, ResetAndConnectHaltsWithTheResetScriptWarning) {
  reset_reset_connect_state();
  clear_output();
  t.board->pin_log_enabled = true;
  reset_and_connect();
  EXPECT_TRUE(said("WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!"));
  EXPECT_FALSE(said("Can not enter background mode"));
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
  EXPECT_TRUE(breakpoints().hardware_breakpoints_on);
  EXPECT_EQ(pc(), 0xFFFFFFFCu); // no boot header: as the reset left it
  EXPECT_TRUE(once_link_ok(true));
}

// In VLE code the board stops 2 bytes past the 16-bit opcode; the PC shown is the breakpoint's own.
TEST_F(E2ERunControl, VleSoftwareBreakpointIsShownAtItsAddress) {
  for (sim::TlbEntry& e : t.board->core(0).tlb)
    if (e.valid() && e.holds(kSram)) e.mas2 |= sim::TlbEntry::kMas2Vle;
  // se_li r3,1 ; se_addi r3,1 ; se_addi r3,1 ; se_b . (loop)
  const uint8_t code[] = {0x48, 0x13, 0x20, 0x03, 0x20, 0x03, 0xE8, 0x00};
  ASSERT_TRUE(t.board->load_bytes(kSram, code, sizeof code));
  const auto before = t.peek(kSram, 8);
  ASSERT_TRUE(add_breakpoint(kSram + 4, 1));
  go_command(go_from(kSram));
  EXPECT_EQ(pc(), kSram + 4);
  EXPECT_EQ(r3(), 2u);
  EXPECT_TRUE(said("Preset breakpoint encountered."));
  EXPECT_EQ(t.peek(kSram, 8), before);
  // Stepping on from there executes the instruction that was under the opcode.
  remove_breakpoint(kSram + 4);
  ASSERT_TRUE(step_core(core_id::core1));
  EXPECT_EQ(r3(), 3u);
  EXPECT_EQ(pc(), kSram + 6);
}

// The dispatcher's rules: run commands are refused while a reset script runs (GOTIL is not), and a
// register command whose value did not convert runs nothing and shows error 1.
TEST_F(E2ERunControl, DispatcherRefusesRunsInResetScriptsAndUnconvertedRegisterValues) {
  counting_loop();
  set_pc(kSram);
  auto run = [](shell::command_code code, const char* word, const char* p2) {
    commands::dispatch_target_command(shell::command_line(code, {word, p2}, ""));
  };
  reset_connect().reset_script_running = true;
  run(code::go, "GO", "40000000");
  EXPECT_EQ(out().back(), "Command (GO) not supported in reset scriptfile");
  EXPECT_EQ(pc(), kSram);
  run(code::gotil, "GOTIL", "4000000C");
  EXPECT_EQ(pc(), kSram + 0xC);
  reset_connect().reset_script_running = false;
  const uint32_t r5 = t.board->core(0).cpu.gpr[5];
  clear_output();
  run(shell::code_at(code::r0, 5), "R5", "zz");
  EXPECT_EQ(out(), std::vector<std::string>{"Unrecognizable or improper parameter value."});
  EXPECT_EQ(t.board->core(0).cpu.gpr[5], r5);
  run(shell::code_at(code::r0, 5), "R5", "1234");
  EXPECT_EQ(t.board->core(0).cpu.gpr[5], 0x1234u);
}

// A step the core never comes back from (here: no clock reaches the chip) ends the stepping commands at
// once, said once, instead of sending the next steps to a core that is not in debug mode.
TEST_F(E2ERunControl, AStepTheCoreNeverReturnsFromEndsTheSteps) {
  counting_loop();
  struct row {
    shell::command_code code;
    const char* word;
    const char* p2;
  } rows[] = {{code::step, "step", "5"}, {code::steptil, "steptil", "40000010"}, {code::stepfor, "stepfor", "5"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    set_pc(kSram);
    clear_output();
    t.board->faults.link_dead = true;
    commands::dispatch_target_command(shell::command_line(r.code, {r.word, r.p2}, ""));
    t.board->faults.link_dead = false;
    const auto lines = out();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Unable to go into background mode.")), 1)
        << ::testing::PrintToString(lines);
  }
}

// Every command ends with one read of the JTAG ID (the link check), none while the target runs;
// commands of later windows and program options answer instead of doing nothing.
TEST_F(E2ERunControl, OneLinkCheckPerCommandAndNoSilentCodes) {
  counting_loop();
  set_pc(kSram);
  auto run = [](shell::command_code code, const char* word, const char* p2 = "") {
    std::vector<std::string> words{word};
    if (*p2) words.push_back(p2);
    commands::dispatch_target_command(shell::command_line(code, words, ""));
  };
  struct row {
    shell::command_code code;
    const char* word;
    const char* p2;
    const char* says;  // the last line written, "" for no check
  } rows[] = {
      {code::spr, "spr", "8", "SPR8=$00000000"},
      {shell::code_at(code::r0, 5), "r5", "1234", ""},
      {code::step, "step", "2", ""},
      {code::dump_trace, "dump_trace", "", "Dump of trace buffer."},
      {code::quiet, "quiet", "on", ""},
      {code::quiet, "quiet", "off", ""},
      {code::test1, "test1", "", ""},
      {code::showtrace, "showtrace", "", "Command not available in this build."},  // no window in this test
      {code::running, "running", "", "No such command."},
      {code::scriptfile, "-scriptfile", "", "No such command."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    clear_output();
    const uint64_t before = t.board->counters.once_id_reads;
    run(r.code, r.word, r.p2);
    EXPECT_EQ(t.board->counters.once_id_reads - before, 1u);
    if (*r.says) {
      ASSERT_FALSE(out().empty());
      EXPECT_EQ(out().back(), r.says);
    }
  }
  EXPECT_EQ(t.board->core(0).cpu.gpr[5], 0x1234u);
  EXPECT_EQ(pc(), kSram + 8);
  EXPECT_FALSE(shell::app_state.quiet);
  run(code::quiet, "quiet");  // no ON/OFF: toggles
  EXPECT_TRUE(shell::app_state.quiet);
  run(code::quiet, "quiet");
  EXPECT_FALSE(shell::app_state.quiet);
  // While the target runs the link is left alone.
  run_state().target_running = true;
  const uint64_t before = t.board->counters.once_id_reads;
  run(code::test1, "test1");
  EXPECT_EQ(t.board->counters.once_id_reads, before);
  run_state().target_running = false;
  // A bad READNEXUSREG ends at once: error 1 and no link check.
  clear_output();
  run(code::readnexusreg, "readnexusreg", "zz");
  EXPECT_EQ(out(), std::vector<std::string>{"Unrecognizable or improper parameter value."});
  EXPECT_EQ(t.board->counters.once_id_reads, before);
}

// At shutdown the core is left running its program, with the request dropped and FDB kept.
TEST_F(E2ERunControl, ShutdownLeavesTheCoreRunning) {
  counting_loop();
  set_pc(kSram);
  start_core();
  const auto& core = t.board->core(0);
  EXPECT_EQ(core.mode, sim::CoreMode::Running);
  EXPECT_EQ(core.once.ocr, 0x1802u);
  EXPECT_EQ(core.once.dbcr0, 0x80000000u);
  t.board->advance(100000);
  EXPECT_EQ(core.mode, sim::CoreMode::Running);
  EXPECT_GT(core.cpu.gpr[3], 100u);
}

// The chip keeps itself in reset 250 ms after the line is released: halt_core pulses data bit 5 once,
// then again with 100 ms waits while the reset input stays active (board time: the waits move the board).
TEST_F(E2ERunControl, ResetStretchGivesHaltCoresPulseCount) {
  t.board->config().reset_extension_ns = 250000000;
  t.board->pin_log_enabled = true;
  ASSERT_TRUE(reset_and_halt(true));
  int pulses = 0;
  bool high = true;
  for (const auto& e : t.board->pin_log) {
    if (e.reg != 0) continue;
    const bool bit5 = e.value & 0x20;
    if (high && !bit5) ++pulses;
    high = bit5;
  }
  EXPECT_EQ(pulses, 3); // at 20 ms, 140 ms and 260 ms after the release
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
  EXPECT_EQ(breakpoints().dbcr0_base, 0u);
}

TEST_F(E2ERunControl, AsynchronousResetIsReportedWithItsCause) {
  // A core that is merely halted is no reset: the status poll must not report one at every tick.
  check_async_reset();
  EXPECT_FALSE(run_core().async_reset_seen);
  t.board->async_reset(0x08000000); // watchdog
  check_async_reset();
  EXPECT_TRUE(said("Warning - An Asynchonous Reset Has Occured."));
  EXPECT_TRUE(run_core().async_reset_seen);
  clear_output();
  show_reset_cause("Last RESET caused by ");
  EXPECT_EQ(out(), std::vector<std::string>{"Last RESET caused by watchdog timer or debug reset."});
}

// GOALL on the dual-core device starts both cores in one update; each stops at its own trap.
TEST(E2ERunControlDual, GoAllRunsBothCoresToTheirTraps) {
  testing_fakes::SimTarget t;
  t.connect("mpc5516");
  reset_breakpoint_state();
  reset_run_state();
  testing_fakes::capture_output();
  const uint8_t core1[] = {0x38, 0x60, 0, 1, 0x7F, 0xE0, 0, 8};    // li r3,1 ; tw 31,0,0
  const uint8_t core2[] = {0x48, 0x23, 0x7F, 0xE0, 0, 8, 0, 0};    // se_li r3,2 ; tw 31,0,0 (VLE)
  ASSERT_TRUE(t.board->load_bytes(kSram, core1, sizeof core1));
  ASSERT_TRUE(t.board->load_bytes(kSram + 0x100, core2, sizeof core2));
  select_target_core(core_id::core2);
  target().target_pc = kSram + 0x100;
  select_target_core(core_id::core1);
  target().target_pc = kSram;
  go_all_cores(run_params{});
  for (unsigned c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(t.board->core(c).mode, sim::CoreMode::Debug);
    EXPECT_EQ(t.board->core(c).cpu.gpr[3], c + 1);
  }
  // The stop PCs as each core's context saved them (debug-mode accesses move the core's own PC since).
  EXPECT_EQ(target().core(core_id::core1).pc, kSram + 4);
  EXPECT_EQ(target().core(core_id::core2).pc, kSram + 0x102);
  const auto lines = testing_fakes::output_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Z1 Core : A trap taken debug event occured.(DBSR=$01000000)"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Z0 Core : A trap taken debug event occured.(DBSR=$01000000)"), 1);
  EXPECT_FALSE(target_running());
  t.close();
}

} // namespace
