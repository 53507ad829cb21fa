// The read cache against the simulated board: line placement and reuse, per-core lines, bytes no
// access size can read, and what a running target refuses.
#include "debuginfo/debug_context.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "tests/ppc/sim_target.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zdb;
using namespace zdb::ppc;

namespace {

class E2EReadCache : public ::testing::Test {
protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_read_cache_state();
    reset_run_state();
    read_cache().read_cache_enabled = true;
    for (uint32_t k = 0; k < 0x200; ++k) {
      uint8_t v = uint8_t(k * 3 + 1);
      t.board->load_bytes(kSram + k, &v, 1);
    }
  }
  void TearDown() override {
    reset_read_cache_state();
    reset_run_state();
    t.close();
  }
  int line_at(uint32_t a) {
    for (int k = 0; k < cache_line_count; ++k)
      if (read_cache().lines[size_t(k)].line_valid && read_cache().lines[size_t(k)].line_address == a) return k;
    return -1;
  }
  uint64_t dr_scans() { return t.board->counters.dr_scans; }

  static constexpr uint32_t kSram = 0x40000000;
  testing_fakes::SimTarget t;
};

TEST_F(E2EReadCache, LinesFillOnMissesAndServeHitsWithoutTheWire) {
  EXPECT_EQ(read_target_byte(kSram + 3), uint8_t(3 * 3 + 1));
  EXPECT_EQ(line_at(kSram), 0);
  const uint64_t scans = dr_scans();
  EXPECT_EQ(read_target_byte(kSram + 0x3F), uint8_t(0x3F * 3 + 1)); // same line
  EXPECT_EQ(dr_scans(), scans);
  read_target_byte(kSram + 0x40);
  EXPECT_EQ(line_at(kSram + 0x40), 1);
  read_target_byte(kSram + 0x10F);
  read_target_byte(kSram + 0xF8); // overlaps the line at 0x100
  EXPECT_EQ(line_at(kSram + 0xF0), 3);
  // Words and longs are composed big-endian from the bytes.
  EXPECT_EQ(read_target_long(kSram + 4), uint32_t(13 << 24 | 16 << 16 | 19 << 8 | 22));
  // The seventeenth fill after an invalidation reuses line 0.
  invalidate_read_cache();
  for (uint32_t k = 0; k < 17; ++k) read_target_byte(kSram + 0x1000 + k * 0x40);
  EXPECT_EQ(line_at(kSram + 0x1000 + 16 * 0x40), 0);
  // The one core serves every value that names a core: its line serves them all without the wire.
  set_memory_access_core(2);
  EXPECT_EQ(read_target_byte(kSram + 0x1F0), uint8_t(0x1F0 * 3 + 1));
  const uint64_t filled = dr_scans();
  for (uint8_t m : {3, 1, 0}) {
    set_memory_access_core(m);
    EXPECT_EQ(read_target_byte(kSram + 0x1F0), uint8_t(0x1F0 * 3 + 1));
  }
  EXPECT_EQ(dr_scans(), filled);
}

TEST_F(E2EReadCache, BytesNoWidthCanReadAreMarkedAndTheRestRead) {
  // A word-only block reads completely; a hole stays unreadable, and so does any word composed of it.
  const uint32_t word_only = 0xC3F80000;
  EXPECT_NE(read_target_byte(word_only + 1), unreadable_byte);
  EXPECT_EQ(read_target_byte(0x30000000), unreadable_byte);
  EXPECT_TRUE(iq().access_error);
  // The line at 0x4000FFF0 runs past the end of SRAM: its last 48 bytes fail, the first 16 read.
  const uint32_t end = kSram + 0x10000;
  uint8_t v = 0x5A;
  t.board->load_bytes(end - 1, &v, 1);
  EXPECT_EQ(read_target_byte(end - 1), 0x5A);
  EXPECT_FALSE(iq().access_error);
  EXPECT_EQ(read_target_byte(end), unreadable_byte);
  read_target_word(end - 1);
  EXPECT_TRUE(iq().access_error); // the first byte read, the second did not
  read_target_long(end - 2);
  EXPECT_TRUE(iq().access_error);
  iq().access_error = false;
  EXPECT_EQ(read_target_word(end - 2), 0x005A);
  EXPECT_FALSE(iq().access_error);
}

