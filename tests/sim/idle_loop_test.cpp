// Idle loops charged without executing them: every loop ends exactly where instruction-by-instruction
// execution ends (registers, CTR, PC FIFO, memory, counters, time base), and only loops that cannot
// change anything are skipped.
#include "sim/board_run.h"
#include "sim/e200_run.h"
#include "sim/flat_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zdb::sim;

namespace {

constexpr uint32_t kBase = 0x40000000;

constexpr uint32_t li(unsigned d, int16_t v) { return 0x38000000u | d << 21 | uint16_t(v); }
constexpr uint32_t lis(unsigned d, uint16_t v) { return 0x3C000000u | d << 21 | v; }
constexpr uint32_t ori(unsigned a, unsigned s, uint16_t v) { return 0x60000000u | s << 21 | a << 16 | v; }
constexpr uint32_t addi(unsigned d, unsigned a, int16_t v) { return 0x38000000u | d << 21 | a << 16 | uint16_t(v); }
constexpr uint32_t lwz(unsigned d, unsigned a, uint16_t off) { return 0x80000000u | d << 21 | a << 16 | off; }
constexpr uint32_t stw(unsigned s, unsigned a, uint16_t off) { return 0x90000000u | s << 21 | a << 16 | off; }
constexpr uint32_t andi_(unsigned a, unsigned s, uint16_t v) { return 0x70000000u | s << 21 | a << 16 | v; }
constexpr uint32_t b(int off) { return 0x48000000u | (uint32_t(off) & 0x03FFFFFC); }
constexpr uint32_t bne(int off) { return 0x40820000u | (uint32_t(off) & 0xFFFC); }
constexpr uint32_t bdnz(int off) { return 0x42000000u | (uint32_t(off) & 0xFFFC); }
constexpr uint32_t mtctr(unsigned s) { return 0x7C0903A6u | s << 21; }
constexpr uint32_t mftbl(unsigned d) { return 0x7C0C42A6u | d << 21; }
constexpr uint32_t kNop = 0x60000000, kTrap = 0x7FE00008;

struct Flat {
  FlatEnv env;
  E200Core core;
  Flat(const std::vector<uint32_t>& words, uint32_t ctr, bool skip) {
    env.add_ram(kBase, 0x1000);
    env.add_spr(268);
    uint32_t a = kBase;
    for (uint32_t w : words) env.store(a, 4, w), a += 4;
    core.state.pc = kBase;
    core.state.ctr = ctr;
    core.state.gpr[4] = kBase + 0x800;
    core.state.gpr[5] = 7;
    core.debug.dbcr0 = kDbcr0Edm | kDbcr0Trap;
    core.skip_idle = skip;
  }
};

struct LoopCase {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t ctr;
  uint64_t budget;
  int skips; // 1: the loop is skipped, 0: never, -1: either
};

}  // namespace

TEST(SimIdleLoop, EndsAsInstructionByInstructionExecution) {
  const LoopCase cases[] = {
      {"branch to itself", {b(0)}, 0, 100003, 1},
      {"bdnz to itself, then the trap", {bdnz(0), kTrap}, 5000, 100000, 1},
      {"bdnz to itself, CTR wraps from 0", {bdnz(0), kTrap}, 0, 100001, 1},
      {"bdnz reaches 0 in the first pass", {bdnz(0), kTrap}, 1, 100, -1},
      {"poll with a time-out, forward branch inside",
       {lwz(6, 4, 0), andi_(7, 6, 1), bne(16), b(8), kNop, bdnz(-20), kTrap}, 3000, 100000, 1},
      {"two backward branches per pass", {kNop, b(8), b(-8), b(-4)}, 0, 100000, 1},
      {"a store in the loop", {stw(5, 4, 0), b(-4)}, 0, 10000, 0},
      {"the time base in the loop", {mftbl(6), b(-4)}, 0, 10000, 0},
      {"a counter in a register", {addi(3, 3, 1), b(-4)}, 0, 10000, 0},
      {"CTR written in the loop", {mtctr(5), bdnz(-4)}, 0, 10000, 0},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Flat on(c.words, c.ctr, true), off(c.words, c.ctr, false);
    const RunResult a = e200_run(on.core, on.env, c.budget);
    const RunResult z = e200_run(off.core, off.env, c.budget);
    EXPECT_EQ(a.reason, z.reason);
    EXPECT_EQ(a.executed, z.executed);
    EXPECT_TRUE(on.core.state == off.core.state);
    EXPECT_EQ(on.core.state.ctr, off.core.state.ctr);
    EXPECT_EQ(std::memcmp(on.core.fifo.entry, off.core.fifo.entry, sizeof on.core.fifo.entry), 0);
    EXPECT_EQ(on.core.fifo.next, off.core.fifo.next);
    EXPECT_EQ(on.core.fifo.read_pos, off.core.fifo.read_pos);
    EXPECT_EQ(std::memcmp(on.env.bytes(kBase, 0x1000), off.env.bytes(kBase, 0x1000), 0x1000), 0);
    EXPECT_EQ(z.skipped, 0u);
    if (c.skips == 1) {
      EXPECT_GT(a.skipped, a.executed / 2);
    } else if (c.skips == 0) {
      EXPECT_EQ(a.skipped, 0u);
    }
  }
}

