#include "platform/instance_lock.h"
#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

// Simulated time whose n-th sleep ends the other copy.
class EndingClock : public platform::FakeClock {
 public:
  platform::InstanceLock* other = nullptr;
  int end_at = 0;
  int sleeps = 0;
  void pass_us(uint64_t us) override {
    FakeClock::pass_us(us);
    if (++sleeps == end_at && other) other->close();
  }
};

struct SingleInstanceTest : ShellTest {
  EndingClock time;
  std::string folder;
  const std::string program = "/opt/zdb/ZdbPPCw";
  void SetUp() override {
    ShellTest::SetUp();
    platform::set_clock(&time);
    folder = (root / "run").string();
  }
};

TEST_F(SingleInstanceTest, FirstCopyStartsWithoutWaiting) {
  platform::InstanceLock lock(folder, program);
  ensure_single_instance(lock, program);
  EXPECT_TRUE(lock.holding());
  EXPECT_EQ(time.sleeps, 0);
  EXPECT_FALSE(app_state.own_broadcast);
}

TEST_F(SingleInstanceTest, SecondCopyAsksTheFirstToEndAndTakesOver) {
  for (int end_at : {3, 50}) {  // the check after the 50th sleep still counts
    platform::InstanceLock first(folder, program);
    ASSERT_FALSE(first.another_instance_running());
    platform::InstanceLock second(folder, program);
    time.other = &first;
    time.end_at = end_at;
    time.sleeps = 0;
    app_state.own_broadcast = false;
    ensure_single_instance(second, program);
    EXPECT_TRUE(second.holding());
    EXPECT_EQ(time.sleeps, end_at);
    EXPECT_TRUE(dialogs.shown.empty());
    second.close();
  }
}

TEST_F(SingleInstanceTest, FirstCopyThatStaysMakesTheSecondGiveUpAfterFiveSeconds) {
  platform::InstanceLock first(folder, program);
  ASSERT_FALSE(first.another_instance_running());
  platform::InstanceLock second(folder, program);
  const uint64_t start = time.peek_us();
  EXPECT_THROW(ensure_single_instance(second, program), CommandException);
  EXPECT_EQ(time.sleeps, 50);
  EXPECT_EQ(time.peek_us() - start, 5'000'000u);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Error - Another instance of ZDB already exists and could not be closed");
  EXPECT_EQ(dialogs.shown[0].buttons, platform::BtnAbort);
  EXPECT_TRUE(app_state.exiting);
  // The first copy reads the request only now, after its sender gave up: it stays.
  EXPECT_FALSE(first.poll_message().has_value());
}

// A request is obeyed while its sender waits, and never once the sender stopped waiting.
TEST_F(SingleInstanceTest, TakeOverRequestHoldsOnlyWhileItsSenderWaits) {
  platform::InstanceLock first(folder, program);
  ASSERT_FALSE(first.another_instance_running());
  platform::InstanceLock second(folder, program);
  ASSERT_TRUE(second.another_instance_running());
  ASSERT_TRUE(second.send_waiting_request(instance_message_name(program)));
  auto m = first.poll_message();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, instance_message_name(program));
  ASSERT_TRUE(second.send_waiting_request(instance_message_name(program)));
  second.stop_waiting();
  EXPECT_FALSE(first.poll_message().has_value());
}

TEST_F(SingleInstanceTest, OwnBroadcastIsIgnoredOnceThenTheMessageEndsTheProgram) {
  platform::InstanceLock first(folder, program);
  ASSERT_FALSE(first.another_instance_running());
  platform::InstanceLock second(folder, program);
  time.other = &first;
  time.end_at = 1;
  ensure_single_instance(second, program);
  poll_instance_messages();  // our own broadcast arrives
  EXPECT_FALSE(app_state.own_broadcast);
  EXPECT_FALSE(app_state.exiting);

  platform::InstanceLock third(folder, program);
  ASSERT_TRUE(third.another_instance_running());
  ASSERT_TRUE(third.send_message(instance_message_name(program)));
  EXPECT_THROW(poll_instance_messages(), CommandException);
  EXPECT_TRUE(app_state.exiting);
}

TEST_F(SingleInstanceTest, InstanceMessageNameIsPathTitleAndVersionUpperCased) {
  EXPECT_EQ(instance_message_name("/opt/zdb/ZdbPPCw"), "/OPT/ZDB/ZDBPPCW ZDBPPCNEXUS DEBUGGER VERSION 1.15.00.00");
  EXPECT_EQ(instance_message_name(std::string(300, 'a')).size(), 255u);
}

}  // namespace
}  // namespace zdb::test
