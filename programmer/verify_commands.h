#pragma once
// The commands that read the flash back against the object file or act around programming: VM, VR,
// VC (CRC-16 computed on the target by a routine of our own), CS and PS (serial numbers).
#include <array>
#include <cstdint>
#include <string>

#include "programmer/run_state.h"

namespace zdb::programmer {

void verify_module(const script_line& line, bool range);  // VM, VR
void verify_crc();                                        // VC
void choose_serial_file(const script_line& line);         // CS
void program_serial_number();                             // PS

// The target CRC routine: 14 instruction words, then the CRC-16 table as big-endian half-words.
// r4 start, r5 length (at least 1), r0 = 0 on entry; r0 = the CRC-16 of the range; uses r10-r12, LR.
inline constexpr size_t crc_routine_size = 568;
std::array<uint8_t, crc_routine_size> crc_routine_image();

// Serial-number file (".SER"): n (1-16), the address, then per byte maximum, current, wrap-around.
struct serial_file_record {
  std::string name;
  bool given = false;
  int n = 0;
  uint32_t address = 0;
  std::array<uint8_t, 16> maximum{}, current{}, wrap{};
  std::string display;
};
extern serial_file_record serial_file;

// Parses the file's text; false when it does not hold n (1-16) and n groups of hex digits.
bool parse_serial_text(const std::string& text, serial_file_record& out);
std::string serial_text(const serial_file_record& s);
// Advances the current values (the last byte first, carry towards the first); false when every
// byte is at its maximum.
bool advance_serial(serial_file_record& s);

}  // namespace zdb::programmer
