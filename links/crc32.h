#pragma once
// CRC-32 over the reflected IEEE 802.3 polynomial (0xEDB88320), table driven. The caller chooses the
// start value and any final XOR: the programmer's image sum starts at 0 and takes none.
#include <cstdint>

namespace zdb::links {

void crc32_update(const uint8_t* data, uint16_t count, uint32_t& crc);

}  // namespace zdb::links