// A scope switches the cache for its span only: on from off starts empty and leaves nothing it read
// behind; off reads the target; both, and the chosen core, are put back when an exception leaves them.
TEST_F(E2EReadCache, ScopesPutTheCacheBackOnEveryWayOut) {
  read_cache().read_cache_enabled = false;
  set_memory_access_core(2);
  try {
    const read_cache_scope on(true);
    EXPECT_TRUE(read_cache().read_cache_enabled);
    EXPECT_EQ(read_target_byte(kSram), 1);
    EXPECT_GE(line_at(kSram), 0);
    const uint64_t scans = dr_scans();
    EXPECT_EQ(read_target_byte(kSram + 1), 4);  // a hit
    EXPECT_EQ(dr_scans(), scans);
    {
      const read_cache_scope off(false);
      const memory_access_core_scope core(1);
      EXPECT_FALSE(read_cache().read_cache_enabled);
      EXPECT_EQ(read_cache().memory_access_core, 1);
      EXPECT_EQ(read_target_byte(kSram + 1), 4);
      EXPECT_GT(dr_scans(), scans);  // went to the target
    }
    EXPECT_TRUE(read_cache().read_cache_enabled);
    EXPECT_EQ(read_cache().memory_access_core, 2);
    throw std::runtime_error("a refresh that fails");
  } catch (const std::runtime_error&) {}
  EXPECT_FALSE(read_cache().read_cache_enabled);
  EXPECT_FALSE(read_cache().read_cache_valid);
  EXPECT_EQ(read_cache().memory_access_core, 2);
}

