#include "links/io_delay.h"

#include "platform/clock.h"

namespace zdb::links {

// A real wait through the clock: an empty counting loop would be optimised away, and its speed
// would depend on the host anyway.
void io_delay(uint16_t count) {
  if (count) platform::clock().pass_ns(uint64_t(count) * io_delay_unit_ns);
}

void wait_microseconds(uint32_t us) { platform::clock().pass_us(us); }

}  // namespace zdb::links
