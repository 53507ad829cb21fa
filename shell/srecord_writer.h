#pragma once
// The one S-record writer: UPLOAD_SREC's lines, the programmer's upload and save files, the flash part
// of an ELF handed to the programmer. The readers' parser (readers/srecord.h) reads what it writes.
#include <cstdint>
#include <vector>
#include <string>

namespace zdb::shell {

// One data record, upper-case hex with its checksum, without a line end. type 1, 2 or 3 forces the
// record type (an address wider than it is cut); 0 takes the shortest that holds the last address.
std::string srecord_line(uint32_t address, const std::vector<uint8_t>& data, int type = 0);
// The same with the CR LF that the files end each line with.
std::string srecord_file_line(uint32_t address, const std::vector<uint8_t>& data);

// The end records: S9 for 16-bit addresses (UPLOAD_SREC), S7 for 32-bit ones (files).
inline constexpr const char* srecord_s9_end = "S9030000FC";
inline constexpr const char* srecord_s7_end = "S70500000000FA";

}  // namespace zdb::shell
