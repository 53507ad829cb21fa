#include "target/io_delay.h"

namespace zdb::target {

void io_delay(uint16_t count) { (void)count; }
void wait_microseconds(uint32_t us) { (void)us; }

} // namespace zdb::target
