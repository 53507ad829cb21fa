// Cores running programs on the simulated board: debug events and stop PCs seen through OnCE,
// the PC FIFO and the dual-core start.
#include "sim/board_run.h"
#include "wire.h"

#include <gtest/gtest.h>

using namespace zdb::sim;
using simtest::Wire;

namespace {

std::unique_ptr<Board> make_board(const char* device) {
  auto b = Board::create(device);
  attach_run_support(*b);
  return b;
}

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t kLi3_1 = 0x38600001, kAddi3 = 0x38630001, kTrap = 0x7FE00008;
constexpr uint32_t kOsrDebug = 0x209;
constexpr uint32_t kStop = kDbcr0Edm | kDbcr0Trap; // a trap stops only with both

void put_words(Board& b, uint32_t at, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    ASSERT_TRUE(b.load_bytes(at, be, 4));
    at += 4;
  }
}

// Core 1 into debug mode through OnCE, with DBCR0 as given and DBSR cleared.
void halt(Wire& w, uint32_t dbcr0) {
  w.select_once();
  w.write_once(once_reg::Ocr, ocr::Dr);
  w.write_once(once_reg::Dbcr0, dbcr0);
  w.write_once(once_reg::Dbsr, 0xFFFFFFFF);
}

// Leaves debug mode with CPUSCR.PC = pc and IR = insn (the instruction at pc), as a debugger resumes;
// OCR.FDB stays set, so the breakpoint word stops the core.
void resume(Wire& w, uint32_t pc, uint32_t insn, uint32_t ctl = 0) {
  w.write_once(once_reg::Ocr, ocr::Fdb);
  w.once(0x190);
  w.dr({0, 0, 0x00001000, pc, insn, ctl});
}

}  // namespace

TEST(SimRun, DebugEventsStopAtTheirPcsWithTheirDbsrBits) {
  auto b = make_board("mpc5554");
  Wire w(*b);
  halt(w, kStop | kDbcr0Iac1);
  put_words(*b, kSram, {kLi3_1, 0x00000000, kAddi3, kAddi3, kTrap});
  w.write_once(once_reg::Iac1, kSram + 0xC + 1); // bit 0 is not part of the address
  EXPECT_EQ(w.read_once(once_reg::Iac1), kSram + 0xC);

  struct Leg { uint32_t pc, insn, stop_pc, dbsr, r3; };
  const Leg legs[] = {
      {kSram, kLi3_1, kSram + 8, 0, 1},                  // software breakpoint: PC past the word
      {kSram + 8, kAddi3, kSram + 0xC, kDbsrIac1, 2},    // IAC1: PC at the address, not executed
      {kSram + 0xC, kAddi3, kSram + 0x10, kDbsrTrap, 3}, // resuming at the IAC address goes on; trap
  };
  for (const Leg& l : legs) {
    SCOPED_TRACE(l.stop_pc);
    resume(w, l.pc, l.insn);
    b->advance(10000);
    EXPECT_EQ(w.osr() & 0x30F, kOsrDebug);
    Wire::Cpuscr s = w.read_cpuscr();
    EXPECT_EQ(s.pc, l.stop_pc);
    EXPECT_EQ(w.read_once(once_reg::Dbsr), l.dbsr);
    EXPECT_EQ(b->core(0).cpu.gpr[3], l.r3);
    w.write_once(once_reg::Dbsr, 0xFFFFFFFF);
  }
}

// The breakpoint word follows OCR.FDB and stops past itself (VLE: 2 bytes on); a trap without
// DBCR0.TRAP takes the program interrupt even in external debug mode.
TEST(SimRun, VleBreakpointStopsPastTheHalfWordAndTrapNeedsDbcr0Trap) {
  auto b = make_board("mpc5554");
  Wire w(*b);
  halt(w, kStop);
  for (TlbEntry& t : b->core(0).tlb)
    if (t.valid() && t.holds(kSram)) t.mas2 |= TlbEntry::kMas2Vle;
  put_words(*b, kSram, {0x48130000, 0x48237FE0, 0x00080000}); // se_li r3,1 ; 0x0000 ; se_li r3,2 ; tw 31,0,0
  resume(w, kSram, 0x48130000, ctl::Vle);
  b->advance(10000);
  EXPECT_EQ(w.osr() & 0x30F, kOsrDebug);
  Wire::Cpuscr s = w.read_cpuscr();
  EXPECT_EQ(s.pc, kSram + 4);
  EXPECT_EQ(s.ir >> 16, 0x4823u);
  EXPECT_EQ(w.read_once(once_reg::Dbsr), 0u);
  EXPECT_EQ(b->core(0).cpu.gpr[3], 1u);

  w.write_once(once_reg::Dbcr0, kDbcr0Edm);
  Core& c = b->core(0);
  c.cpu.ivpr = kSram;
  c.cpu.ivor[6] = 0x100;
  put_words(*b, kSram + 0x100, {0xE8000000}); // e_b .
  resume(w, kSram + 4, 0x48230000, ctl::Vle);
  b->advance(10000);
  EXPECT_EQ(w.osr() & 0x30F, 0x201u); // still running, in the handler
  EXPECT_EQ(c.cpu.srr0, kSram + 6);
  EXPECT_EQ(c.cpu.esr, 0x02000000u);
  EXPECT_EQ(c.once.dbsr, 0u);
}

