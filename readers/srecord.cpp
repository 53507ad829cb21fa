#include "readers/srecord.h"

namespace zdb::readers {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view trim_srecord_indent(std::string_view line) {
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  return line;
}

unsigned srecord_address_bytes(std::string_view line) {
  if (line.size() < 2 || (line[0] != 'S' && line[0] != 's')) return 0;
  if (line[1] < '1' || line[1] > '3') return 0;
  return static_cast<unsigned>(line[1] - '1') + 2;
}

SRecordStatus parse_srecord_line(std::string_view line, SRecordLine& out, bool check_checksum) {
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  const unsigned address_bytes = srecord_address_bytes(line);
  if (address_bytes == 0) return SRecordStatus::bad_hex;
  std::string_view pairs = line.substr(2);
  for (char c : pairs)
    if (hex_value(c) < 0) return SRecordStatus::bad_hex;
  if (pairs.size() < 2 || pairs.size() % 2 != 0) return SRecordStatus::bad_count;
  auto byte_at = [&](size_t i) {
    return static_cast<uint8_t>(hex_value(pairs[2 * i]) * 16 + hex_value(pairs[2 * i + 1]));
  };
  const unsigned count = byte_at(0);
  if (count < address_bytes + 1 || pairs.size() != 2 * (static_cast<size_t>(count) + 1))
    return SRecordStatus::bad_count;
  unsigned sum = count;
  uint32_t address = 0;
  for (unsigned i = 1; i <= address_bytes; ++i) {
    const uint8_t b = byte_at(i);
    address = (address << 8) | b;
    sum += b;
  }
  out.type = static_cast<uint8_t>(address_bytes - 1);
  out.address = address;
  out.length = static_cast<uint16_t>(count - address_bytes - 1);
  for (unsigned i = 0; i < out.length; ++i) {
    out.data[i] = byte_at(1 + address_bytes + i);
    sum += out.data[i];
  }
  const uint8_t checksum = byte_at(count);
  if (check_checksum && static_cast<uint8_t>(sum + checksum) != 0xFF) return SRecordStatus::bad_checksum;
  if (uint64_t{address} + out.length > 0x100000000ull) return SRecordStatus::past_end;
  return SRecordStatus::ok;
}

bool is_srecord_text_line(std::string_view line) {
  size_t kept = 0;
  char first = 0, second = 0;
  for (char c : line) {
    if (blank(c)) continue;
    if (kept == 0)
      first = c;
    else if (kept == 1)
      second = c;
    else if (hex_value(c) < 0)
      return false;  // the line is taken upper-cased: a-f count
    ++kept;
  }
  if (kept <= 7 || (first != 'S' && first != 's') || second < '1' || second > '3') return false;
  return true;
}

}  // namespace zdb::readers
