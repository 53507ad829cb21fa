#pragma once
// Motorola S-record lines: the one parser behind the S-record/MAP reader, the image loader, the update
// files, Flshw's object feed and its algorithm files. The count must cover the address and the checksum
// and match the pairs on the line, so a record never runs past its 256-byte buffer; what a checksum that
// does not match does is the caller's choice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zdb::readers {

// A hexadecimal digit's value, or 0xFF for any other character: one look-up a character, as a programming
// run parses every line of its image (S-records here, Intel HEX in Flshw's object feed).
inline constexpr std::array<uint8_t, 256> hex_digit_values = [] {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = uint8_t(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = t[size_t(c + 'a' - 'A')] = uint8_t(c - 'A' + 10);
  return t;
}();

struct SRecordLine {
  uint8_t type = 0;  // the digit after "S": 1, 2, 3 carry data; 0, 5-9 header, count and start records
  uint32_t address = 0;
  uint16_t length = 0;  // bytes after the address, before the checksum
  bool checksum_matches = true;
  std::array<uint8_t, 256> data{};
};

// past_end: the data would run beyond the top of the 32-bit address space.
enum class SRecordStatus { ok, bad_hex, bad_count, bad_checksum, past_end };

// A checksum that does not match: the line is refused (bad_checksum), or it stands and the record's
// checksum_matches says so (for the files whose checksums were never checked).
enum class srecord_checksum { refuse, keep };

// The line without the blanks and tabs it is indented by.
std::string_view trim_srecord_indent(std::string_view line);

// 2, 3 or 4 for a line starting "S1", "S2" or "S3" (either case), else 0.
unsigned srecord_address_bytes(std::string_view line);

// One record line, S0 to S9 but S4 (trailing blanks and a carriage return ignored), into `out`.
SRecordStatus parse_srecord_line(std::string_view line, SRecordLine& out, srecord_checksum checksum);

// The format test's view of a line: blanks removed, longer than 7 characters, "S1"-"S3", then only
// hexadecimal digits.
bool is_srecord_text_line(std::string_view line);

// The same verdict taken a character at a time, for a line of any length read as a stream.
struct srecord_text_line_test {
  size_t kept = 0;
  char first = 0, second = 0;
  bool bad = false;
  void add(char c) {
    if (c == ' ' || c == '\t') return;
    if (kept == 0)
      first = c;
    else if (kept == 1)
      second = c;
    else if (hex_digit_values[uint8_t(c)] > 15)
      bad = true;  // the line is taken upper-cased: a-f count
    ++kept;
  }
  bool qualifies() const {
    return !bad && kept > 7 && (first == 'S' || first == 's') && second >= '1' && second <= '3';
  }
};

}  // namespace zdb::readers
