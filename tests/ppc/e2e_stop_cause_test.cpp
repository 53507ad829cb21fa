// Which stops are breakpoint stops, decided by what stopped the core (its debug status, a halt the
// debugger asked for, a checkstop), never by the address alone: the PC shown is where the core stands.
// Also the run loops that end at the unattended limit, and a stop address that cannot be set.
#include "platform/dialogs.h"
#include "ppc/breakpoints.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/hr_timer.h"
#include "tests/ppc/sim_target.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zdb;
using namespace zdb::ppc;

namespace {

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t kLi3_0 = 0x38600000, kAddi3 = 0x38630001, kAddi3_8 = 0x38630008, kTrap = 0x7FE00008,
                   kSkipOne = 0x48000008 /* b .+8 */, kSelf = 0x48000000 /* b . */;

class E2EStopCause : public ::testing::Test {
 protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_breakpoint_state();
    reset_run_state();
    reset_run_core_state();
    reset_trace_state();
    trace_buffer_alloc();
    testing_fakes::capture_output();
  }
  void TearDown() override {
    shell::console_state.key_waiting = false;
    shell::app_state.exit_code = 0;
    reset_breakpoint_state();
    reset_run_state();
    reset_run_core_state();
    t.close();
  }
  bool said(const std::string& text) {
    for (const auto& l : testing_fakes::output_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void put(std::initializer_list<uint32_t> words) {
    uint32_t at = kSram;
    for (uint32_t w : words) {
      const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      ASSERT_TRUE(t.board->load_bytes(at, be, 4));
      at += 4;
    }
  }
  void set_pc(uint32_t a) {
    target().target_pc = a;
    write_pc(target().current_core());
  }
  // Four hardware breakpoints nobody reaches: the next one is a software breakpoint.
  void fill_hardware_slots() {
    for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(add_breakpoint(kSram + 0x200 + 4 * k, 1));
  }
  uint32_t pc() { return target().target_pc; }
  uint32_t r3() { return t.board->core(0).cpu.gpr[3]; }
  void go() { go_command(run_params{}); }

  testing_fakes::SimTarget t;
};

// A core that stops right behind a breakpoint word it never executed (the word's instruction is jumped
// over) stopped for its own reason: a trap, the halt at the unattended limit, a checkstop. The PC shown is
// where it stands, nothing counts a pass, and the instruction under the word is never executed.
TEST_F(E2EStopCause, AStopBehindAWordThatNeverRanStaysWhereTheCoreStands) {
  ASSERT_TRUE(platform::nobody_can_answer());
  struct row {
    const char* name;
    uint32_t second, behind;  // the instruction at +4 and the one right behind the word (+0x10)
    uint32_t r3;
  } rows[] = {
      {"trap", kAddi3, kTrap, 1},
      {"halt at the limit", kAddi3, kSelf, 1},
      {"checkstop", 0x3CA04001 /* lis 5,0x4001: a hole */, 0x80850000 /* lwz 4,0(5) */, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_breakpoint_state();
    run_core().unattended_run_limit_ms = 5;
    // 0 li 3,0 ; 4 second ; 8 b .+8 ; C addi 3,3,8 (the word, never run) ; 10 behind
    put({kLi3_0, r.second, kSkipOne, kAddi3_8, r.behind});
    const auto code = t.peek(kSram, 0x20);
    ASSERT_TRUE(add_breakpoint(kSram + 0xC, 2));
    set_pc(kSram);
    testing_fakes::capture_output();
    go();
    EXPECT_EQ(pc(), kSram + 0x10);
    EXPECT_EQ(r3(), r.r3);
    EXPECT_FALSE(said("Preset breakpoint encountered."));
    EXPECT_EQ(breakpoints().table[1].count, 2);
    EXPECT_EQ(t.peek(kSram, 0x20), code);
    EXPECT_FALSE(target_running());
    shell::console_state.key_waiting = false;
  }
}

// GO from a breakpoint whose next instruction holds another one: the step reaches it and the core
// stands there (no run, error 4); the GO after it runs on. Software/software and software/hardware pairs.
TEST_F(E2EStopCause, GoFromABreakpointOntoTheNextOneMovesOn) {
  for (const bool hardware_second : {false, true}) {
    SCOPED_TRACE(hardware_second);
    reset_breakpoint_state();
    put({kLi3_0, kAddi3, kAddi3, kAddi3, kAddi3, kTrap});
    if (hardware_second) {
      enable_hardware_breakpoints();
      ASSERT_TRUE(add_breakpoint(kSram + 0x8, 1));  // IAC1
      fill_hardware_slots();
      ASSERT_TRUE(add_breakpoint(kSram + 0x4, 1));  // entry 5: software
      ASSERT_TRUE(is_software_breakpoint(kSram + 0x4));
      ASSERT_TRUE(is_hardware_breakpoint(kSram + 0x8));
    } else {
      ASSERT_TRUE(add_breakpoint(kSram + 0x4, 1));
      ASSERT_TRUE(add_breakpoint(kSram + 0x8, 1));
    }
    set_pc(kSram);
    struct stop {
      uint32_t pc, r3;
      bool preset;
    } stops[] = {{kSram + 0x4, 0, true}, {kSram + 0x8, 1, true}, {kSram + 0x14, 4, false}};
    for (const stop& s : stops) {
      testing_fakes::capture_output();
      go();
      EXPECT_EQ(pc(), s.pc);
      EXPECT_EQ(r3(), s.r3);
      EXPECT_EQ(said("Preset breakpoint encountered."), s.preset);
    }
  }
}

// A pass that is stepped over lands on the next breakpoint: that one is reached and counts, whether it
// is a word or an IAC (which a run starting at it would not see).
TEST_F(E2EStopCause, SteppingOverAPassReachesTheBreakpointBehindIt) {
  // 0 li 3,0 ; loop: 4 addi ; 8 addi ; C b loop
  put({kLi3_0, kAddi3, kAddi3, 0x4BFFFFF8});
  enable_hardware_breakpoints();
  ASSERT_TRUE(add_breakpoint(kSram + 0x8, 2));  // IAC1
  fill_hardware_slots();
  ASSERT_TRUE(add_breakpoint(kSram + 0x4, 3));  // software
  set_pc(kSram);
  go();
  // Passes of 4 at r3 = 0, 2, 4 (stop: its third); of 8 at r3 = 1, 3 (stop: its second) comes first.
  EXPECT_EQ(pc(), kSram + 0x8);
  EXPECT_EQ(r3(), 3u);
  go();
  EXPECT_EQ(pc(), kSram + 0x4);
  EXPECT_EQ(r3(), 4u);
}

// COUNT counts only the core's stops on its counter words: a trap behind a counter ends the count with
// no pass (it once counted the trap's stop for ever), and a count that never ends stops at the limit.
TEST_F(E2EStopCause, CountCountsOnlyCounterStopsAndEndsAtTheLimit) {
  put({kLi3_0, kAddi3, kSkipOne, kAddi3_8, kTrap});
  ASSERT_TRUE(add_counter_point(kSram + 0xC));
  set_pc(kSram);
  count_hits(run_params{});
  EXPECT_EQ(breakpoints().counters[1].hits, 0u);
  EXPECT_EQ(pc(), kSram + 0x10);
  EXPECT_EQ(r3(), 1u);
  EXPECT_TRUE(said("A trap taken debug event occured.(DBSR=$01000000)"));

  ASSERT_TRUE(platform::nobody_can_answer());
  run_core().unattended_run_limit_ms = 20;
  // 0 li 3,0 ; loop: 4 addi (counter) ; 8 b loop
  put({kLi3_0, kAddi3, 0x4BFFFFFC});
  reset_breakpoint_state();
  ASSERT_TRUE(add_counter_point(kSram + 0x4));
  set_pc(kSram);
  testing_fakes::capture_output();
  count_hits(run_params{});
  EXPECT_TRUE(said("Nobody can press a key here: the run is stopped after 0 seconds."));
  EXPECT_TRUE(said("Aborted by user."));
  EXPECT_EQ(shell::app_state.exit_code, 1);
  EXPECT_GT(breakpoints().counters[1].hits, 0u);
  EXPECT_EQ(breakpoints().counters[1].hits, r3());  // each pass counted once
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
  EXPECT_FALSE(target_running());
}

// Step loops that wait for a key end at the unattended limit, each with its own abort line, the
// waiting line ended first.
TEST_F(E2EStopCause, TraceAndGotilromEndAtTheLimit) {
  ASSERT_TRUE(platform::nobody_can_answer());
  run_core().unattended_run_limit_ms = 20;
  put({kSelf});
  struct row {
    const char* name;
    void (*run)();
    const char* waiting;
    const char* abort;
  } rows[] = {
      {"TRACE", [] { trace_until_key(run_params{}); }, "Tracing until keystroke or breakpoint ... ",
       "Aborted by user."},
      {"GOTILROM",
       [] {
         go_until_rom(run_params{true, kSram + 0x100, false, 0});
       },
       "Waiting for keystroke or gotilrom value ... ", "GOTILROM command aborted by user."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_pc(kSram);
    testing_fakes::capture_output();
    r.run();
    const auto lines = testing_fakes::output_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], r.waiting);
    EXPECT_EQ(lines[1], "Nobody can press a key here: the run is stopped after 0 seconds.");
    EXPECT_TRUE(said(r.abort));
    EXPECT_FALSE(shell::console_state.key_waiting);
    EXPECT_FALSE(target_running());
  }
}

// GO and TIME whose stop address cannot be set run nothing.
TEST_F(E2EStopCause, AStopAddressThatCannotBeSetRefusesTheRun) {
  put({kLi3_0, kAddi3, kAddi3, kTrap});
  for (uint32_t k = 0; k < 7; ++k) ASSERT_TRUE(add_breakpoint(kSram + 0x100 + 4 * k, 1));
  for (auto* command : {&go_command, &go_timed}) {
    set_pc(kSram);
    testing_fakes::capture_output();
    command(run_params{false, 0, true, kSram + 0x8});
    EXPECT_TRUE(said("Too many breakpoints set."));
    EXPECT_FALSE(said("Waiting for keystroke or breakpoint ..."));
    EXPECT_EQ(pc(), kSram);
    EXPECT_EQ(breakpoints().breakpoint_count, 7);
    EXPECT_FALSE(target_running());
  }
}

// On the dual-core device GOALL ends with each core where it stands: core 1 at a trap right behind a
// breakpoint word it never ran; core 2 (VLE) at its trap, past the breakpoint on a 16-bit instruction that
// it branched over: Z0's breakpoint is the half-word on that instruction alone, whatever core 1's TLB maps
// there, so the instruction behind it runs.
TEST(E2EStopCauseDual, GoAllLeavesEachCoreWhereItStands) {
  testing_fakes::SimTarget t;
  t.connect("mpc5516");
  reset_breakpoint_state();
  reset_run_state();
  testing_fakes::capture_output();
  // li 3,1 ; b .+8 ; addi 3,3,8 (the word) ; tw 31,0,0
  const uint8_t core1[] = {0x38, 0x60, 0, 1, 0x48, 0, 0, 8, 0x38, 0x63, 0, 8, 0x7F, 0xE0, 0, 8};
  // se_li r3,2 ; se_b .+4 ; se_addi r3,1 (the word's first half) ; se_addi r3,1 (its second) ; tw 31,0,0
  const uint8_t core2[] = {0x48, 0x23, 0xE8, 0x02, 0x20, 0x03, 0x20, 0x03, 0x7F, 0xE0, 0, 8};
  ASSERT_TRUE(t.board->load_bytes(kSram, core1, sizeof core1));
  ASSERT_TRUE(t.board->load_bytes(kSram + 0x100, core2, sizeof core2));
  ASSERT_TRUE(add_breakpoint(kSram + 0x8, 1));
  select_target_core(core_id::core2);
  ASSERT_TRUE(add_breakpoint(kSram + 0x104, 1));
  target().target_pc = kSram + 0x100;
  write_pc(target().current_core());
  select_target_core(core_id::core1);
  target().target_pc = kSram;
  write_pc(target().current_core());
  const auto code = t.peek(kSram, 0x110);
  go_all_cores(run_params{});
  EXPECT_EQ(t.peek(kSram, 0x110), code);
  select_target_core(core_id::core2);
  EXPECT_EQ(target().target_pc, kSram + 0x108);
  EXPECT_EQ(t.board->core(1).cpu.gpr[3], 3u);
  const auto& out = testing_fakes::output_lines();
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const std::string& l) {
    return l.find("second half") != std::string::npos || l.find("Preset breakpoint") != std::string::npos;
  }));
  select_target_core(core_id::core1);
  EXPECT_EQ(target().target_pc, kSram + 0xC);
  EXPECT_EQ(t.board->core(0).cpu.gpr[3], 1u);
  EXPECT_FALSE(target_running());
  reset_breakpoint_state();
  t.close();
}

