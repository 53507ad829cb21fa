#include "platform/clock.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

namespace zdb::platform {

namespace {
struct clock_state_record {
  SteadyClock steady;
  Clock* installed = nullptr;
  Clock* host = nullptr;
};
clock_state_record clock_state;
}  // namespace

uint64_t SteadyClock::now_us() {
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

uint64_t SteadyClock::counter() {
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void SteadyClock::pass_us(uint64_t us) {
  // Sleep all but the last 2 ms, then spin: short waits stay exact, long ones don't burn a core.
  uint64_t end = now_us() + us;
  if (us > 2000) std::this_thread::sleep_for(std::chrono::microseconds(us - 2000));
  while (now_us() < end) {
  }
}

void SteadyClock::sleep_until_us(uint64_t deadline_us) {
  // Paced output sleeps once a character, a hundred-odd microseconds: a wake-up's latency added to every
  // one would stretch the line by a third. So the thread's timer slack comes down from its 50 us, the
  // sleep aims short of the deadline by about the latency nine wake-ups in ten stay within, and the few
  // microseconds left are spun. steady_clock is CLOCK_MONOTONIC here: absolute times, so a late wake-up
  // does not push the next deadline back.
  thread_local double wake_latency_us = [] {
    prctl(PR_SET_TIMERSLACK, 1000UL);  // nanoseconds
    return 25.0;
  }();
  uint64_t now = now_us();
  if (now >= deadline_us) return;
  if (double(deadline_us - now) > wake_latency_us) {
    const uint64_t aim = deadline_us - uint64_t(wake_latency_us);
    const timespec t{time_t(aim / 1'000'000), long(aim % 1'000'000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    now = now_us();
    // Tracks the 90th percentile: up 9 steps for a later wake-up, down 1 for an earlier one. An odd long
    // one (the host was busy) moves it little, and it never asks for more than 100 us of spinning.
    const double late = now > aim ? double(now - aim) : 0.0;
    wake_latency_us = std::clamp(wake_latency_us + (late > wake_latency_us ? 1.8 : -0.2), 0.0, 100.0);
  }
  while (now < deadline_us) now = now_us();
}

void Clock::pass_ns(uint64_t ns) {
  const uint64_t frequency = counter_frequency();
  if (ns >= 1000 || frequency == 0) {
    if (ns) pass_us((ns + 999) / 1000);
    return;
  }
  const uint64_t ticks = (ns * frequency + 999'999'999) / 1'000'000'000;
  const uint64_t start = counter();
  uint64_t last = start;
  for (int still = 0; still < 64;) {
    const uint64_t now = counter();
    if (now - start >= ticks) break;
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

uint64_t FakeClock::counter() {
  ++counter_reads_;
  uint64_t t = now_us();
  // counts = t * f / 1e6 without overflow for any realistic simulated time
  unsigned __int128 c = static_cast<unsigned __int128>(t) * frequency_ / 1'000'000u;
  return static_cast<uint64_t>(c) + counter_offset_;
}

Clock& clock() { return clock_state.installed ? *clock_state.installed : clock_state.steady; }
void set_clock(Clock* c) { clock_state.installed = c; }
Clock& host_clock() { return clock_state.host ? *clock_state.host : clock_state.steady; }
void set_host_clock(Clock* c) { clock_state.host = c; }

}  // namespace zdb::platform