TEST(SimRun, EndlessLoopRunsUntilDebugRequestAndPcFifoHoldsBranchTargets) {
  auto b = make_board("mpc5554");
  Wire w(*b);
  halt(w, kStop);
  // 0: b 8 ; 8: b 0x10 ; 0x10: addi r3,r3,1 ; b 0x10 (back)
  put_words(*b, kSram, {0x48000008, 0, 0x48000008, 0, kAddi3, 0x4BFFFFFC});
  resume(w, kSram, 0x48000008);
  b->advance(100000); // 10000 instructions at 100 MHz
  EXPECT_EQ(w.osr() & 0x30F, 0x201u); // still running
  w.write_once(once_reg::Ocr, ocr::Dr);
  EXPECT_EQ(w.osr() & 0x30F, kOsrDebug);
  uint32_t fifo[8];
  for (uint32_t& f : fifo) f = w.read_once(kOncePcFifo);
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(fifo[k], kSram + 0x10) << k; // the loop's own target
  EXPECT_GT(b->core(0).cpu.gpr[3], 4000u);
}

TEST(SimRun, DualCoreZ0WaitsForReleaseThenBothStartInOneChainedScan) {
  auto b = make_board("mpc5516");
  Wire w(*b);
  halt(w, kStop);
  // Core 2 (Z0) stays in reset until the release write.
  w.reset_tap();
  w.chip_instruction(0x19);
  EXPECT_TRUE(w.osr() & 0x40);
  w.write_once(once_reg::Ocr, ocr::Dr);
  w.write_once(once_reg::Dbcr0, kStop);
  b->advance(1000000);
  EXPECT_TRUE(w.osr() & 0x40);
  uint32_t held = 0;
  ASSERT_EQ(b->bus_read(kCore2ReleaseAddr, 2, held), MemFault::None);
  EXPECT_EQ(held, 1u);
  ASSERT_EQ(b->bus_write(kCore2ReleaseAddr, 2, 1), MemFault::None); // bit 0 set: still held
  EXPECT_TRUE(w.osr() & 0x40);
  ASSERT_EQ(b->bus_write(kCore2ReleaseAddr, 2, 0), MemFault::None);
  EXPECT_EQ(w.osr() & 0x30F, kOsrDebug); // out of reset, straight into debug mode (OCR.DR)
  w.write_once(once_reg::Ocr, 0);

  // Core 1 (Z1, Book E) and core 2 (Z0, VLE only): each sets r3 and traps.
  put_words(*b, kSram, {kLi3_1, kTrap});
  put_words(*b, kSram + 0x100, {0x48237FE0, 0x00080000}); // se_li r3,2 ; tw 31,0,0
  w.reset_tap();
  w.chip_instruction(0x11);
  w.write_once(once_reg::Ocr, 0);
  w.reset_tap();
  w.chip_instruction(0x1C);               // both OnCE TAPs in series
  w.ir(0x190 | (0x190 << 10), 20);        // GO + EX to both
  w.scan(false, Wire::bits_of({0, 0, 0x00001000, kSram + 0x100, 0x48230000, ctl::Vle, // core 2 (TDO end)
                               0, 0, 0x00001000, kSram, kLi3_1, 0}));               // core 1
  b->advance(10000); // (the scan's own port accesses already gave the cores time)
  for (unsigned c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(b->core(c).mode, CoreMode::Debug);
    EXPECT_EQ(b->core(c).cpu.gpr[3], c + 1);
    EXPECT_EQ(b->core(c).once.dbsr & kDbsrTrap, kDbsrTrap);
  }
  EXPECT_EQ(b->core(0).cpu.pc, kSram + 4);
  EXPECT_EQ(b->core(1).cpu.pc, kSram + 0x102);
}

