#pragma once
#include <cstdint>

namespace zdb::links {

// The host time of one delay unit, in nanoseconds.
constexpr uint32_t io_delay_unit_ns = 50;

// Waits count delay units (io_delay_unit_ns each) of host time; no wait at all for 0.
void io_delay(uint16_t count);
// The target-side pauses of the access sequences (reset, identification, pre-step).
void wait_microseconds(uint32_t us);

}  // namespace zdb::links