// A core stuck in `b .` uses up any budget at once: a trillion instructions here.
TEST(SimIdleLoop, BranchToItselfReachesTheBudgetEndAtOnce) {
  Flat f({b(0)}, 0, true);
  const RunResult r = e200_run(f.core, f.env, 1000000000000ull);
  EXPECT_EQ(r.reason, StopReason::Budget);
  EXPECT_EQ(r.executed, 1000000000000ull);
  EXPECT_EQ(f.core.state.pc, kBase);
}

namespace {

// A routine in SRAM erases flash block 0 and polls DONE with a time-out in CTR, as flash routines do;
// then stores the MCR it saw and stops on the trap. The board advances as cable traffic moves it.
struct BoardRun {
  std::unique_ptr<Board> board = Board::create("mpc5554");
  explicit BoardRun(bool skip) {
    attach_run_support(*board);
    board->config().skip_idle_loops = skip;
    const uint32_t code[] = {
        lis(14, 0xC3F8), ori(14, 14, 0x8000),                        // the controller
        lis(5, 0xA1A1), ori(5, 5, 0x1111), stw(5, 14, 4), li(5, 0), stw(5, 14, 4), // LMLR unlocked
        lis(5, 0xC3C3), ori(5, 5, 0x3333), stw(5, 14, 0xC), li(5, 0), stw(5, 14, 0xC), // SLMLR
        li(5, 1), stw(5, 14, 0x10),                                   // LMSR: block 0
        li(5, 4), stw(5, 14, 0), li(6, 0), stw(5, 6, 0),              // ERS, the interlock write
        li(5, 5), stw(5, 14, 0),                                      // EHV
        lis(7, 2), mtctr(7),
        lwz(17, 14, 0), andi_(19, 17, 0x400), bne(8), bdnz(-12),      // poll DONE
        lis(8, 0x4000), stw(17, 8, 0x100), li(5, 4), stw(5, 14, 0), li(5, 0), stw(5, 14, 0), kTrap};
    uint32_t a = kBase;
    for (uint32_t w : code) {
      const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      board->load_bytes(a, be, 4);
      a += 4;
    }
    const uint8_t programmed[4] = {0, 0, 0, 0};
    board->load_bytes(0x10, programmed, 4);
    Core& c = board->core(0);
    c.cpu.pc = kBase;
    c.once.dbcr0 = kDbcr0Edm | kDbcr0Trap;
    c.hid0 = 0x4000; // the time base counts instructions
    c.mode = CoreMode::Running;
  }
  void run() {
    for (int i = 0; i < 4000 && board->core(0).mode == CoreMode::Running; ++i) board->advance(i % 3 ? 1000 : 7000);
  }
};

}  // namespace