// The host's reset sequence for the dual-core device: the release write is set up through core 2's
// Nexus port while the reset line is held and performed right after the line is released.
TEST(SimRun, Core2ReleasedByNexusWriteAfterResetLine) {
  auto b = make_board("mpc5516");
  Wire w(*b);
  w.hold_reset(true);
  w.reset_tap();
  w.chip_instruction(0x19);
  w.write_once(once_reg::Ocr, 0x1807);
  w.nexus_write(9, kCore2ReleaseAddr);  // RWA
  w.nexus_write(7, 0xC8C00004);         // RWCS: one 16-bit write
  w.hold_reset(false);
  w.nexus_write(10, 0);                 // RWD: performs the write
  b->advance(1000000);
  EXPECT_FALSE(b->core(1).in_reset);
  EXPECT_EQ(w.osr() & 0x30F, kOsrDebug);
}

// CRP_Z0VEC, as the debugger's load plan writes it: 0 releases Z0, all ones holds it again.
TEST(SimRun, Z0ResetVectorRegisterHoldsAndReleasesZ0) {
  auto b = make_board("mpc5516");
  b->advance(1000000);
  uint32_t v = 0;
  ASSERT_EQ(b->bus_read(kCrpZ0Vec, 4, v), MemFault::None);
  EXPECT_EQ(v, 0xFFFFFFFEu);
  EXPECT_TRUE(b->core(1).in_reset);
  EXPECT_NE(b->bus_write(kCrpZ0Vec, 2, 0), MemFault::None) << "a 32-bit register";

  b->core(1).once.ocr = ocr::Dr; // the debugger keeps Z0 from running off
  ASSERT_EQ(b->bus_write(kCrpZ0Vec, 4, kSram + 0x100), MemFault::None);
  EXPECT_FALSE(b->core(1).in_reset);
  EXPECT_EQ(b->core(1).mode, CoreMode::Debug);
  EXPECT_EQ(b->core(1).cpu.pc, kSram + 0x100);
  b->bus_read(kCrpZ0Vec, 4, v);
  EXPECT_EQ(v, kSram + 0x100);

  b->core(1).once.dbcr0 = kDbcr0Edm;
  ASSERT_EQ(b->bus_write(kCrpZ0Vec, 4, 0xFFFFFFFF), MemFault::None);
  EXPECT_TRUE(b->core(1).in_reset);
  EXPECT_EQ(b->core(1).once.dbcr0, 0u) << "back to its reset state";
  b->bus_read(kCrpZ0Vec, 4, v);
  EXPECT_EQ(v, 0xFFFFFFFEu);
  EXPECT_FALSE(b->core(0).in_reset) << "Z1 runs on";

  ASSERT_EQ(b->bus_write(kCrpZ0Vec, 4, 0), MemFault::None);
  EXPECT_FALSE(b->core(1).in_reset);
  b->async_reset(0x08000000);
  b->advance(1000000);
  b->bus_read(kCrpZ0Vec, 4, v);
  EXPECT_EQ(v, 0xFFFFFFFEu) << "a chip reset holds Z0 again";

  auto single = make_board("mpc5554");
  EXPECT_NE(single->bus_read(kCrpZ0Vec, 4, v), MemFault::None);
}

TEST(SimRun, TimeBaseAndDecrementerCountWhileEnabled) {
  auto b = make_board("mpc5554");
  Wire w(*b);
  halt(w, kStop);
  put_words(*b, kSram, {kAddi3, 0x4BFFFFFC}); // loop: addi r3,r3,1 ; b loop
  Core& c = b->core(0);
  c.dec = 1000;
  resume(w, kSram, kAddi3);
  b->advance(100000); // TBEN clear: nothing counts
  EXPECT_EQ(c.tbl, 0u);
  EXPECT_EQ(c.dec, 1000u);
  c.hid0 = 0x4000;
  uint64_t before = b->counters.run_instructions;
  b->advance(100000);
  EXPECT_EQ(c.tbl, b->counters.run_instructions - before);
  EXPECT_EQ(c.dec, 0u);
  EXPECT_EQ(c.tsr & 0x08000000u, 0x08000000u);
}

