/*
 * Builds Motorola S-record data lines: a type digit, the byte count, the address bytes high first,
 * the data, then the one's complement of the low byte of their sum.
 */
#include "shell/srecord_writer.h"

#include "shell/strutil.h"

namespace zdb::shell {

std::string srecord_line(uint32_t address, const std::vector<uint8_t>& data, int type) {
  if (type < 1 || type > 3) {
    const uint64_t last = uint64_t(address) + (data.empty() ? 0 : data.size() - 1);
    // E.g. address 0xFFF0 with 32 bytes ends at 0x1000F, past 16 bits, so the record is S2.
    type = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
  }
  const int address_bytes = type + 1;
  const uint32_t count = uint32_t(data.size()) + uint32_t(address_bytes) + 1;
  uint32_t sum = count;
  std::string text = "S" + std::to_string(type) + hex_byte(uint8_t(count));
  for (int i = address_bytes - 1; i >= 0; --i) {
    const uint8_t b = uint8_t(address >> (8 * i));
    sum += b;
    text += hex_byte(b);
  }
  for (uint8_t b : data) {
    sum += b;
    text += hex_byte(b);
  }
  return text + hex_byte(uint8_t(~sum));
}

std::string srecord_file_line(uint32_t address, const std::vector<uint8_t>& data) {
  return srecord_line(address, data) + "\r\n";
}

}  // namespace zdb::shell