// GOTIL without hardware breakpoints plants the form of the code of the core that runs: core 1's TLB maps
// all SRAM as Book E code, so a word for core 1, and the half-word for core 2 (VLE only). Core 2 reaching
// the address stops there; branching over it, it runs on to its trap; core 1 stops at its word. The code
// is intact after each.
TEST(E2EStopCauseDual, GotilWordsStopEachCoreWhereItStands) {
  testing_fakes::SimTarget t;
  t.connect("mpc5516");
  reset_breakpoint_state();
  reset_run_state();
  // li 3,1 ; b .+8 ; addi 3,3,8 ; tw 31,0,0
  const uint8_t core1[] = {0x38, 0x60, 0, 1, 0x48, 0, 0, 8, 0x38, 0x63, 0, 8, 0x7F, 0xE0, 0, 8};
  // se_li r3,2 ; se_b .+4 ; se_addi r3,1 ; se_addi r3,1 ; tw 31,0,0
  const uint8_t core2[] = {0x48, 0x23, 0xE8, 0x02, 0x20, 0x03, 0x20, 0x03, 0x7F, 0xE0, 0, 8};
  ASSERT_TRUE(t.board->load_bytes(kSram, core1, sizeof core1));
  ASSERT_TRUE(t.board->load_bytes(kSram + 0x100, core2, sizeof core2));
  const auto code = t.peek(kSram, 0x110);
  struct row {
    core_id core;
    uint32_t start, to, stop;
    const char* said;
  };
  const row rows[] = {
      {core_id::core2, kSram + 0x100, kSram + 0x108, kSram + 0x108, "Preset breakpoint encountered."},
      {core_id::core2, kSram + 0x100, kSram + 0x104, kSram + 0x108,
       "Z0 Core : A trap taken debug event occured.(DBSR=$01000000)"},
      {core_id::core1, kSram, kSram + 0xC, kSram + 0xC, "Preset breakpoint encountered."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.to);
    select_target_core(r.core);
    target().target_pc = r.start;
    write_pc(target().current_core());
    testing_fakes::capture_output();
    go_until(run_params{true, r.to, false, 0}, true);
    EXPECT_EQ(target().target_pc, r.stop);
    const auto& out = testing_fakes::output_lines();
    EXPECT_NE(std::find(out.begin(), out.end(), std::string(r.said)), out.end());
    EXPECT_EQ(t.peek(kSram, 0x110), code);
    EXPECT_FALSE(target_running());
  }
  select_target_core(core_id::core1);
  reset_breakpoint_state();
  t.close();
}