TEST(SimIdleLoop, FlashPollLoopEndsAsInstructionByInstructionExecution) {
  BoardRun on(true), off(false);
  on.run();
  off.run();
  Board& a = *on.board;
  Board& z = *off.board;
  ASSERT_EQ(z.core(0).mode, CoreMode::Debug);
  EXPECT_EQ(a.core(0).mode, CoreMode::Debug);
  EXPECT_TRUE(a.core(0).cpu == z.core(0).cpu);
  EXPECT_EQ(a.core(0).cpu.ctr, z.core(0).cpu.ctr);
  EXPECT_NE(z.core(0).cpu.ctr, 0u); // DONE came before the time-out
  EXPECT_EQ(a.core(0).tbl, z.core(0).tbl);
  EXPECT_EQ(a.core(0).once.dbsr, z.core(0).once.dbsr);
  EXPECT_EQ(a.now_ns(), z.now_ns());
  EXPECT_EQ(a.counters.run_instructions, z.counters.run_instructions);
  EXPECT_GT(a.counters.idle_instructions, a.counters.run_instructions / 2);
  EXPECT_EQ(z.counters.idle_instructions, 0u);
  uint8_t fa[32], fz[32];
  a.peek_bytes(0, fa, 32);
  z.peek_bytes(0, fz, 32);
  EXPECT_EQ(std::memcmp(fa, fz, 32), 0);
  EXPECT_EQ(fa[0x10], 0xFF); // erased
  uint8_t ma[4], mz[4];
  a.peek_bytes(kBase + 0x100, ma, 4);
  z.peek_bytes(kBase + 0x100, mz, 4);
  EXPECT_EQ(std::memcmp(ma, mz, 4), 0);
  EXPECT_EQ(mz[2] & 0x06, 0x06); // DONE and PEG
}

