#pragma once
// Every wait and every clock reading of the product goes through Clock, so tests can run on simulated time.
#include <cstdint>

namespace zdb::platform {

class Clock {
public:
  virtual ~Clock() = default;
  // Monotonic microseconds since an arbitrary start.
  virtual uint64_t now_us() = 0;
  // The raw high-resolution counter and its frequency (counts per second; 0 when there is none).
  virtual uint64_t counter() = 0;
  virtual uint64_t counter_frequency() = 0;
  // Lets about us microseconds pass. The real clock sleeps the bulk of a long wait and spins the tail;
  // the fake clock just moves its time on.
  virtual void pass_us(uint64_t us) = 0;
  // Waits until now_us() reaches deadline_us, holding the processor for no more than the last few
  // microseconds: for paced output, where a wake-up's latency on every character would add up and a
  // spinning core is not wanted. The fake clock just moves on.
  virtual void sleep_until_us(uint64_t deadline_us) {
    const uint64_t now = now_us();
    if (deadline_us > now) pass_us(deadline_us - now);
  }
  // Lets ns nanoseconds pass: a microsecond or more as pass_us (rounded up), less by spinning on the
  // counter. A counter that stands still (simulated time) ends the spin at once.
  virtual void pass_ns(uint64_t ns);

  // Millisecond tick count as a 32-bit value that wraps, like a system tick counter.
  uint32_t tick_ms() { return static_cast<uint32_t>(now_us() / 1000); }
  void sleep_ms(uint64_t ms) { pass_us(ms * 1000); }
};

// std::chrono::steady_clock; the counter counts nanoseconds.
class SteadyClock : public Clock {
public:
  uint64_t now_us() override;
  uint64_t counter() override;
  uint64_t counter_frequency() override { return 1'000'000'000ull; }
  void pass_us(uint64_t us) override;
  void sleep_until_us(uint64_t deadline_us) override;
};

// Simulated time: advances only when told, when time is passed, or by a fixed step on every reading
// (so polling loops that never wait still come to an end).
class FakeClock : public Clock {
public:
  explicit FakeClock(uint64_t start_us = 0) : now_(start_us) {}
  uint64_t now_us() override { now_ += step_; return now_; }
  // The counter follows the simulated time at the configured frequency, plus an offset tests can set
  // to place it just before a wrap.
  uint64_t counter() override;
  uint64_t counter_frequency() override { return frequency_; }
  void pass_us(uint64_t us) override { now_ += us; passed_ += us; }

  void advance_us(uint64_t us) { now_ += us; }
  void advance_ms(uint64_t ms) { now_ += ms * 1000; }
  void set_step_us(uint64_t step) { step_ = step; }
  void set_counter_frequency(uint64_t f) { frequency_ = f; }
  void set_counter_offset(uint64_t offset) { counter_offset_ = offset; }
  uint64_t peek_us() const { return now_; }
  uint64_t passed_us() const { return passed_; }
  uint64_t counter_reads() const { return counter_reads_; }

private:
  uint64_t now_ = 0;
  uint64_t step_ = 0;
  uint64_t passed_ = 0;
  uint64_t frequency_ = 1'000'000;
  uint64_t counter_offset_ = 0;
  uint64_t counter_reads_ = 0;
};

// The clock in use; a SteadyClock unless one was installed. The caller keeps ownership.
Clock& clock();
void set_clock(Clock* c); // nullptr: back to the steady clock

// The host's own steady time, whatever clock() is (a simulated board's clock moves only with its wire):
// for limits a person waits on. A SteadyClock unless a test installed another.
Clock& host_clock();
void set_host_clock(Clock* c); // nullptr: back to the steady clock

}  // namespace zdb::platform
