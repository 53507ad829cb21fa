#include "links/io_delay.h"

#include "platform/clock.h"
#include "links/jtag_frames.h"

namespace zdb::links {

// A real wait through the clock: an empty counting loop would be optimised away, and its speed
// would depend on the host anyway. Waits shorter than a microsecond spin on the counter.
void io_delay(uint16_t count) {
  if (count == 0) return;
  auto& clock = platform::clock();
  const uint64_t ns = uint64_t(count) * io_delay_unit_ns;
  const uint64_t frequency = clock.counter_frequency();
  if (ns >= 1000 || frequency == 0) {
    clock.pass_us((ns + 999) / 1000);
    return;
  }
  const uint64_t ticks = (ns * frequency + 999'999'999) / 1'000'000'000;
  // A counter that stands still belongs to simulated time, where the wait costs nothing.
  const uint64_t start = clock.counter();
  uint64_t last = start;
  for (int still = 0; still < 64;) {
    const uint64_t now = clock.counter();
    if (now - start >= ticks) break;
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

void wait_microseconds(uint32_t us) { platform::clock().pass_us(us); }

}  // namespace zdb::links
