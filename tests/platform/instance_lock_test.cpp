#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zdb::platform::InstanceLock;
using zdb::platform::instance_identity;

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

// A lock folder others can write (a shared 1777 folder) is not used: a private folder of our own
// stands in, copies still find each other there, and the note says so.
TEST_F(InstanceLockTest, SharedFolderIsReplacedByAPrivateOne) {
  const fs::path shared = dir.parent_path() / "shared" / "zdbppc";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string identity = instance_identity("/opt/a/ZdbPPCw", dir.parent_path().string());
  InstanceLock first(shared.string(), identity);
  InstanceLock second(shared.string(), identity);
  EXPECT_NE(first.note().find(shared.string() + " is not private to this user"), std::string::npos) << first.note();
  EXPECT_FALSE(first.another_instance_running());
  EXPECT_TRUE(second.another_instance_running());
  EXPECT_TRUE(second.send_message("HELLO"));
  EXPECT_EQ(first.poll_message().value_or(""), "HELLO");
  EXPECT_TRUE(fs::is_empty(shared));
}

// A symlink planted as the marker is never followed: no file appears where it points.
TEST_F(InstanceLockTest, PlantedSymlinkIsNotFollowed) {
  InstanceLock probe(dir.string(), "/opt/a/ZdbPPCw");
  ASSERT_FALSE(probe.another_instance_running());
  fs::path marker;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".RUN") marker = e.path();
  probe.close();
  ASSERT_FALSE(marker.empty());
  fs::remove(marker);
  const fs::path victim = dir.parent_path() / "victim";
  fs::create_symlink(victim, marker);
  InstanceLock lock(dir.string(), "/opt/a/ZdbPPCw");
  lock.another_instance_running();
  EXPECT_FALSE(fs::exists(victim));
}

// A folder too long for a socket address falls back to a short private one instead of going without
// a socket; different settings folders are different instances.
TEST_F(InstanceLockTest, LongFolderFallsBackAndSettingsFolderSeparatesInstances) {
  const fs::path deep = dir / std::string(120, 'd');
  InstanceLock holder(deep.string(), instance_identity("/opt/a/ZdbPPCw", "/home/u/a"));
  InstanceLock newcomer(deep.string(), instance_identity("/opt/a/ZdbPPCw", "/home/u/a"));
  InstanceLock other(deep.string(), instance_identity("/opt/a/ZdbPPCw", "/home/u/b"));
  EXPECT_NE(holder.note().find("too long for a socket address"), std::string::npos) << holder.note();
  ASSERT_FALSE(holder.another_instance_running());
  ASSERT_TRUE(newcomer.another_instance_running());
  EXPECT_FALSE(other.another_instance_running());
  EXPECT_TRUE(newcomer.send_message("HELLO"));
  EXPECT_EQ(holder.poll_message().value_or(""), "HELLO");
}

// A client that connects and dribbles never holds the holder: polling returns at once, and other
// messages still come through.
TEST_F(InstanceLockTest, SlowClientNeverBlocksPolling) {
  InstanceLock holder(dir.string(), "/opt/a/ZdbPPCw");
  InstanceLock newcomer(dir.string(), "/opt/a/ZdbPPCw");
  ASSERT_FALSE(holder.another_instance_running());
  ASSERT_TRUE(newcomer.another_instance_running());
  fs::path sock;
  for (const auto& e : fs::directory_iterator(holder.folder()))
    if (e.path().extension() == ".sock") sock = e.path();
  const int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(slow, "H", 1, 0), 1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(holder.poll_message().has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_TRUE(newcomer.send_message("HELLO"));
  EXPECT_EQ(holder.poll_message().value_or(""), "HELLO");
  ::close(slow);
}

}  // namespace
