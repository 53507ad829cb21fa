#include "common/fake_services.h"
#include <gtest/gtest.h>

#include "shell/command_window.h"
#include "debuginfo/debug_context.h"
#include "ppc/target_context.h"

namespace zdb::debuginfo {
namespace {

class DebugContextTest : public ::testing::Test {
 protected:
  std::vector<int> selected;  // cores the target layer was told to select
  std::vector<int> memory_cores;
  bool dual = true;
  void SetUp() override {
    ppc::reset_target_context();
    reset_debug_context();
    zdb::test::fakes().core_switch.on_select_target_core = [this](uint8_t n) {
      selected.push_back(n);
      ppc::target().target_core = ppc::core_id(n);
    };
    zdb::test::fakes().core_switch.on_set_memory_access_core = [this](uint8_t n) { memory_cores.push_back(n); };
    zdb::test::fakes().core_switch.on_dual_core_device = [this] { return dual; };
  }
  void TearDown() override { reset_debug_context(); }
};

TEST_F(DebugContextTest, SwitchesOnlyToAnExistingCoreOfTheDualCoreDevice) {
  set_current_core(2);  // single core: nothing happens
  EXPECT_EQ(current_core(), 1);
  EXPECT_TRUE(selected.empty());

  set_core_count(2);
  for (uint8_t bad : {0, 3, 255}) set_current_core(bad);
  EXPECT_EQ(current_core(), 1);
  EXPECT_TRUE(selected.empty());

  set_current_core(2);
  EXPECT_EQ(current_core(), 2);
  EXPECT_EQ(selected_core(), 2);
  set_current_core(1);
  EXPECT_EQ(selected, (std::vector<int>{2, 1}));
  EXPECT_EQ(memory_cores, (std::vector<int>{3, 2}));
}

TEST_F(DebugContextTest, PrefixIsLeftInPlaceOnASingleCoreDevice) {
  dual = false;
  set_core_count(1);
  std::string line = "Z0 GO";
  EXPECT_EQ(apply_core_prefix(line), -1);
  EXPECT_EQ(line, "Z0 GO");
}

TEST_F(DebugContextTest, PrefixRunsOneCommandOnTheNamedCore) {
  set_core_count(2);
  struct Case {
    const char* line;
    const char* rest;
    int previous;
    int core_during;
  } cases[] = {
      {"Z1 STEP", " STEP", -1, 1},  // core 1 already selected: removed, nothing to restore
      {"z0step", "step", 1, 2},     // no separator needed, any case
      {"Z1Z0 GO", " GO", 1, 2},
      {"ZX GO", "ZX GO", -1, 1},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    const int previous = apply_core_prefix(line);
    EXPECT_EQ(line, c.rest) << c.line;
    EXPECT_EQ(previous, c.previous) << c.line;
    EXPECT_EQ(current_core(), c.core_during) << c.line;
    restore_core(previous);
    EXPECT_EQ(current_core(), 1) << c.line;
  }
}

// Command execution reaches the prefix through its service (the program's wiring installs it).
TEST_F(DebugContextTest, CommandExecutionReachesThePrefixThroughItsService) {
  set_core_count(2);
  std::string line = "Z0 GO";
  const int previous = core_prefix_switch().apply_core_prefix(line);
  EXPECT_EQ(line, " GO");
  EXPECT_EQ(current_core(), 2);
  core_prefix_switch().restore_core(previous);
  EXPECT_EQ(current_core(), 1);
}

}  // namespace
}  // namespace zdb::debuginfo