// One long wait (a host that polls rarely, or a board that keeps pace with the host): the erase is
// done 2 ms into it and the routine sees DONE then, instead of the board time standing still for the
// whole wait and the poll running into its time-out.
TEST(SimIdleLoop, FlashOperationEndsInsideOneLongWait) {
  BoardRun r(true);
  r.board->advance(20'000'000);
  Board& b = *r.board;
  ASSERT_EQ(b.core(0).mode, CoreMode::Debug);
  EXPECT_NE(b.core(0).cpu.ctr, 0u);
  uint8_t m[4];
  b.peek_bytes(kBase + 0x100, m, 4);
  EXPECT_EQ(m[2] & 0x06, 0x06); // DONE and PEG
  // Instructions run (the time base) up to the trap: the erase time and at most one slice more.
  const uint64_t slice_instructions = b.config().run_slice_ns * b.config().core_hz / 1'000'000'000u;
  EXPECT_LT(b.core(0).tbl, 2'000'000u * b.config().core_hz / 1'000'000'000u + 2 * slice_instructions);
  EXPECT_EQ(b.now_ns(), 20'000'000u);
}

// Resuming from a breakpoint on `b .`: CPUSCR.IR holds the branch, memory the breakpoint word. The
// branch runs once, then the breakpoint stops the core, even right after a call that found `b .` idle.
TEST(SimIdleLoop, ResumedInstructionIsNotAPassOfTheLoop) {
  Flat f({b(0)}, 0, true);
  f.core.debug.fdb = true;
  ASSERT_GT(e200_run(f.core, f.env, 1000).skipped, 0u);
  f.env.store(kBase, 4, 0x00000000); // the breakpoint word
  RunPorts p{f.core.state, f.core.debug.dbcr0, f.core.debug.iac, f.core.fifo, true, false};
  p.idle = &f.core.idle;
  p.ir_pending = true;
  p.ir = b(0);
  const RunResult r = e200_run(p, f.env, 1000);
  EXPECT_EQ(r.reason, StopReason::Breakpoint);
  EXPECT_EQ(r.executed, 2u);
  EXPECT_EQ(f.core.state.pc, kBase + 4);
}

// One long wait (five minutes of board time at 100 MHz: ns * Hz passes 2^64) runs every instruction.
TEST(SimIdleLoop, LongWaitRunsItsWholeBudget) {
  auto board = Board::create("mpc5554");
  attach_run_support(*board);
  const uint8_t branch_to_self[4] = {0x48, 0, 0, 0};
  board->load_bytes(kBase, branch_to_self, 4);
  Core& c = board->core(0);
  c.cpu.pc = kBase;
  c.mode = CoreMode::Running;
  board->advance(300000000000ull);
  EXPECT_EQ(board->counters.run_instructions, 30000000000ull);
  EXPECT_EQ(c.cpu.pc, kBase);
}

namespace {

constexpr uint32_t lbz(unsigned d, unsigned a, uint16_t off) { return 0x88000000u | d << 21 | a << 16 | off; }
constexpr uint32_t lbzx(unsigned d, unsigned a, unsigned b) { return 0x7C0000AEu | d << 21 | a << 16 | b << 11; }
constexpr uint32_t add(unsigned d, unsigned a, unsigned b) { return 0x7C000214u | d << 21 | a << 16 | b << 11; }
constexpr uint32_t cmpw(unsigned a, unsigned b) { return 0x7C000000u | a << 16 | b << 11; }
constexpr uint32_t cmplw(unsigned a, unsigned b) { return 0x7C000040u | a << 16 | b << 11; }
constexpr uint32_t beq(int off) { return 0x41820000u | (uint32_t(off) & 0xFFFC); }
constexpr uint32_t blt(int off) { return 0x41800000u | (uint32_t(off) & 0xFFFC); }

// A page-programming routine as flash algorithms are written: per 32-byte page, PGM, eight words from a
// RAM buffer into the array, EHV, a DONE poll with a time-out in CTR, then PGM and 0; at the end a byte
// compare of flash with the buffer (reads alternate between the array and RAM), its mismatches and a
// byte sum stored, and the trap. The host moves the board in uneven steps, as cable traffic does.
struct ProgramRun {
  static constexpr uint32_t kFlash = 0x100, kEnd = 0x160, kBuffer = kBase + 0x800;
  std::unique_ptr<Board> board;
  uint32_t poll_lo = 0, poll_hi = 0; // the poll loop's instructions
  ProgramRun(const char* device, bool general) : board(Board::create(device)) {
    attach_run_support(*board);
    if (general) {
      board->config().skip_idle_loops = false;
      board->config().run_decoded = false;
    }
    const uint32_t ctl = flash_ctl_base(board->device());
    std::vector<uint32_t> code = {
        lis(14, uint16_t(ctl >> 16)), ori(14, 14, uint16_t(ctl)),
        lis(5, 0xA1A1), ori(5, 5, 0x1111), stw(5, 14, 4), li(5, 0), stw(5, 14, 4),        // LMLR
        lis(5, 0xC3C3), ori(5, 5, 0x3333), stw(5, 14, 0xC), li(5, 0), stw(5, 14, 0xC),   // SLMLR
        li(4, kFlash), li(21, kEnd), lis(6, kBuffer >> 16), ori(6, 6, kBuffer & 0xFFFF)};
    const int page = int(code.size());
    code.insert(code.end(), {li(5, 0x10), stw(5, 14, 0), li(7, 8), mtctr(7)});           // PGM
    const int word = int(code.size());
    code.insert(code.end(), {lwz(9, 6, 0), stw(9, 4, 0), addi(6, 6, 4), addi(4, 4, 4)});
    code.push_back(bdnz((word - int(code.size())) * 4));
    code.insert(code.end(), {li(5, 0x11), stw(5, 14, 0), lis(7, 2), mtctr(7)});          // EHV
    const int poll = int(code.size());
    code.insert(code.end(), {lwz(17, 14, 0), andi_(19, 17, 0x400), bne(8), bdnz(-12)});
    poll_lo = kBase + 4 * poll;
    poll_hi = kBase + 4 * (poll + 3);
    code.insert(code.end(), {li(5, 0x10), stw(5, 14, 0), li(5, 0), stw(5, 14, 0), cmplw(4, 21)});
    code.push_back(blt((page - int(code.size())) * 4));
    code.insert(code.end(), {li(7, kFlash), lis(8, kBuffer >> 16), ori(8, 8, kBuffer & 0xFFFF), li(10, 0),
                             li(20, 0), li(23, 0)});
    const int cmp = int(code.size());
    code.insert(code.end(), {lbz(19, 7, 0), lbzx(22, 8, 10), add(23, 23, 19), add(23, 23, 22), cmpw(19, 22),
                             beq(8), addi(20, 20, 1), addi(7, 7, 1), addi(10, 10, 1), cmplw(7, 21)});
    code.push_back(blt((cmp - int(code.size())) * 4));
    code.insert(code.end(), {lis(8, kBase >> 16), stw(20, 8, 0x100), stw(23, 8, 0x104), stw(17, 8, 0x108), kTrap});
    load(kBase, code);
    std::vector<uint32_t> data;
    for (uint32_t k = 0; k < (kEnd - kFlash) / 4; ++k) data.push_back(0x01020304u * (k + 1) ^ 0xA5C3u * k);
    load(kBuffer, data);
    Core& c = board->core(0);
    c.cpu.pc = kBase;
    c.once.dbcr0 = kDbcr0Edm | kDbcr0Trap;
    c.hid0 = 0x4000; // the time base counts instructions
    c.mode = CoreMode::Running;
  }
  void load(uint32_t at, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      board->load_bytes(at, be, 4);
      at += 4;
    }
  }
};

// Everything the host or the routine could see of the two boards.
void expect_same_boards(ProgramRun& on, ProgramRun& off) {
  Board& a = *on.board;
  Board& z = *off.board;
  const Core& ca = a.core(0);
  const Core& cz = z.core(0);
  EXPECT_EQ(ca.mode, cz.mode);
  EXPECT_TRUE(ca.cpu == cz.cpu);
  EXPECT_EQ(ca.cpu.pc, cz.cpu.pc);
  EXPECT_EQ(ca.cpu.ctr, cz.cpu.ctr);
  EXPECT_EQ(ca.once.ir, cz.once.ir);
  EXPECT_EQ(ca.once.dbsr, cz.once.dbsr);
  EXPECT_EQ(std::memcmp(ca.pc_fifo.entry, cz.pc_fifo.entry, sizeof ca.pc_fifo.entry), 0);
  EXPECT_EQ(ca.pc_fifo.next, cz.pc_fifo.next);
  EXPECT_EQ(ca.pc_fifo.read_pos, cz.pc_fifo.read_pos);
  EXPECT_EQ(ca.tbl, cz.tbl);
  EXPECT_EQ(a.counters.run_instructions, z.counters.run_instructions);
  EXPECT_EQ(a.now_ns(), z.now_ns());
  std::vector<uint8_t> ma(0x1000), mz(0x1000);
  a.peek_bytes(kBase, ma.data(), ma.size());
  z.peek_bytes(kBase, mz.data(), mz.size());
  EXPECT_TRUE(ma == mz);
  a.peek_bytes(0, ma.data(), 0x200);
  z.peek_bytes(0, mz.data(), 0x200);
  EXPECT_EQ(std::memcmp(ma.data(), mz.data(), 0x200), 0);
  for (uint32_t reg : {FlashCtl::kMcr, FlashCtl::kAr}) {
    uint32_t va = 0, vz = 1;
    ASSERT_TRUE(a.flash->reg_read(reg, 4, va));
    ASSERT_TRUE(z.flash->reg_read(reg, 4, vz));
    EXPECT_EQ(va, vz) << "register " << reg;
  }
}

}  // namespace

