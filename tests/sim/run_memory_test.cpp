// A running core's memory accesses through TLB1 as the run loop keeps its recent translations: an
// earlier entry keeps its addresses, tlbwe takes effect at once, MSR[PR] changes the rights. Code the
// run loop has decoded runs as memory holds it after every way of changing it.
#include "sim/board_run.h"
#include "sim/flash_ctl.h"

#include <gtest/gtest.h>

#include "wire.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace zdb::sim;

namespace {

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t lis(unsigned d, uint16_t v) { return 0x3C000000u | d << 21 | v; }
constexpr uint32_t ori(unsigned a, unsigned s, uint16_t v) { return 0x60000000u | s << 21 | a << 16 | v; }
constexpr uint32_t lwz(unsigned d, unsigned a, uint16_t off) { return 0x80000000u | d << 21 | a << 16 | off; }
constexpr uint32_t mtspr(unsigned spr, unsigned s) {
  return 0x7C0003A6u | s << 21 | (spr & 0x1F) << 16 | ((spr >> 5) & 0x1F) << 11;
}
constexpr uint32_t mtmsr(unsigned s) { return 0x7C000124u | s << 21; }
constexpr uint32_t kTlbwe = 0x7C0007A4, kIsync = 0x4C00012C, kTrap = 0x7FE00008;

struct RunningCore {
  std::unique_ptr<Board> b = Board::create("mpc5554");
  RunningCore() {
    attach_run_support(*b);
    for (uint32_t k = 1; k <= 4; ++k) word(kSram + 0x1000 * k, 0x11111111u * k);
  }
  void word(uint32_t pa, uint32_t w) {
    const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    ASSERT_TRUE(b->load_bytes(pa, be, 4));
  }
  // EA 0x50000000: a 4 KB page in entry 5, inside a 16 KB page in entry 6.
  void map_window(uint32_t mas3_of_5) {
    Core& c = b->core(0);
    c.tlb[5] = {0xC0000100u, 0x50000000u, 0x40001000u | mas3_of_5};
    c.tlb[6] = {0xC0000200u, 0x50000000u, 0x4000003Fu};
  }
  Core& run(std::initializer_list<uint32_t> code) { return run(std::vector<uint32_t>(code)); }
  Core& run(const std::vector<uint32_t>& code) {
    uint32_t a = kSram;
    for (uint32_t w : code) word(a, w), a += 4;
    Core& c = b->core(0);
    c.cpu.pc = kSram;
    c.once.dbcr0 = kDbcr0Edm | kDbcr0Trap;
    c.mode = CoreMode::Running;
    for (int i = 0; i < 100 && c.mode == CoreMode::Running; ++i) b->advance(1000);
    return c;
  }
};

}  // namespace

TEST(SimRunMemory, EarlierEntriesKeepTheirAddressesAndTlbweTakesEffectAtOnce) {
  RunningCore r;
  r.map_window(0x3F);
  Core& c = r.run({lis(4, 0x5000), lwz(5, 4, 0x2000), lwz(6, 4, 0),                          // entry 6, then 5
                   lis(7, 0x1005), mtspr(624, 7), lis(7, 0xC000), ori(7, 7, 0x0100), mtspr(625, 7),
                   lis(7, 0x5000), mtspr(626, 7), lis(7, 0x4000), ori(7, 7, 0x303F), mtspr(627, 7),
                   kTlbwe, kIsync, lwz(8, 4, 0), kTrap});                                    // entry 5 moved
  ASSERT_EQ(c.mode, CoreMode::Debug);
  EXPECT_EQ(c.cpu.gpr[5], 0x22222222u);
  EXPECT_EQ(c.cpu.gpr[6], 0x11111111u);
  EXPECT_EQ(c.cpu.gpr[8], 0x33333333u);
}

TEST(SimRunMemory, UserModeLosesWhatOnlyTheSupervisorMayRead) {
  RunningCore r;
  r.map_window(0x34); // SX, SW, UX: no read right for the user, none for the supervisor either
  r.b->core(0).tlb[5].mas3 |= 0x01; // SR
  Core& c = r.run({lis(4, 0x5000), lwz(5, 4, 0), lis(9, 0), ori(9, 9, 0x4000), mtmsr(9), lwz(6, 4, 0), kTrap});
  EXPECT_EQ(c.cpu.gpr[5], 0x11111111u);
  EXPECT_EQ(c.mode, CoreMode::Checkstop);
  EXPECT_EQ(c.cpu.pc, kSram + 0x14); // the user-mode load
  EXPECT_EQ(c.cpu.gpr[6], 0u);
}

// A TLB entry changed between two steps of the board (here from outside, as a debugger's tlbwe in
// debug mode would) holds from the next step on.
TEST(SimRunMemory, TlbChangedBetweenStepsHoldsFromTheNextStep) {
  RunningCore r;
  r.map_window(0x3F);
  Core& c = r.run({lis(4, 0x5000), lwz(5, 4, 0), 0x4BFFFFFC}); // loop: lwz ; b loop
  ASSERT_EQ(c.mode, CoreMode::Running);
  EXPECT_EQ(c.cpu.gpr[5], 0x11111111u);
  c.tlb[5].mas3 = 0x4000403F;
  r.b->advance(1000);
  EXPECT_EQ(c.cpu.gpr[5], 0x44444444u);
}