// Z0's code where Z1's TLB maps nothing: BR typed on Z1 tests and plants the half-word through Z0, and
// the way out puts it back through Z0 too, with Z1 current. With Z0 held in reset (it runs the code once
// its firmware releases it) the Nexus port does all three.
TEST(E2EStopCauseDual, AWordOnlyZ0ReachesGoesBackThroughZ0) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "Z0 held in reset" : "Z0 stopped");
    testing_fakes::SimTarget t;
    t.connect("mpc5516");
    reset_breakpoint_state();
    reset_run_state();
    testing_fakes::capture_output();
    t.board->core(0).tlb[3].mas1 = 0xC0000100;                              // SRAM's first 4 KB only
    const uint8_t z0[] = {0x48, 0x23, 0x20, 0x03, 0x20, 0x03, 0xE8, 0x00};  // se_li, se_addi, se_addi, se_b .
    ASSERT_TRUE(t.board->load_bytes(kSram + 0x1000, z0, sizeof z0));
    const auto code = t.peek(kSram + 0x1000, sizeof z0);
    if (held) {
      t.board->hold_core_in_reset(1);
      select_target_core(core_id::core2);
      ASSERT_EQ(core_mode_from_status(target().core(core_id::core2).once_status), 0);
    }
    select_target_core(core_id::core1);
    ASSERT_TRUE(add_breakpoint(kSram + 0x1004, 1));
    insert_breakpoints();
    EXPECT_EQ(t.peek(kSram + 0x1004, 2), (std::vector<uint8_t>{0, 0}));
    end_run_for_exit();
    EXPECT_EQ(t.peek(kSram + 0x1000, sizeof z0), code);
    for (const auto& l : testing_fakes::output_lines()) EXPECT_EQ(l.find("Could not"), std::string::npos) << l;
    reset_breakpoint_state();
    t.close();
  }
}

}  // namespace
