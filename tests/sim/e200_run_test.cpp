// The run loop: debug events and the PCs the core stops at, interrupts, PC FIFO, budgets.
#include "sim/e200_run.h"
#include "sim/flat_env.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace zdb::sim;

namespace {

constexpr uint32_t kBase = 0x40000000;
constexpr uint32_t kLi3_1 = 0x38600001, kLi3_2 = 0x38600002, kAddi3 = 0x38630001; // li r3,1 / li r3,2 / addi r3,r3,1
constexpr uint32_t kTrap = 0x7FE00008;

struct Board {
  FlatEnv env;
  E200Core core;
  explicit Board(std::initializer_list<uint32_t> words, uint32_t dbcr0 = kDbcr0Edm | kDbcr0Trap, bool fdb = true) {
    env.add_ram(kBase, 0x10000);
    uint32_t a = kBase;
    for (uint32_t w : words) {
      env.store(a, 4, w);
      a += 4;
    }
    core.state.pc = kBase;
    core.debug.dbcr0 = dbcr0;
    core.debug.fdb = fdb;
  }
  RunResult run(uint64_t budget = 1000) { return e200_run(core, env, budget); }
};

}  // namespace

// With OCR.FDB the breakpoint word is a software debug request: the core stops after it.
TEST(E200Run, SoftwareBreakpointStopsPastTheBreakpointWord) {
  Board b({kLi3_1, 0x00000000, kLi3_2}, 0);
  RunResult r = b.run();
  EXPECT_EQ(r.reason, StopReason::Breakpoint);
  EXPECT_EQ(b.core.state.pc, kBase + 8);
  EXPECT_EQ(b.core.state.gpr[3], 1u);
  EXPECT_EQ(b.core.debug.dbsr, 0u);

  // Without OCR.FDB the word is an illegal instruction, even in external debug mode: the core
  // checkstops, visibly.
  Board nodebug({kLi3_1, 0x00000000, kLi3_2}, kDbcr0Edm | kDbcr0Trap, false);
  EXPECT_EQ(nodebug.run().reason, StopReason::Checkstop);
  EXPECT_TRUE(nodebug.core.checkstop);
  EXPECT_EQ(nodebug.core.last_status, ExecStatus::Illegal);
  EXPECT_EQ(nodebug.core.state.pc, kBase + 4);
  EXPECT_EQ(nodebug.run().executed, 0u);
}

TEST(E200Run, VleBreakpointHalfword) {
  FlatEnv env;
  env.add_ram(kBase, 0x100);
  env.store(kBase, 4, 0x48130000); // se_li r3,1 ; 0x0000
  E200Core core;
  core.vle_only = true;
  core.state.pc = kBase;
  core.debug.fdb = true;
  RunResult r = e200_run(core, env, 100);
  EXPECT_EQ(r.reason, StopReason::Breakpoint);
  EXPECT_EQ(core.state.pc, kBase + 4); // past the 16-bit word
  EXPECT_EQ(core.state.gpr[3], 1u);
}

// Each IAC stops before the instruction at its address executes, and sets its own DBSR bit.
TEST(E200Run, InstructionAddressCompare) {
  for (unsigned k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Board b({kLi3_1, kAddi3, kAddi3, kAddi3, kTrap});
    b.core.debug.iac[k] = kBase + 8;
    b.core.debug.iac[(k + 1) & 3] = kBase + 4; // present but not enabled
    b.core.debug.dbcr0 = kDbcr0Edm | (kDbcr0Iac1 >> k);
    RunResult r = b.run();
    EXPECT_EQ(r.reason, StopReason::Iac);
    EXPECT_EQ(b.core.state.pc, kBase + 8);
    EXPECT_EQ(b.core.state.gpr[3], 2u);
    EXPECT_EQ(b.core.debug.dbsr, kDbsrIac1 >> k);
  }
  // Enabled but without a debug mode nothing happens.
  Board off({kLi3_1, kAddi3, kTrap}, kDbcr0Iac1);
  off.core.debug.iac[0] = kBase + 4;
  off.core.state.ivpr = 0x40000000;
  off.core.state.ivor[6] = 0x100;
  off.env.store(kBase + 0x100, 4, 0x48000000); // b .
  off.run(50);
  EXPECT_EQ(off.core.state.gpr[3], 2u);
}

