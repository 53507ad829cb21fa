// The block engine against the simulated board: blocks follow the addresses, verify finds the first
// difference, a refused write fails the load instead of passing for a finished one.
#include "readers/image_block.h"
#include "tests/ppc/sim_target.h"

#include "shell/strutil.h"

#include <gtest/gtest.h>

using namespace zdb;
using namespace zdb::readers;

namespace {

class E2EImageBlock : public ::testing::Test {
protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_image_block_state();
  }
  void TearDown() override { t.close(); }

  void add_run(uint32_t at, const std::vector<uint8_t>& bytes) {
    image_state().image_address = at;
    add_image_bytes(bytes.data(), bytes.size());
  }

  testing_fakes::SimTarget t;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = uint8_t(seed + k * 7);
  return v;
}

TEST_F(E2EImageBlock, WritesRunsAndBlocksWhereTheAddressesSay) {
  const auto big = pattern(5000, 1), small = pattern(13, 99), tail = pattern(7, 50);
  begin_image_load(false);
  add_run(0x40000100, big);          // a full block, then the rest
  add_run(0x40000100 + 5000, tail);  // continues the open block
  add_run(0x40003001, small);        // a gap: a new block at an odd address
  EXPECT_EQ(image_state().image_block_count, 13u);
  flush_image_block();
  EXPECT_FALSE(image_state().load_failed);
  EXPECT_EQ(image_state().image_next_address, no_image_block);
  EXPECT_EQ(t.peek(0x40000100, 5000), big);
  EXPECT_EQ(t.peek(0x40000100 + 5000, 7), tail);
  EXPECT_EQ(t.peek(0x40003001, 13), small);
  EXPECT_EQ(t.peek(0x40003000, 1), std::vector<uint8_t>{0});

  // Verify: equal passes, the first difference is reported with both bytes.
  begin_image_load(true);
  add_run(0x40000100, big);
  flush_image_block();
  EXPECT_FALSE(image_state().load_failed);
  shell::reset_output_state();
  shell::command_output.install(testing_fakes::null_window());
  auto changed = big;
  changed[4100] ^= 0xFF;
  changed[4200] ^= 0xFF;
  begin_image_load(true);
  add_run(0x40000100, changed);
  flush_image_block();
  EXPECT_TRUE(image_state().load_failed);
  auto lines = testing_fakes::output_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " Verify error at address " + shell::hex_long_2(0x40000100 + 4100) + ".");
  EXPECT_EQ(lines[1], " Data was read as " + shell::hex_byte(big[4100]) + " and should be " +
                          shell::hex_byte(changed[4100]) + ".");
}

TEST_F(E2EImageBlock, RefusedWriteFailsTheLoadAndStopsGathering) {
  begin_image_load(false);
  add_run(0x30000000, pattern(16, 3)); // a bus-error hole
  flush_image_block();
  EXPECT_TRUE(image_state().load_failed);
  EXPECT_TRUE(image_state().write_failed);
  EXPECT_EQ(image_state().failed_address, 0x30000000u);
  add_run(0x40000000, pattern(16, 3));
  EXPECT_EQ(image_state().image_block_count, 0u);
  EXPECT_EQ(t.peek(0x40000000, 4), std::vector<uint8_t>(4, 0));
}

}  // namespace
