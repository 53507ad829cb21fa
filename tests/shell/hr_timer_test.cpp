#include "core_test_support.h"

using namespace zdb;
using namespace zdb::shell;

namespace {

class Timer : public test::TextLayerTest {};

TEST_F(Timer, ClockIsMonotonicAcrossA43BitCounterWrap) {
  clock.set_counter_frequency(1'000'000);
  clock.set_counter_offset((uint64_t{1} << 43) - clock.peek_us() - 50); // wraps 50 us from now
  uint64_t prev = read_us_clock();
  EXPECT_TRUE(us_clock_state.hi_res_available);
  for (int i = 0; i < 10; ++i) {
    clock.advance_us(20);
    uint64_t now = read_us_clock();
    EXPECT_GT(now, prev) << i;
    prev = now;
  }
  EXPECT_EQ(us_clock_state.wrap_total, us_clock_state.wrap_period);
  EXPECT_EQ(us_clock_state.wrap_period, ((uint64_t{1} << 43) - 1));
}

TEST_F(Timer, NoCounterShowsTheBoxOnceAndUsesTheFallbackFrequency) {
  clock.set_counter_frequency(0);
  read_us_clock();
  read_us_clock();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Error: No Hi-Res Timer. Use FREQ command-line parameter.");
  EXPECT_EQ(us_clock_state.counter_frequency, 1'193'182u);
  EXPECT_EQ(us_clock_state.wrap_period, 8'796'093'022'207'000'000ull / 1'193'182u);
}

TEST_F(Timer, WaitsRunOnSimulatedTime) {
  delay_us(0);
  EXPECT_EQ(clock.counter_reads(), 0u);
  uint64_t t0 = read_us_clock();
  delay_us(1);
  EXPECT_GT(read_us_clock() - t0, 1u);
  busy_wait_ms(0);
  t0 = read_us_clock();
  busy_wait_ms(5000);
  EXPECT_GT(read_us_clock() - t0, 5'000'000u);
  // Far past the 32-bit microsecond range: the product is taken in 64 bits.
  t0 = read_us_clock();
  busy_wait_ms(3'000'000);
  EXPECT_GT(read_us_clock() - t0, 3'000'000'000ull);
  t0 = read_us_clock();
  delay_us(-5); // ends after one further reading
  EXPECT_LT(read_us_clock() - t0, 10u);
}

TEST_F(Timer, ElapsedTimeAcrossA32BitWrap) {
  EXPECT_DOUBLE_EQ(elapsed_ms(0xFFFFFF00u, 0x00000100u), 0.512);
  EXPECT_EQ(elapsed_ms_text(1000, 2500), "1.500");
  EXPECT_EQ(elapsed_ms_text(0, 12'345), "12.345");
}

TEST_F(Timer, ReadKeyCodeReportsTheWaitingKeyOnce) {
  EXPECT_EQ(read_key_code(), 32);
  console_state.last_key = 'a';
  console_state.key_waiting = true;
  EXPECT_EQ(read_key_code(), 353);
  EXPECT_EQ(read_key_code(), 32);
  // A key that arrives while events are processed counts.
  platform::set_pump_events_hook([] {
    console_state.last_key = 27;
    console_state.key_waiting = true;
  });
  EXPECT_EQ(read_key_code(), 283);
  platform::set_pump_events_hook(nullptr);
  console_state.last_key = 'q';
  console_state.key_waiting = true;
  EXPECT_EQ(read_key(), 'q');
  EXPECT_EQ(read_key(), ' ');
}

TEST_F(Timer, KeyPressedEndsTheCommandWhenTerminating) {
  EXPECT_FALSE(key_pressed());
  console_state.key_waiting = true;
  EXPECT_TRUE(key_pressed());
  console_state.terminating = true;
  EXPECT_THROW(key_pressed(), CommandException);
}

TEST_F(Timer, AddressDigitsFollowTheMask) {
  EXPECT_EQ(address_digits_for_mask(0xFFFF), 4);
  EXPECT_EQ(address_digits_for_mask(0xFFFFF), 5);
  EXPECT_EQ(address_digits_for_mask(0xFFFFFF), 6);
  EXPECT_EQ(address_digits_for_mask(0xFFFFFFF), 7);
  EXPECT_EQ(address_digits_for_mask(0xFFFFFFFF), 8);
  EXPECT_EQ(console_state.address_hex_digits, 8);
}

}  // namespace