// A trap stops only with DBCR0.EDM and DBCR0.TRAP; otherwise it takes the program interrupt.
TEST(E200Run, TrapStopsInDebugModeAndInterruptsOtherwise) {
  Board b({kLi3_1, kTrap, kLi3_2});
  EXPECT_EQ(b.run().reason, StopReason::Trap);
  EXPECT_EQ(b.core.state.pc, kBase + 4);
  EXPECT_EQ(b.core.debug.dbsr, kDbsrTrap);

  for (uint32_t dbcr0 : {0u, kDbcr0Edm}) {
  SCOPED_TRACE(dbcr0);
  Board p({kLi3_1, kTrap, kLi3_2}, dbcr0);
  p.core.state.ivpr = 0x40000000;
  p.core.state.ivor[6] = 0x200;
  p.core.state.msr = 0x0000D000; // EE, PR, ME
  p.env.store(kBase + 0x200, 4, 0x48000000); // b .
  EXPECT_EQ(p.run(10).reason, StopReason::Budget);
  EXPECT_EQ(p.core.state.pc, kBase + 0x200);
  EXPECT_EQ(p.core.state.srr0, kBase + 4);
  EXPECT_EQ(p.core.state.srr1, 0x0000D000u);
  EXPECT_EQ(p.core.state.msr, 0x00001000u);
  EXPECT_EQ(p.core.state.esr, 0x02000000u);
  EXPECT_EQ(p.core.debug.dbsr, 0u);
  }
}

TEST(E200Run, SystemCallReturnsPastTheInstruction) {
  Board b({0x44000002, kLi3_2, kTrap}); // sc
  b.core.state.ivor[8] = 0x300;
  b.core.state.ivpr = 0x40000000;
  b.env.store(kBase + 0x300, 4, 0x4C000064);      // rfi
  EXPECT_EQ(b.run().reason, StopReason::Trap);
  EXPECT_EQ(b.core.state.gpr[3], 2u);
  EXPECT_EQ(b.core.state.srr0, kBase + 4);
}

// An endless loop runs its whole budget and stays running; the PC FIFO holds the branch targets.
TEST(E200Run, BudgetAndPcFifo) {
  // loop: addi r3,r3,1 ; b loop
  Board b({kAddi3, 0x4BFFFFFC});
  RunResult r = b.run(1000);
  EXPECT_EQ(r.reason, StopReason::Budget);
  EXPECT_EQ(r.executed, 1000u);
  EXPECT_EQ(b.core.state.gpr[3], 500u);
  b.core.fifo.rewind();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(b.core.fifo.read(), kBase);

  PcFifo f;
  for (uint32_t t = 1; t <= 10; ++t) f.push(t * 0x10);
  f.rewind();
  for (uint32_t t = 3; t <= 10; ++t) EXPECT_EQ(f.read(), t * 0x10); // oldest first
  EXPECT_EQ(f.read(), 0x30u);                                         // and around again
}

TEST(E200Run, FetchOutsideMemoryCheckstops) {
  Board b({});
  b.core.state.pc = kBase + 0xFFFC;
  b.env.store(kBase + 0xFFFC, 4, 0x48000008); // b .+8 -> outside RAM
  RunResult r = b.run();
  EXPECT_EQ(r.reason, StopReason::Checkstop);
  EXPECT_EQ(b.core.last_fault, MemFault::BusError);
  EXPECT_EQ(b.core.state.pc, kBase + 0x10004);
}
