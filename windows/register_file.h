// .REG files: one register block per file (title line, register lines, field lines, value lines),
// read through one bounded reader that refuses a damaged file with its name and line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::windows {

inline constexpr const char* bit_digit_alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
constexpr size_t reg_line_limit = 255;
constexpr size_t reg_max_fields = 32;

struct register_field {
  std::string line;  // the field line (at most 99 characters)
  uint32_t high = 0, low = 0;
  std::vector<std::string> values;  // value lines (at most 120 characters each)
};

// One register as the window and the field variables show it.
struct register_description {
  std::string register_line;  // as shown: its address field holds the relocated address
  char width_code = 'L';      // B, W, L or X
  uint32_t address = 0;       // relocated
  std::string name;           // first word of the name text
  std::vector<register_field> fields;  // 1..32 (index 0 is field 1)
  uint32_t width_bits() const { return width_code == 'B' ? 8 : width_code == 'W' ? 16 : 32; }
  uint32_t top_bit() const;  // the highest bit of any field: the Bits column counts down from it
};

struct reg_register_entry {
  std::string text;      // columns 1-2 + relocated address + columns 11 on (at most 120)
  size_t line_index = 0;  // the register line's index in the file's lines
};

// A checked file: its lines and its registers.
struct reg_file {
  std::string title;  // line 1 (at most 120 characters)
  std::vector<std::string> lines;
  std::vector<reg_register_entry> registers;
};

struct reg_error {
  size_t line = 0;  // 1-based; 0 for the whole file
  std::string reason;
};

// Checks every line; false with the first fault. Register addresses are relocated with mask and base
// unless column 2 marks them absolute.
bool parse_reg_file(std::string_view text, uint32_t address_mask, uint32_t address_base, reg_file& out,
                    reg_error& error);
// Reads the file first (bounded in size); a failure to read is an error of line 0.
bool read_reg_file(const std::string& path, uint32_t address_mask, uint32_t address_base, reg_file& out,
                   reg_error& error);
// The block's title for the block list: the first line, cut as the reader cuts it; empty when the file
// cannot be read or its first line is too long. Reads no further than that line.
std::string read_reg_file_title(const std::string& path);
// The register of entry n with its fields and values (no target access).
register_description load_register_description(const reg_file& file, size_t n);

// Field value := the field's bits of the register value.
uint32_t field_value(const register_field& f, uint32_t register_value);
uint32_t with_field_value(const register_field& f, uint32_t register_value, uint32_t value);
uint32_t field_width(const register_field& f);
char field_access(const register_field& f);  // column 2: B, R, W or other
bool field_not_implemented(const register_field& f);
std::string field_description(const register_field& f);  // columns 5-35, trimmed
std::string field_name(const register_field& f);          // first word from column 5
std::string field_bits_text(const register_description& d, const register_field& f);
std::string field_value_text(const register_field& f, uint32_t value);
std::string field_meaning_text(const register_field& f, uint32_t value);  // padded to 30
std::string register_value_text(char width_code, uint32_t value);
std::string field_row_text(const register_description& d, const register_field& f, uint32_t register_value);
// The pick rows of a field's value lines, and whether row k (0-based) may be chosen and its value.
std::vector<std::string> field_value_pick_rows(const register_field& f);
bool field_value_choice(const register_field& f, size_t k, uint32_t& value);
std::string access_text(char access);

}  // namespace zdb::windows