// The same routine and the same host on two boards, one with decoded instructions, data windows and idle
// loops charged, one through the engine and the board alone: the host halts both every few steps (mid-wait
// among them), compares everything, and lets them go on.
TEST(SimIdleLoop, FlashRoutineRunsAsTheGeneralPathAtEveryHalt) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    ProgramRun on(device, false), off(device, true);
    const uint64_t steps[] = {1000, 1000, 333, 7000, 1000, 2500};
    unsigned halts = 0, mid_wait = 0;
    for (unsigned i = 0; i < 400 && off.board->core(0).mode == CoreMode::Running; ++i) {
      on.board->advance(steps[i % std::size(steps)]);
      off.board->advance(steps[i % std::size(steps)]);
      if (i % 3 != 1 || off.board->core(0).mode != CoreMode::Running) continue;
      for (ProgramRun* r : {&on, &off}) r->board->enter_debug(r->board->core(0), 0);
      ++halts;
      const uint32_t pc = off.board->core(0).cpu.pc;
      if (pc >= off.poll_lo && pc <= off.poll_hi) ++mid_wait;
      expect_same_boards(on, off);
      if (testing::Test::HasFailure()) return;
      for (ProgramRun* r : {&on, &off}) r->board->debug_go(r->board->core(0), true);
    }
    ASSERT_EQ(off.board->core(0).mode, CoreMode::Debug) << "the routine did not reach its trap";
    expect_same_boards(on, off);
    EXPECT_GT(mid_wait, 2u);
    EXPECT_GT(halts, mid_wait);
    uint8_t result[12];
    off.board->peek_bytes(kBase + 0x100, result, sizeof result);
    EXPECT_EQ(result[3], 0) << "flash differs from the buffer";
    EXPECT_EQ(result[10] & 0x06, 0x06); // DONE and PEG of the last page
    EXPECT_GT(on.board->counters.idle_instructions, 0u);
    EXPECT_EQ(off.board->counters.idle_instructions, 0u);
  }
}
