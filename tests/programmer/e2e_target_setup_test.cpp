// The board as the programmer leaves it after its set-up, on the simulated single- and dual-core devices.
#include <gtest/gtest.h>

#include "ppc/sim_target.h"
#include "ppc/target_memory.h"
#include "programmer/target_setup.h"
#include "sim/board.h"

using namespace zdb;

namespace {

struct E2ETargetSetup : ::testing::TestWithParam<const char*> {
  testing_fakes::SimTarget sim;
  void SetUp() override {
    testing_fakes::capture_output();
    sim.open(GetParam());
  }
  void TearDown() override { sim.close(); }
};

TEST_P(E2ETargetSetup, VectorsMapPadsAndRam) {
  const bool dual = std::string(GetParam()) == "mpc5516";
  // RAM the set-up must clear first holds junk from an earlier run.
  std::vector<uint8_t> junk(0x10000, 0x5A);
  ASSERT_TRUE(sim.board->load_bytes(0x40000000, junk.data(), junk.size()));
  ASSERT_TRUE(programmer::initialise_target_for_programming());
  auto& core = sim.board->core(0);
  EXPECT_EQ(core.cpu.ivpr, 0x00300000u);
  for (int k : {1, 2, 3, 4, 13, 14}) EXPECT_EQ(core.cpu.ivor[k], 0u) << k;
  const uint32_t mas1[5] = {0xC0000700, 0xC0000300, dual ? 0xC0000300u : 0xC0000500u, 0xC0000500, 0xC0000900};
  const uint32_t mas2[5] = {0x30000008, 0x00300008, dual ? 0xC3F80008u : 0xC3F00008u, 0xFFF0000A, 0x10000008};
  const uint32_t mas3[5] = {0x0000003F, 0x4000003F, dual ? 0xFFFF003Fu : 0xC3F0003Fu, 0xFFF0003F, 0x2000003F};
  for (int e = 0; e < 5; ++e) {
    EXPECT_EQ(core.tlb[e].mas1, mas1[e]) << e;
    EXPECT_EQ(core.tlb[e].mas2, mas2[e]) << e;
    EXPECT_EQ(core.tlb[e].mas3, mas3[e]) << e;
  }
  if (dual) {
    EXPECT_EQ(core.mmucsr0, 0u);
  } else {
    // The pad registers read back through the core (the board keeps no backdoor to its SIU).
    for (uint32_t a : {0xC3F90048u, 0xC3F900B4u, 0xC3F900BCu}) EXPECT_EQ(ppc::core_read_long(a), 0x04400440u) << a;
    for (uint32_t a : {0xC3F90040u, 0xC3F90044u, 0xC3F900C0u, 0xC3F900C8u})
      EXPECT_EQ(ppc::core_read_long(a), 0x04430443u) << a;
  }
  const auto ram = sim.peek(0x40000000, 0x10000);
  // Every word was stored over (with whatever the registers held): no junk word is left.
  for (size_t k = 0; k < ram.size(); k += 4)
    ASSERT_FALSE(ram[k] == 0x5A && ram[k + 1] == 0x5A && ram[k + 2] == 0x5A && ram[k + 3] == 0x5A) << k;
  // The map is read back: the routines' window is mapped and the block path is on.
  EXPECT_TRUE(ppc::memory_state().tlb_map_in_use);
  EXPECT_GT(ppc::find_mapped_range(0x00300000), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, E2ETargetSetup, ::testing::Values("mpc5554", "mpc5516"));

// The programmer's single accesses run on the core even where the map has no range and the block
// path would refuse; a stop writes no event text.
TEST(E2EProgrammerVariant, SingleAccessesIgnoreTheMapAndStopsAreQuiet) {
  testing_fakes::SimTarget sim;
  testing_fakes::capture_output();
  sim.open("mpc5554");
  ASSERT_TRUE(programmer::initialise_target_for_programming());
  ppc::memory_state().nexus_memory_enabled = true;
  ASSERT_EQ(ppc::find_mapped_range(0x40000100), 0);  // RAM's physical address, mapped only at 0x00300000
  ppc::core_write_long(0x00300100, 0x12345678);
  EXPECT_EQ(ppc::core_read_long(0x00300100), 0x12345678u);
  EXPECT_FALSE(ppc::iq().access_error);
  // The core's own map has no entry for 0x40000100 either: the load runs and fails on the core.
  ppc::core_read_long(0x40000100);
  EXPECT_TRUE(ppc::iq().access_error);
  ppc::memory_state().nexus_memory_enabled = false;
  EXPECT_EQ(shell::output_state.output.total_added(), 0u) << "a stop wrote an event line";
  sim.close();
}

}  // namespace
