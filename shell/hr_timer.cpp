#include "shell/hr_timer.h"

#include "shell/command_exception.h"
#include "shell/strutil.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"


namespace zdb::shell {

us_clock_state_record us_clock_state;
console_state_record console_state;

void reset_us_clock_state() { us_clock_state = us_clock_state_record{}; }

void reset_console_state() {
  console_state.address_mask = 0xFFFFFFFFu;
  console_state.address_hex_digits = address_digits_for_mask(console_state.address_mask);
  console_state.last_key = ' ';
  console_state.key_waiting = false;
}

uint8_t address_digits_for_mask(uint32_t mask) {
  if (mask < 0x10000u) return 4;
  if (mask < 0x100000u) return 5;
  if (mask < 0x1000000u) return 6;
  if (mask < 0x10000000u) return 7;
  return 8;
}

namespace {
constexpr uint64_t counter_mask_43 = (uint64_t{1} << 43) - 1;
}

void init_us_clock() {
  auto& s = us_clock_state;
  s.clock_initialised = true;
  uint64_t f = platform::clock().counter_frequency();
  if (f != 0) {
    s.hi_res_available = true;
    s.counter_frequency = f;
  } else {
    s.hi_res_available = false;
    platform::dialogs().message_box("Error", "Error: No Hi-Res Timer. Use FREQ command-line parameter.",
                                    platform::MsgIcon::Error, platform::BtnOk);
  }
  s.last_reading = 0;
  s.wrap_total = 0;
  s.wrap_period = counter_mask_43 * 1'000'000ull / s.counter_frequency;
}

uint64_t read_us_clock() {
  auto& s = us_clock_state;
  if (!s.clock_initialised) init_us_clock();
  // 43 bits times 10^6 stays below 2^63.
  uint64_t kept = platform::clock().counter() & counter_mask_43;
  int64_t now = static_cast<int64_t>(kept * 1'000'000ull / s.counter_frequency);
  if (now < s.last_reading) s.wrap_total += s.wrap_period;
  s.last_reading = now;
  return s.wrap_total + static_cast<uint64_t>(now);
}

uint32_t read_us_clock32() { return static_cast<uint32_t>(read_us_clock()); }

namespace {

// Polls the clock until more than n microseconds passed. Between readings the clock is asked to let the
// remaining time pass: the real clock sleeps long waits and spins short ones, a fake clock jumps.
void wait_us(int64_t n) {
  uint64_t start = read_us_clock();
  for (;;) {
    int64_t passed = static_cast<int64_t>(read_us_clock() - start);
    if (passed > n) return;
    int64_t remaining = n - passed;
    platform::clock().pass_us(static_cast<uint64_t>(remaining > 0 ? remaining : 1));
  }
}

}  // namespace

void delay_us(int32_t n) {
  if (n == 0) return;
  wait_us(n);
}

void busy_wait_ms(uint32_t n) {
  if (n == 0) return;
  wait_us(static_cast<int64_t>(n) * 1000); // 64-bit: no wrap for long waits
}

double elapsed_ms(uint32_t start, uint32_t finish) {
  return static_cast<double>(static_cast<int32_t>(finish - start)) / 1000.0;
}

std::string elapsed_ms_text(uint32_t start, uint32_t finish) {
  return fixed_point_text(elapsed_ms(start, finish), 3);
}

bool key_pressed() {
  platform::pump_events();
  if (console_state.terminating) call_exit_application();
  return console_state.key_waiting;
}

void press_waiting_key(char key) {
  console_state.last_key = key;
  console_state.key_waiting = true;
}

void set_key_waiting() { console_state.key_waiting = true; }
void clear_key_waiting() { console_state.key_waiting = false; }
void set_terminating() { console_state.terminating = true; }

char read_key() {
  platform::pump_events_now();
  char c = console_state.key_waiting ? console_state.last_key : ' ';
  console_state.key_waiting = false;
  return c;
}

uint16_t read_key_code() {
  platform::pump_events_now();
  uint16_t code = console_state.key_waiting ? static_cast<uint16_t>(static_cast<unsigned char>(console_state.last_key) + 256) : 32;
  console_state.key_waiting = false;
  return code;
}

}  // namespace zdb::shell
