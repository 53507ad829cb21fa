#include "common/fake_services.h"
#include "shell/key_playback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zdb::shell;

namespace {

struct Ev {
  uint32_t msg;
  uint32_t vk;
};

std::vector<Ev> events_of(std::string_view text) {
  std::vector<Ev> out;
  for (const auto& e : parse_keys_for_test(text)) out.push_back({e.message, e.param_low});
  return out;
}

bool operator==(const Ev& a, const Ev& b) { return a.msg == b.msg && a.vk == b.vk; }
void PrintTo(const Ev& e, std::ostream* os) { *os << std::hex << e.msg << ":" << std::dec << e.vk; }

constexpr uint32_t D = WM_KEYDOWN, U = WM_KEYUP, SD = WM_SYSKEYDOWN, SU = WM_SYSKEYUP;

struct KeyPlaybackTest : ::testing::Test {
  void SetUp() override { reset_key_player(); }
  void TearDown() override { reset_key_player(); }
};

TEST_F(KeyPlaybackTest, KeyStringsQueueTheEventsOfTheirStrokes) {
  struct Case {
    const char* text;
    std::vector<Ev> want;
  } cases[] = {
      {"abc", {{D, 'A'}, {U, 'A'}, {D, 'B'}, {U, 'B'}, {D, 'C'}, {U, 'C'}}},
      {"A", {{D, 16}, {D, 'A'}, {U, 'A'}, {U, 16}}},
      {"@x", {{SD, 18}, {SD, 'X'}, {SU, 'X'}, {SU, 18}}},
      {"^A", {{D, 17}, {D, 'A'}, {U, 'A'}, {U, 17}}},
      {"~{f5}", {{D, 16}, {D, 116}, {U, 116}, {U, 16}}},
      {"^@a", {{D, 18}, {D, 17}, {D, 'A'}, {U, 'A'}, {U, 17}, {SU, 18}}},
      {"{ENTER}", {{D, 13}, {U, 13}}},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.text), c.want) << c.text;
}

TEST_F(KeyPlaybackTest, PlayKeysResultCodes) {
  int started = 0;
  zdb::test::fakes().key_delivery.on_start = [&] { ++started; return true; };
  EXPECT_EQ(play_keys("{PGUPXXYY}"), 2);  // eight characters: no closing brace
  EXPECT_EQ(play_keys("{PGUP"), 2);
  EXPECT_EQ(play_keys("{NOPE}"), 2);
  EXPECT_EQ(play_keys("@"), 3);  // marks alone play nothing
  EXPECT_EQ(play_keys("^"), 3);
  EXPECT_EQ(play_keys("~"), 3);
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(key_player.playing);

  EXPECT_EQ(play_keys("ab"), 0);
  EXPECT_EQ(play_keys("c"), 4);  // the running playback is left alone
  EXPECT_EQ(key_player.events->size(), 4u);

  zdb::test::fakes().key_delivery.on_start = [] { return false; };
  reset_key_player();
  EXPECT_EQ(play_keys("a"), 1);
  EXPECT_FALSE(key_player.playing);
}

TEST_F(KeyPlaybackTest, PlaybackDeliversEachEventThenStops) {
  std::string typed;
  zdb::test::fakes().key_delivery.on_start = [] { return true; };
  zdb::test::fakes().key_delivery.on_deliver = [&](const key_event& e) {
    if (e.message == WM_KEYDOWN && e.ch) typed += e.ch;
  };
  ASSERT_EQ(play_keys("Hi!"), 0);
  int steps = 1;
  while (playback_step()) ++steps;
  EXPECT_EQ(typed, "Hi!");
  EXPECT_EQ(steps, 10);  // H with Shift (4), i (2), ! with Shift (4)
  EXPECT_FALSE(key_player.playing);
  EXPECT_EQ(play_keys("x"), 0);
}

TEST_F(KeyPlaybackTest, FindKeyNameIgnoresCase) {
  uint8_t vk = 0;
  EXPECT_TRUE(find_key_name("escape", vk));
  EXPECT_EQ(vk, 27);
  EXPECT_TRUE(find_key_name("F12", vk));
  EXPECT_EQ(vk, 123);
  EXPECT_FALSE(find_key_name("F13", vk));
}

}  // namespace
