// The flash controller at its register map, driven over the bus as a flash routine drives it:
// locks and passwords, the interlock write, selects, over-programming, stuck bits and failing erases.
#include "sim/board_run.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zdb::sim;

namespace {

using F = FlashCtl;

struct FlashCtlTest : ::testing::Test {
  void use(const char* device) {
    b = Board::create(device);
    attach_run_support(*b);
    base = flash_ctl_base(b->device());
  }
  std::unique_ptr<Board> b;
  uint32_t base = 0;

  uint32_t reg(uint32_t off) {
    uint32_t v = 0;
    EXPECT_EQ(b->bus_read(base + off, 4, v), MemFault::None);
    return v;
  }
  void set(uint32_t off, uint32_t v) { ASSERT_EQ(b->bus_write(base + off, 4, v), MemFault::None); }
  uint32_t word(uint32_t pa) {
    uint32_t v = 0;
    b->bus_read(pa, 4, v);
    return v;
  }
  void store(uint32_t pa, uint32_t v) { ASSERT_EQ(b->bus_write(pa, 4, v), MemFault::None); }
  void unlock(uint32_t lmlr = 0, uint32_t slmlr = 0, uint32_t hlr = 0) {
    set(F::kLmlr, F::kLmlrPassword);
    set(F::kLmlr, lmlr);
    set(F::kSlmlr, F::kSlmlrPassword);
    set(F::kSlmlr, slmlr);
    set(F::kHlr, F::kHlrPassword);
    set(F::kHlr, hlr);
  }
  // EHV, poll DONE, read PEG, clear EHV, then the mode: as the manual lays the sequence out.
  bool run(uint32_t mode) {
    set(F::kMcr, mode | F::kEhv);
    int polls = 0;
    while (!(reg(F::kMcr) & F::kDone) && polls++ < 10000) b->advance(10000);
    bool ok = reg(F::kMcr) & F::kPeg;
    set(F::kMcr, mode);
    set(F::kMcr, 0);
    return ok;
  }
  bool program(uint32_t pa, std::initializer_list<uint32_t> words) {
    set(F::kMcr, F::kPgm);
    for (uint32_t w : words) store(pa, w), pa += 4;
    return run(F::kPgm);
  }
  bool erase(uint32_t lmsr, uint32_t hsr, uint32_t interlock = 0) {
    set(F::kMcr, F::kErs);
    set(F::kLmsr, lmsr);
    set(F::kHsr, hsr);
    store(interlock, 0xFFFFFFFF);
    return run(F::kErs);
  }
  // Backdoor: programmed content as a flash file would bring it.
  void preload(uint32_t pa, uint32_t v) {
    uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    ASSERT_TRUE(b->load_bytes(pa, be, 4));
    b->flash->array_loaded();
  }
};

TEST_F(FlashCtlTest, Mpc5554LayoutAndResetState) {
  use("mpc5554");
  EXPECT_EQ(base, 0xC3F88000u);
  const auto& bl = b->flash->blocks();
  ASSERT_EQ(bl.size(), 6u + 2 + 12);
  const uint32_t low[] = {0x0, 0x4000, 0x10000, 0x1C000, 0x20000, 0x30000}; // the boot-header addresses
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(bl[i].offset, low[i]);
  EXPECT_EQ(bl[6].offset, 0x40000u);
  EXPECT_EQ(bl[8].offset, 0x80000u);
  EXPECT_EQ(bl.back().offset + bl.back().size, 0x200000u);
  // Everything locked, lock enables clear, DONE and PEG set.
  EXPECT_EQ(reg(F::kLmlr), 0x0013003Fu);
  EXPECT_EQ(reg(F::kSlmlr), 0x0013003Fu);
  EXPECT_EQ(reg(F::kHlr), 0x00000FFFu);
  EXPECT_EQ(reg(F::kMcr), F::kDone | F::kPeg);
  uint32_t v;
  EXPECT_NE(b->bus_read(base + 0x24, 4, v), MemFault::None); // past the register block
}

TEST_F(FlashCtlTest, Mpc5516LayoutAtItsOwnBase) {
  use("mpc5516");
  EXPECT_EQ(base, 0xFFFF8000u);
  const auto& bl = b->flash->blocks();
  ASSERT_EQ(bl.size(), 8u + 2 + 4);
  EXPECT_EQ(bl[2].offset, 0x8000u);
  EXPECT_EQ(bl[7].offset, 0x30000u);
  EXPECT_EQ(reg(F::kLmlr), 0x001300FFu);
  EXPECT_EQ(reg(F::kHlr), 0x0000000Fu);
  unlock();
  EXPECT_TRUE(program(0x90000, {0x11223344}));
  EXPECT_EQ(word(0x90000), 0x11223344u);
}

// Each case runs on a fresh MPC5554 board; `ok` is the PEG of the last operation, then one word is checked.
struct Case {
  const char* name;
  std::function<bool(FlashCtlTest&)> run;
  bool ok;
  uint32_t at, expect;
};

TEST_F(FlashCtlTest, ControllerCases) {
  const Case cases[] = {
      {"locked after reset: program refused", [](FlashCtlTest& t) { return t.program(0x4000, {0x12345678}); },
       false, 0x4000, 0xFFFFFFFF},
      {"unlocked: program", [](FlashCtlTest& t) { t.unlock(); return t.program(0x4000, {0x12345678, 0x9ABCDEF0}); },
       true, 0x4004, 0x9ABCDEF0},
      {"wrong password leaves the locks",
       [](FlashCtlTest& t) {
         t.set(F::kLmlr, 0xA1A11112);
         t.set(F::kLmlr, 0);
         t.set(F::kSlmlr, F::kSlmlrPassword);
         t.set(F::kSlmlr, 0);
         EXPECT_EQ(t.reg(F::kLmlr), 0x0013003Fu);
         return t.program(0x4000, {0});
       },
       false, 0x4000, 0xFFFFFFFF},
      {"secondary lock alone still locks",
       [](FlashCtlTest& t) {
         t.set(F::kLmlr, F::kLmlrPassword);
         t.set(F::kLmlr, 0);
         EXPECT_EQ(t.reg(F::kLmlr), F::kLockEnable);
         return t.program(0x4000, {0});
       },
       false, 0x4000, 0xFFFFFFFF},
      {"high blocks answer to HLR only",
       [](FlashCtlTest& t) { t.unlock(0x0013003F, 0x0013003F, 0xFFE); return t.program(0x80000, {0x55AA55AA}); },
       true, 0x80000, 0x55AA55AA},
      {"plain store outside a sequence is ignored", [](FlashCtlTest& t) { t.unlock(); t.store(0x4000, 0); return true; },
       true, 0x4000, 0xFFFFFFFF},
      {"EHV without the interlock write does nothing",
       [](FlashCtlTest& t) {
         t.preload(0x4000, 0x12345678);
         t.unlock();
         t.set(F::kMcr, F::kErs);
         t.set(F::kLmsr, 2);
         t.set(F::kMcr, F::kErs | F::kEhv);
         EXPECT_EQ(t.reg(F::kMcr) & (F::kEhv | F::kDone), F::kDone);
         t.set(F::kMcr, 0);
         return true;
       },
       true, 0x4000, 0x12345678},
      {"erase takes the selected block only",
       [](FlashCtlTest& t) {
         t.preload(0x0, 0x11111111);
         t.preload(0x4000, 0x22222222);
         t.unlock();
         EXPECT_TRUE(t.erase(1u << 1, 0));
         EXPECT_EQ(t.word(0x0), 0x11111111u);
         return true;
       },
       true, 0x4000, 0xFFFFFFFF},
      {"erase of a selected locked block fails and keeps it",
       [](FlashCtlTest& t) { t.preload(0x80000, 0x33333333); t.unlock(0, 0, 0x1); return t.erase(0, 1, 0x80000); }, false,
       0x80000, 0x33333333},
      {"erase with nothing selected fails", [](FlashCtlTest& t) { t.unlock(); return t.erase(0, 0); }, false, 0, 0xFFFFFFFF},
      {"programmed twice: refused, AR names it",
       [](FlashCtlTest& t) {
         t.unlock();
         EXPECT_TRUE(t.program(0x4000, {0x12345678, 0xF0F0F0F0}));
         bool ok = t.program(0x4004, {0x0000FFFF});
         EXPECT_EQ(t.reg(F::kAr), 0x4000u);
         return ok;
       },
       false, 0x4004, 0xF0F0F0F0},
      {"other doubleword of the page programs",
       [](FlashCtlTest& t) {
         t.unlock();
         EXPECT_TRUE(t.program(0x4000, {0x12345678, 0xF0F0F0F0}));
         return t.program(0x4008, {0x0000FFFF});
       },
       true, 0x4008, 0x0000FFFF},
      {"stores outside the interlocked page are dropped",
       [](FlashCtlTest& t) {
         t.unlock();
         t.set(F::kMcr, F::kPgm);
         t.store(0x4000, 0x01020304);
         t.store(0x4020, 0x05060708);
         EXPECT_TRUE(t.run(F::kPgm));
         return true;
       },
       true, 0x4020, 0xFFFFFFFF},
      {"clearing EHV lets the next store start the next page",
       [](FlashCtlTest& t) {
         t.unlock();
         t.set(F::kMcr, F::kPgm);
         t.store(0x4000, 0x01020304);
         t.set(F::kMcr, F::kPgm | F::kEhv);
         t.b->advance(1000000);
         t.set(F::kMcr, F::kPgm);
         t.store(0x4020, 0x05060708);
         EXPECT_EQ(t.reg(F::kAr), 0x4020u);
         t.set(F::kMcr, F::kPgm | F::kEhv);
         t.b->advance(1000000);
         bool ok = t.reg(F::kMcr) & F::kPeg;
         t.set(F::kMcr, F::kPgm);
         t.set(F::kMcr, 0);
         EXPECT_EQ(t.word(0x4000), 0x01020304u);
         return ok;
       },
       true, 0x4020, 0x05060708},
      {"bit stuck at 1 fails the program",
       [](FlashCtlTest& t) { t.b->flash->stick_bits(0x8001, 0x01, 0x01); t.unlock(); return t.program(0x8000, {0}); },
       false, 0x8000, 0x00010000},
      {"bit stuck at 0 fails the erase",
       [](FlashCtlTest& t) { t.b->flash->stick_bits(0x8001, 0x01, 0x00); t.unlock(); return t.erase(1u << 1, 0); },
       false, 0x8000, 0xFFFEFFFF},
      {"injected erase failure, once",
       [](FlashCtlTest& t) {
         EXPECT_TRUE(t.b->flash->fail_next_erase_at(0x10004));
         t.unlock();
         EXPECT_FALSE(t.erase(1u << 2, 0));
         EXPECT_EQ(t.word(0x10000), 0u);
         return t.erase(1u << 2, 0);
       },
       true, 0x10000, 0xFFFFFFFF},
      {"clearing EHV aborts the operation",
       [](FlashCtlTest& t) {
         t.unlock();
         t.set(F::kMcr, F::kPgm);
         t.store(0x4000, 0);
         t.set(F::kMcr, F::kPgm | F::kEhv);
         EXPECT_EQ(t.reg(F::kMcr) & F::kDone, 0u);
         t.set(F::kLmsr, 3); // ignored while high voltage is on
         EXPECT_EQ(t.reg(F::kLmsr), 0u);
         t.set(F::kMcr, F::kPgm);
         EXPECT_EQ(t.reg(F::kMcr) & F::kDone, F::kDone);
         return bool(t.reg(F::kMcr) & F::kPeg);
       },
       false, 0x4000, 0},
      {"reset locks again",
       [](FlashCtlTest& t) {
         t.unlock();
         t.b->async_reset(0x08000000);
         t.b->advance(1000000);
         EXPECT_EQ(t.reg(F::kLmlr), 0x0013003Fu);
         return t.program(0x4000, {0});
       },
       false, 0x4000, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use("mpc5554");
    EXPECT_EQ(c.run(*this), c.ok);
    EXPECT_EQ(word(c.at), c.expect);
  }
}

} // namespace
