#pragma once
// Motorola S-record lines, shared by the S-record/MAP reader and the image loader. The count must
// cover the address and the checksum and match the pairs on the line, so a record never runs past
// its 256-byte buffer.
#include <array>
#include <cstdint>
#include <string_view>

namespace zdb::readers {

struct SRecordLine {
  uint8_t type = 0;  // 1, 2 or 3
  uint32_t address = 0;
  uint16_t length = 0;  // data bytes
  std::array<uint8_t, 256> data{};
};

// past_end: the data would run beyond the top of the 32-bit address space.
enum class SRecordStatus { ok, bad_hex, bad_count, bad_checksum, past_end };

// The line without the blanks and tabs it is indented by.
std::string_view trim_srecord_indent(std::string_view line);

// 2, 3 or 4 for a line starting "S1", "S2" or "S3" (either case), else 0.
unsigned srecord_address_bytes(std::string_view line);

// A data line (S1, S2, S3; trailing blanks ignored) into `out`.
SRecordStatus parse_srecord_line(std::string_view line, SRecordLine& out, bool check_checksum);

// The format test's view of a line: blanks removed, longer than 7 characters, "S1"-"S3", then only
// hexadecimal digits.
bool is_srecord_text_line(std::string_view line);

}  // namespace zdb::readers