// Code already executed (and decoded by the run loop) and then overwritten runs as written at once.
// Stores by the core itself: a plain store into an instruction, stmw, dcbz.
TEST(SimRunMemory, CodeOverwrittenByTheCoreRunsAsWritten) {
  constexpr uint32_t kLi6_1 = 0x38C00001, kBlr = 0x4E800020, kNop = 0x60000000;
  struct Case {
    const char* how;
    std::vector<uint32_t> code;
    uint32_t stop_at; // offset of the stop PC
    uint32_t r6;
  };
  const Case cases[] = {
      // li r6,1 runs, stb turns it into li r6,2, the loop runs it again and ends at the trap.
      {"stb into an executed li",
       {lis(3, 0x4000), 0x38A00002 /* li r5,2 */, kLi6_1, 0x2C060002 /* cmpwi r6,2 */, 0x4182000C /* beq +12 */,
        0x98A3000B /* stb r5,11(r3) */, 0x4BFFFFF0 /* b -16 */, kTrap},
       0x1C, 2},
      // A function at 0x40 (li r6,1 ; blr) runs, stmw writes trap ; blr over it, the second call traps.
      {"stmw over a called function",
       {lis(3, 0x4000), lis(30, 0x7FE0), ori(30, 30, 8), lis(31, 0x4E80), ori(31, 31, 0x20),
        0x4800002D /* bl 0x40 */, 0xBFC30040 /* stmw r30,0x40(r3) */, 0x48000025 /* bl 0x40 */, kTrap, kNop,
        kNop, kNop, kNop, kNop, kNop, kNop, kLi6_1, kBlr},
       0x40, 1},
      // A function at 0x20 runs, dcbz clears its line, the second call meets the breakpoint word there.
      {"dcbz over a called function",
       {lis(3, 0x4000), ori(3, 3, 0x20), 0x48000019 /* bl 0x20 */, 0x7C001FEC /* dcbz 0,r3 */,
        0x48000011 /* bl 0x20 */, kTrap, kNop, kNop, kLi6_1, kBlr},
       0x24, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    RunningCore r;
    r.b->core(0).once.ocr |= ocr::Fdb;
    Core& c = r.run(k.code);
    ASSERT_EQ(c.mode, CoreMode::Debug);
    EXPECT_EQ(c.cpu.pc, kSram + k.stop_at);
    EXPECT_EQ(c.cpu.gpr[6], k.r6);
  }
  {
    RunningCore r;
    r.word(kSram + 0x40, kLi6_1);
    r.word(kSram + 0x44, kBlr);
    // bl 0x40 ; stw r5 over 0x40 ; bl 0x40 ; trap
    Core& c = r.run({lis(4, 0x4000), lis(5, 0x38C0), ori(5, 5, 2), 0x48000035, 0x7CC73378 /* mr r7,r6 */,
                     0x90A40040 /* stw r5,0x40(r4) */, 0x48000029, kTrap});
    ASSERT_EQ(c.mode, CoreMode::Debug);
    EXPECT_EQ(c.cpu.gpr[7], 1u);
    EXPECT_EQ(c.cpu.gpr[6], 2u);
  }
}

namespace {

// The word as memory holds it (Nexus data travels least significant byte first).
void nexus_word(Board& b, uint32_t at, uint32_t word) {
  simtest::Wire w(b);
  w.select_once();
  w.write_once(once_reg::Ocr, ocr::Fdb);
  w.nexus_write(9, at);         // RWA
  w.nexus_write(7, 0xD0C00004); // RWCS: one 32-bit write
  w.nexus_write(10, __builtin_bswap32(word)); // RWD
}

// Erases the flash block holding `at` and programs `words` there through the flash controller's
// registers, as a flash programmer does with the core halted.
void reflash(Board& b, uint32_t at, std::initializer_list<uint32_t> words) {
  FlashCtl& f = *b.flash;
  const FlashBlock& blk = f.blocks()[size_t(f.block_of(at))];
  ASSERT_EQ(blk.space, FlashBlock::Low);
  for (uint32_t reg : {FlashCtl::kLmlr, FlashCtl::kSlmlr}) {
    f.reg_write(reg, 4, reg == FlashCtl::kLmlr ? FlashCtl::kLmlrPassword : FlashCtl::kSlmlrPassword);
    f.reg_write(reg, 4, FlashCtl::kLockEnable); // every block unlocked
  }
  f.reg_write(FlashCtl::kLmsr, 4, 1u << blk.index);
  auto operation = [&](uint32_t mode, auto&& stores) {
    f.reg_write(FlashCtl::kMcr, 4, mode);
    stores();
    f.reg_write(FlashCtl::kMcr, 4, mode | FlashCtl::kEhv);
    b.advance(f.erase_ns + f.program_ns);
    uint32_t mcr = 0;
    f.reg_read(FlashCtl::kMcr, 4, mcr);
    EXPECT_TRUE((mcr & FlashCtl::kDone) && (mcr & FlashCtl::kPeg)) << std::hex << mcr;
    f.reg_write(FlashCtl::kMcr, 4, mode);
    f.reg_write(FlashCtl::kMcr, 4, 0);
  };
  operation(FlashCtl::kErs, [&] { f.array_store(at, 4, 0); });
  operation(FlashCtl::kPgm, [&] {
    uint32_t a = at;
    for (uint32_t w : words) f.array_store(a, 4, w), a += 4;
  });
}

}  // namespace

// A loop `li r6,1 ; b .-4` runs in RAM or flash; then its code changes from outside between run steps:
// the loader (RAM and flash), a debugger's Nexus write of the breakpoint word (and its restore), the
// flash controller's erase and program, and a TLB change that maps other memory at the loop's address.
TEST(SimRunMemory, CodeOverwrittenAfterRunningRunsAsWritten) {
  constexpr uint32_t kLi6_1 = 0x38C00001, kLoop = 0x4BFFFFFC, kEa = 0x50000000;
  auto bytes_of = [](uint32_t w) { return std::vector<uint8_t>{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}; };
  struct Case {
    const char* how;
    uint32_t at;
    std::function<void(RunningCore&, uint32_t at)> change;
    CoreMode mode;
    uint32_t pc; // for a stop: its PC; running: r6
  };
  const Case cases[] = {
      {"load_bytes into RAM", kSram + 0x100,
       [&](RunningCore& r, uint32_t at) { ASSERT_TRUE(r.b->load_bytes(at, bytes_of(kTrap).data(), 4)); },
       CoreMode::Debug, kSram + 0x100},
      {"load_bytes into flash", 0x4000,
       [&](RunningCore& r, uint32_t at) { ASSERT_TRUE(r.b->load_bytes(at, bytes_of(kTrap).data(), 4)); },
       CoreMode::Debug, 0x4000},
      {"Nexus write of the breakpoint word", kSram + 0x100,
       [](RunningCore& r, uint32_t at) { nexus_word(*r.b, at, 0); }, CoreMode::Debug, kSram + 0x104},
      {"breakpoint word written and restored through Nexus", kSram + 0x100,
       [](RunningCore& r, uint32_t at) {
         Core& c = r.b->core(0);
         nexus_word(*r.b, at, 0);
         for (int i = 0; i < 100 && c.mode == CoreMode::Running; ++i) r.b->advance(1000);
         ASSERT_EQ(c.mode, CoreMode::Debug);
         ASSERT_EQ(c.cpu.pc, at + 4);
         nexus_word(*r.b, at, 0x38C00005); // li r6,5 where the word was
         c.cpu.pc = at;                    // resumed at the breakpoint's address
         c.mode = CoreMode::Running;
       },
       CoreMode::Running, 5},
      {"flash erased and programmed with the core halted", 0x4000,
       [](RunningCore& r, uint32_t at) {
         Core& c = r.b->core(0);
         c.mode = CoreMode::Halted;
         reflash(*r.b, at, {0x38C00003 /* li r6,3 */, kLoop});
         c.cpu.pc = at;
         c.mode = CoreMode::Running;
       },
       CoreMode::Running, 3},
      {"TLB entry moved to other memory", kEa,
       [](RunningCore& r, uint32_t) { r.b->core(0).tlb[5].mas3 = 0x4000403F; }, CoreMode::Running, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    RunningCore r;
    Core& c = r.b->core(0);
    if (k.at == kEa) {
      r.map_window(0x3F); // kEa at 0x40001000; after the change at 0x40004000 (li r6,4 there)
      r.word(kSram + 0x1000, kLi6_1);
      r.word(kSram + 0x1004, kLoop);
      r.word(kSram + 0x4000, 0x38C00004);
      r.word(kSram + 0x4004, kLoop);
    } else if (k.at < kSram) {
      std::vector<uint8_t> code = bytes_of(kLi6_1), b = bytes_of(kLoop);
      code.insert(code.end(), b.begin(), b.end());
      ASSERT_TRUE(r.b->load_bytes(k.at, code.data(), 8));
    } else {
      r.word(k.at, kLi6_1);
      r.word(k.at + 4, kLoop);
    }
    c.once.ocr |= ocr::Fdb;
    r.run({lis(3, uint16_t(k.at >> 16)), ori(3, 3, uint16_t(k.at)), 0x7C6903A6 /* mtctr r3 */, 0x4E800420 /* bctr */});
    ASSERT_EQ(c.mode, CoreMode::Running);
    EXPECT_EQ(c.cpu.gpr[6], 1u);
    k.change(r, k.at);
    c.cpu.gpr[6] = 0;
    for (int i = 0; i < 100 && c.mode == CoreMode::Running; ++i) r.b->advance(1000);
    EXPECT_EQ(c.mode, k.mode);
    if (k.mode == CoreMode::Running) EXPECT_EQ(c.cpu.gpr[6], k.pc);
    else EXPECT_EQ(c.cpu.pc, k.pc);
  }
}
