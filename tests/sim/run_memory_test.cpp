// A running core's memory accesses through TLB1 as the run loop keeps its recent translations: an
// earlier entry keeps its addresses, tlbwe takes effect at once, MSR[PR] changes the rights.
#include "sim/board_run.h"

#include <gtest/gtest.h>

#include "wire.h"

#include <initializer_list>
#include <string>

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
  Core& run(std::initializer_list<uint32_t> code) {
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

// Code already executed (and read in place by the run loop) and then overwritten runs as written at
// once: a store by the core itself, and between run steps a debugger's Nexus write (a breakpoint
// word), and the loader's write into RAM and into the flash array (the flash controller's path).
TEST(SimRunMemory, CodeOverwrittenAfterRunningRunsAsWritten) {
  constexpr uint32_t kLi6_1 = 0x38C00001, kLi6_2 = 0x38C00002, kBlr = 0x4E800020;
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
  // A loop `li r6,1 ; b .-4` running in RAM or flash; its first word becomes a trap or the breakpoint word.
  struct Case { const char* how; uint32_t at; uint32_t word; };
  for (const Case& k : {Case{"load_bytes into RAM", kSram + 0x100, kTrap},
                        Case{"load_bytes into flash", 0x4000, kTrap},
                        Case{"Nexus write", kSram + 0x100, 0x00000000}}) {
    SCOPED_TRACE(k.how);
    RunningCore r;
    Core& c = r.b->core(0);
    if (k.at < kSram) {
      const uint8_t code[8] = {0x38, 0xC0, 0x00, 0x01, 0x4B, 0xFF, 0xFF, 0xFC};
      ASSERT_TRUE(r.b->load_bytes(k.at, code, 8));
    } else {
      r.word(k.at, kLi6_1);
      r.word(k.at + 4, 0x4BFFFFFC);
    }
    c.once.ocr |= ocr::Fdb;
    r.run({lis(3, uint16_t(k.at >> 16)), ori(3, 3, uint16_t(k.at)), 0x7C6903A6 /* mtctr r3 */, 0x4E800420 /* bctr */});
    ASSERT_EQ(c.mode, CoreMode::Running);
    EXPECT_EQ(c.cpu.gpr[6], 1u);
    if (std::string(k.how) == "Nexus write") {
      simtest::Wire w(*r.b);
      w.select_once();
      w.write_once(once_reg::Ocr, ocr::Fdb);
      w.nexus_write(9, k.at);         // RWA
      w.nexus_write(7, 0xD0C00004);   // RWCS: one 32-bit write
      w.nexus_write(10, k.word);      // RWD
    } else {
      const uint8_t be[4] = {uint8_t(k.word >> 24), uint8_t(k.word >> 16), uint8_t(k.word >> 8), uint8_t(k.word)};
      ASSERT_TRUE(r.b->load_bytes(k.at, be, 4));
    }
    for (int i = 0; i < 100 && c.mode == CoreMode::Running; ++i) r.b->advance(1000);
    EXPECT_EQ(c.mode, CoreMode::Debug);
    EXPECT_EQ(c.cpu.pc, k.word == kTrap ? k.at : k.at + 4); // a trap stops at itself, the breakpoint after it
  }
}