TEST_F(E2EReadCache, RunningTargetReadsNothingAndTakesNoWrites) {
  read_cache().read_cache_enabled = false;
  EXPECT_EQ(read_target_word(0x30000000), 0); // a failed uncached word is 0
  EXPECT_TRUE(iq().access_error);
  EXPECT_EQ(read_target_word(kSram + 1), uint16_t((4 << 8) | 7));
  run_state().target_running = true;
  const uint64_t scans = dr_scans();
  // Nothing is read or written while it runs, and every such access says it did not happen.
  iq().access_error = false;
  EXPECT_EQ(read_target_byte(kSram + 1), unreadable_byte);
  EXPECT_TRUE(iq().access_error);
  iq().access_error = false;
  EXPECT_EQ(read_target_long(kSram), 0u);
  EXPECT_TRUE(iq().access_error);
  iq().access_error = false;
  write_target_byte(kSram, 0xEE);
  EXPECT_TRUE(iq().access_error);
  EXPECT_FALSE(write_target_word(kSram, 0xEEEE));
  EXPECT_TRUE(iq().access_error);
  EXPECT_FALSE(write_target_long(kSram, 0xEEEEEEEE));
  EXPECT_EQ(dr_scans(), scans);
  EXPECT_EQ(t.peek(kSram, 1), std::vector<uint8_t>{1});
  run_state().target_running = false;
  EXPECT_TRUE(write_target_long(kSram, 0x11223344));
  EXPECT_EQ(t.peek(kSram, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

// The dual-core MPC5516 with Z1's TLB entry 2 mapping the effective page 0x40008000 onto 0x40009000,
// as firmware remaps a page: through Z1 the address reads 0x22, through Z0 (no MMU) the 0x11 that
// physical 0x40008000 holds. The core switch is the program's own.
class E2EReadCacheDualCore : public ::testing::Test {
 protected:
  void SetUp() override {
    t.connect("mpc5516");
    switch_ = debuginfo::core_switch_target.replace(debuginfo::ppc_core_switch());
    reset_read_cache_state();
    reset_run_state();
    const std::vector<uint8_t> z0_view(0x100, 0x11), z1_view(0x100, 0x22);
    t.board->load_bytes(kPage, z0_view.data(), z0_view.size());
    t.board->load_bytes(kPhysical, z1_view.data(), z1_view.size());
    t.board->core(0).tlb[2] = {.mas1 = 0x80000100, .mas2 = kPage | 0x08, .mas3 = kPhysical | 0x3F};
  }
  void TearDown() override {
    debuginfo::core_switch_target.restore(switch_);
    reset_read_cache_state();
    reset_run_state();
    t.close();
  }

  static constexpr uint32_t kPage = 0x40008000, kPhysical = 0x40009000;
  static constexpr int kAsSwitched = -1;  // memory_access_core as the core switch leaves it
  testing_fakes::SimTarget t;
  debuginfo::core_switch_target_service* switch_ = nullptr;
};

// Whatever value chose the core, a read gets the bytes of the core it names (the current one for 0
// and 1), through that core, and a cache line serves only reads through the core that filled it.
// The addressed core stays the one the switch selected.
TEST_F(E2EReadCacheDualCore, EachReadGetsTheBytesOfTheCoreItNamesAndLinesKeepTheirCore) {
  struct Step {
    uint8_t selected;  // through the core switch
    int access;        // memory_access_core set after it
    uint8_t shown;
    bool wire;  // the read went to the target
    const char* what;
  };
  const Step cached[] = {
      {1, 1, 0x22, true, "Z1 current: fills a line through Z1"},
      {2, 1, 0x11, true, "Z0 current: Z1's line is not Z0's"},
      {2, kAsSwitched, 0x11, false, "the switch names Z0: Z0's line"},
      {1, kAsSwitched, 0x22, false, "the switch names Z1: Z1's line"},
      {1, 3, 0x11, false, "Z0 named while Z1 is selected: Z0's line"},
      {2, 2, 0x22, false, "Z1 named while Z0 is selected: Z1's line"},
      {2, 0, 0x11, false, "the current core, Z0"},
  };
  read_cache().read_cache_enabled = true;
  for (const Step& s : cached) {
    SCOPED_TRACE(s.what);
    debuginfo::set_current_core(s.selected);
    if (s.access == kAsSwitched)
      EXPECT_EQ(read_cache().memory_access_core, s.selected == 1 ? 2 : 3);
    else
      set_memory_access_core(uint8_t(s.access));
    const uint64_t scans = t.board->counters.dr_scans;
    EXPECT_EQ(read_target_byte(kPage + 1), s.shown);
    EXPECT_FALSE(iq().access_error);
    EXPECT_EQ(t.board->counters.dr_scans != scans, s.wire);
    EXPECT_EQ(debuginfo::selected_core(), s.selected);
  }
  // A line filled through the core named while the other was selected is that core's.
  invalidate_read_cache();
  debuginfo::set_current_core(1);
  set_memory_access_core(3);
  EXPECT_EQ(read_target_byte(kPage + 2), 0x11);
  debuginfo::set_current_core(2);
  set_memory_access_core(1);
  const uint64_t scans = t.board->counters.dr_scans;
  EXPECT_EQ(read_target_byte(kPage + 2), 0x11);
  EXPECT_EQ(t.board->counters.dr_scans, scans);

  // Without the cache reads and writes go through the named core too.
  read_cache().read_cache_enabled = false;
  debuginfo::set_current_core(1);
  set_memory_access_core(3);
  EXPECT_EQ(read_target_long(kPage), 0x11111111u);
  EXPECT_TRUE(write_target_word(kPage, 0x3333));
  EXPECT_EQ(debuginfo::selected_core(), 1);
  set_memory_access_core(1);
  EXPECT_EQ(read_target_word(kPage), 0x2222);
  EXPECT_EQ(t.peek(kPage, 2), (std::vector<uint8_t>{0x33, 0x33}));
  EXPECT_EQ(t.peek(kPhysical, 2), (std::vector<uint8_t>{0x22, 0x22}));
}

} // namespace
