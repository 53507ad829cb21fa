#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using zdb::platform::InstanceLock;

namespace {

struct InstanceLockTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zdb_lock_" + std::to_string(::getpid())) / "run";
  void TearDown() override { fs::remove_all(dir.parent_path()); }
};

TEST_F(InstanceLockTest, SameProgramCollidesOtherFolderDoesNot) {
  InstanceLock first(dir.string(), "/opt/a/ZdbPPCw");
  InstanceLock second(dir.string(), "/opt/a/ZdbPPCw");
  InstanceLock elsewhere(dir.string(), "/opt/b/ZdbPPCw");
  EXPECT_FALSE(first.another_instance_running());
  EXPECT_TRUE(first.holding());
  EXPECT_TRUE(second.another_instance_running());
  EXPECT_FALSE(elsewhere.another_instance_running());
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_TRUE(first.another_instance_running() == false);  // re-check keeps our own lock
  first.close();
  EXPECT_FALSE(second.another_instance_running());
}

TEST_F(InstanceLockTest, MessageReachesTheHolderOnly) {
  InstanceLock holder(dir.string(), "/opt/a/ZdbPPCw");
  InstanceLock newcomer(dir.string(), "/opt/a/ZdbPPCw");
  ASSERT_FALSE(holder.another_instance_running());
  ASSERT_TRUE(newcomer.another_instance_running());
  EXPECT_FALSE(holder.poll_message().has_value());
  EXPECT_TRUE(newcomer.send_message("HELLO"));
  auto m = holder.poll_message();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, "HELLO");
  EXPECT_FALSE(newcomer.poll_message().has_value());
  holder.close();
  EXPECT_FALSE(newcomer.send_message("HELLO"));
}

}  // namespace
