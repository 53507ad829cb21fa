/*
 * Parses and classifies Motorola S-record text lines using the header's hex look-up table.
 * parse_srecord_line checks the type, the digits and the byte count before it decodes anything
 * into the caller's record, so the 256-byte data array is never overrun. is_srecord_text_line runs
 * a line through the streaming test.
 */
#include "readers/srecord.h"

namespace zdb::readers {

namespace {

bool is_hex(char c) { return hex_digit_values[uint8_t(c)] <= 15; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// Address bytes by record type; 0 for S4, which no format defines.
constexpr std::array<uint8_t, 10> address_bytes_of_type = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

std::string_view trim_srecord_indent(std::string_view line) {
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  return line;
}

unsigned srecord_address_bytes(std::string_view line) {
  if (line.size() < 2 || (line[0] != 'S' && line[0] != 's')) return 0;
  if (line[1] < '1' || line[1] > '3') return 0;
  // S1 gives 0 + 2 = 2 address bytes and S3 gives 2 + 2 = 4.
  return static_cast<unsigned>(line[1] - '1') + 2;
}

SRecordStatus parse_srecord_line(std::string_view line, SRecordLine& out, srecord_checksum checksum) {
  while (!line.empty() && (blank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() < 2 || (line[0] != 'S' && line[0] != 's') || line[1] < '0' || line[1] > '9')
    return SRecordStatus::bad_hex;
  const unsigned type = static_cast<unsigned>(line[1] - '0');
  const unsigned address_bytes = address_bytes_of_type[type];
  if (address_bytes == 0) return SRecordStatus::bad_hex;
  std::string_view pairs = line.substr(2);
  for (char c : pairs)
    if (!is_hex(c)) return SRecordStatus::bad_hex;
  if (pairs.size() < 2 || pairs.size() % 2 != 0) return SRecordStatus::bad_count;
  auto byte_at = [&](size_t i) {
    return uint8_t(hex_digit_values[uint8_t(pairs[2 * i])] << 4 | hex_digit_values[uint8_t(pairs[2 * i + 1])]);
  };
  const unsigned count = byte_at(0);
  // The count covers address, data and checksum. For example, S1 with count 0x13 needs 2 * 20 = 40
  // digits after the type and leaves 19 - 2 - 1 = 16 data bytes. Because count is at most 255,
  // length is at most 252.
  if (count < address_bytes + 1 || pairs.size() != 2 * (static_cast<size_t>(count) + 1))
    return SRecordStatus::bad_count;
  unsigned sum = count;
  uint32_t address = 0;
  for (unsigned i = 1; i <= address_bytes; ++i) {
    const uint8_t b = byte_at(i);
    address = (address << 8) | b;
    sum += b;
  }
  out.type = static_cast<uint8_t>(type);
  out.address = address;
  out.length = static_cast<uint16_t>(count - address_bytes - 1);
  for (unsigned i = 0; i < out.length; ++i) {
    out.data[i] = byte_at(1 + address_bytes + i);
    sum += out.data[i];
  }
  // Count, address, data and checksum must sum to 0xFF in their low byte, so the checksum is the
  // ones' complement of the rest.
  out.checksum_matches = static_cast<uint8_t>(sum + byte_at(count)) == 0xFF;
  if (!out.checksum_matches && checksum == srecord_checksum::refuse) return SRecordStatus::bad_checksum;
  const bool data_record = type >= 1 && type <= 3;
  // This is summed in 64 bits: S3 at 0xFFFFFFF0 with 16 bytes ends exactly at 0x100000000 and
  // passes, while 17 bytes give past_end.
  if (data_record && uint64_t{address} + out.length > 0x100000000ull) return SRecordStatus::past_end;
  return SRecordStatus::ok;
}

bool is_srecord_text_line(std::string_view line) {
  srecord_text_line_test t;
  for (char c : line) {
    t.add(c);
    if (t.bad) return false;
  }
  return t.qualifies();
}

}  // namespace zdb::readers
