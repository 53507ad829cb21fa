#include "windows/register_file.h"

#include <algorithm>
#include <fstream>

#include "platform/file_read.h"
#include "shell/strutil.h"

namespace zdb::windows {

namespace {

constexpr size_t reg_file_size_limit = 16u << 20;  // far above any register block

char col(std::string_view s, size_t n) { return n >= 1 && n <= s.size() ? s[n - 1] : ' '; }

std::string cols(std::string_view s, size_t first, size_t last = std::string::npos) {  // 1-based
  if (s.size() < first) return {};
  return std::string(s.substr(first - 1, last == std::string::npos ? std::string::npos : last - first + 1));
}

int bit_digit(char c) {
  const char* p = c ? std::char_traits<char>::find(bit_digit_alphabet, 32, c) : nullptr;
  return p ? int(p - bit_digit_alphabet) : -1;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_binary(char c) { return c == '0' || c == '1'; }
bool is_register_line(std::string_view l) { return col(l, 1) != ' '; }
bool is_field_line(std::string_view l) { return col(l, 1) == ' ' && col(l, 2) != ' '; }

std::string first_word(std::string_view s) {
  const size_t a = s.find_first_not_of(" -");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_first_of(" -", a);
  return std::string(s.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
}

uint32_t relocate(std::string_view line, uint32_t mask, uint32_t base) {
  const uint32_t raw = uint32_t(std::stoul(std::string(line.substr(2, 8)), nullptr, 16));
  return col(line, 2) == ' ' ? (raw & mask) + base : raw;
}

std::string entry_text(std::string_view line, uint32_t address) {
  return (cols(line, 1, 2) + shell::hex_long(address) + cols(line, 11)).substr(0, 120);
}

// Width code and width in bits of a register line, 0 when the code is none of B, W, L, X.
uint32_t register_width(char code) {
  switch (code) {
    case 'B': return 8;
    case 'W': return 16;
    case 'L':
    case 'X': return 32;
    default: return 0;
  }
}

bool fail(reg_error& e, size_t line, std::string reason) {
  e.line = line;
  e.reason = std::move(reason);
  return false;
}

// An enumerated value line: its digits (4 or 8 columns from column 3) and where its text starts.
struct enumerated_value {
  std::string digits;
  size_t text_column = 8;
};
enumerated_value enumerated(std::string_view l) {
  if (col(l, 7) != ' ' && l.size() > 6) return {cols(l, 3, 10), 12};
  return {cols(l, 3, 6), 8};
}
bool is_enumerated_field(const register_field& f) {
  if (f.values.empty()) return false;
  const char c = col(f.values.front(), 3);
  return is_binary(c) || c == 'N';
}
bool binary_value(const std::string& digits, uint32_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (!is_binary(c)) return false;
    value = (value << 1) | uint32_t(c - '0');
  }
  return true;
}

}  // namespace

uint32_t register_description::top_bit() const {
  uint32_t top = 0;
  for (const auto& f : fields) top = std::max(top, f.high);
  return top;
}

bool parse_reg_file(std::string_view text, uint32_t mask, uint32_t base, reg_file& out, reg_error& error) {
  out = {};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.size() > reg_line_limit)
      return fail(error, out.lines.size() + 1, "line longer than 255 characters");
    out.lines.emplace_back(l);
    start = end + 1;
  }
  if (out.lines.empty()) return fail(error, 0, "no register line");
  out.title = out.lines.front().substr(0, 120);
  uint32_t width = 0;  // of the register the field lines belong to; 0 before the first
  for (size_t i = 1; i < out.lines.size(); ++i) {
    const std::string_view l = out.lines[i];
    if (is_register_line(l)) {
      width = register_width(col(l, 1));
      if (!width) return fail(error, i + 1, "width code is not B, W, L or X");
      if (l.size() < 10 || !std::all_of(l.begin() + 2, l.begin() + 10, is_hex))
        return fail(error, i + 1, "address is not 8 hexadecimal digits");
      out.registers.push_back({entry_text(l, relocate(l, mask, base)), i});
    } else if (is_field_line(l) && width) {
      const int high = bit_digit(col(l, 3));
      if (high < 0) return fail(error, i + 1, "bit digit outside 0-9, A-V");
      const int low = bit_digit(col(l, 4)) < 0 ? high : bit_digit(col(l, 4));
      if (low > high) return fail(error, i + 1, "low bit above the high bit");
      if (uint32_t(high) >= width) return fail(error, i + 1, "bit past the register width");
    }
  }
  if (out.registers.empty()) return fail(error, 0, "no register line");
  return true;
}

bool read_reg_file(const std::string& path, uint32_t mask, uint32_t base, reg_file& out, reg_error& error) {
  std::string text;
  int why = 0;
  if (!platform::read_whole_file(path, text, why, reg_file_size_limit))
    return fail(error, 0, why == EFBIG ? "file too large" : "cannot be read");
  return parse_reg_file(text, mask, base, out, error);
}

std::string read_reg_file_title(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string line;
  for (int c; line.size() <= reg_line_limit + 1 && (c = in.get()) != EOF && c != '\n';) line += char(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line.size() > reg_line_limit) return {};
  return line.substr(0, 120);
}

register_description load_register_description(const reg_file& file, size_t n) {
  register_description d;
  if (n >= file.registers.size()) return d;
  const auto& entry = file.registers[n];
  const std::string& line = file.lines[entry.line_index];
  d.width_code = col(line, 1);
  d.address = uint32_t(std::stoul(entry.text.substr(2, 8), nullptr, 16));
  d.register_line = (cols(line, 1, 2) + shell::hex_long(d.address) + cols(line, 11)).substr(0, reg_line_limit);
  d.name = first_word(cols(line, 11));
  bool past_last_field = false;  // field lines past the 32nd are ignored, with their value lines
  for (size_t i = entry.line_index + 1; i < file.lines.size() && !is_register_line(file.lines[i]); ++i) {
    const std::string& l = file.lines[i];
    if (is_field_line(l)) {
      past_last_field = d.fields.size() >= reg_max_fields;
      if (past_last_field) continue;
      register_field f;
      f.line = l.substr(0, 99);
      f.high = uint32_t(bit_digit(col(l, 3)));
      const int low = bit_digit(col(l, 4));
      f.low = low < 0 ? f.high : uint32_t(low);
      d.fields.push_back(std::move(f));
    } else if (!d.fields.empty() && !past_last_field) {
      d.fields.back().values.push_back(l.substr(0, 120));
    }
  }
  if (d.fields.empty()) {
    register_field f;
    f.line = " B  Unspecified";
    f.high = d.width_bits() - 1;
    f.low = 0;
    d.fields.push_back(std::move(f));
  }
  return d;
}

uint32_t field_width(const register_field& f) { return f.high - f.low + 1; }

uint32_t field_value(const register_field& f, uint32_t v) {
  return uint32_t((uint64_t(v) >> f.low) & ((uint64_t(1) << field_width(f)) - 1));
}

uint32_t with_field_value(const register_field& f, uint32_t v, uint32_t value) {
  const uint64_t mask = ((uint64_t(1) << field_width(f)) - 1) << f.low;
  return uint32_t((uint64_t(v) & ~mask) | ((uint64_t(value) << f.low) & mask));
}

char field_access(const register_field& f) { return col(f.line, 2); }

bool field_not_implemented(const register_field& f) {
  return shell::upcase_str(f.line).find("NOT IMPLEMENTED") != std::string::npos;
}

std::string field_description(const register_field& f) { return shell::trim_blanks(cols(f.line, 5, 35)); }
std::string field_name(const register_field& f) { return first_word(cols(f.line, 5)); }

std::string field_bits_text(const register_description& d, const register_field& f) {
  const uint32_t top = d.top_bit();
  auto two = [](uint32_t n) { return shell::pad_left_char(std::to_string(n), '0', 2); };
  const std::string hh = two(top - f.high);
  return f.high == f.low ? hh : hh + "-" + two(top - f.low);
}

std::string field_value_text(const register_field& f, uint32_t value) {
  const uint32_t w = field_width(f);
  if (w > 7) {
    const std::string hex = shell::hex_long(value).substr(8 - (w + 3) / 4);
    return hex.size() < 8 ? "$" + hex : hex;
  }
  std::string bits;
  for (uint32_t b = w; b-- > 0;) bits += (value >> b) & 1 ? '1' : '0';
  return "%" + bits;
}

std::string field_meaning_text(const register_field& f, uint32_t value) {
  std::string text;
  if (f.values.empty()) {
    text = "Unspecified Field";
  } else if (is_enumerated_field(f)) {
    text = "Illegal Field Value";
    for (const auto& l : f.values) {
      const enumerated_value e = enumerated(l);
      uint32_t v = 0;
      if (binary_value(e.digits, v) && v == value) {
        text = shell::trim_blanks(cols(l, e.text_column));
        break;
      }
    }
  } else {
    const std::string& l = f.values.front();
    int32_t shift = -1;
    const std::string shift_text = shell::trim_blanks(cols(l, 4, 5));
    const bool shift_ok = shell::text_to_long(shift_text, shift) && shift >= 0 && shift < 32 &&
                          shift_text.find('$') == std::string::npos;
    const int digits = col(l, 6) >= '1' && col(l, 6) <= '8' ? col(l, 6) - '0' : 0;
    const std::string description = shell::trim_blanks(cols(l, 8));
    if (shift_ok && digits)
      text = description + " $" + shell::hex_long(uint32_t(uint64_t(value) << shift)).substr(size_t(8 - digits));
    else
      text = description + " " + std::to_string(value);
  }
  return shell::pad_right(text.substr(0, 30), 30);
}

std::string register_value_text(char width_code, uint32_t value) {
  std::string t;
  switch (width_code) {
    case 'B':
      t = shell::binary_byte(uint8_t(value)) + "  $" + shell::hex_byte(uint8_t(value)) + "  " +
          (value & 0x80 ? "-" : " ") + shell::pad_left_char(std::to_string(value & 0x7F), '0', 3) + "T";
      break;
    case 'W':
      t = shell::binary_word(uint16_t(value)) + "  $" + shell::hex_word(uint16_t(value)) + "  " +
          (value & 0x8000 ? "-" : " ") + shell::pad_left_char(std::to_string(value & 0x7FFF), '0', 5) + "T";
      break;
    default:
      t = shell::binary_long(value) + "  $" + shell::hex_long(value) + "  " + (value & 0x80000000u ? "-" : " ") +
          shell::pad_left_char(std::to_string(value & 0x7FFFFFFF), '0', 10) + "T";
  }
  return shell::trim_blanks(t);
}

std::string field_row_text(const register_description& d, const register_field& f, uint32_t register_value) {
  const uint32_t v = field_value(f, register_value);
  return field_bits_text(d, f) + "\t" + field_description(f) + "\t" + field_value_text(f, v) + "\t" +
         field_meaning_text(f, v);
}

std::vector<std::string> field_value_pick_rows(const register_field& f) {
  std::vector<std::string> rows;
  const bool enumerated_form = is_enumerated_field(f);
  for (const auto& l : f.values) {
    if (!enumerated_form) {
      rows.push_back("NNNNNNNN " + shell::trim_blanks(cols(l, 8)));
      continue;
    }
    const enumerated_value e = enumerated(l);
    uint32_t v = 0;
    std::string shown = binary_value(e.digits, v) ? e.digits : std::string(e.digits.size() > 4 ? 8 : 4, 'N');
    rows.push_back(shell::pad_right(shown, 8) + " " + shell::trim_blanks(cols(l, e.text_column)));
  }
  return rows;
}

bool field_value_choice(const register_field& f, size_t k, uint32_t& value) {
  if (!is_enumerated_field(f) || k >= f.values.size()) return false;
  const std::string& l = f.values[k];
  if (col(l, 3) == 'N') return false;
  return binary_value(enumerated(l).digits, value) && value <= field_value(f, 0xFFFFFFFFu);
}

std::string access_text(char access) {
  switch (access) {
    case 'B': return "Read/Write";
    case 'R': return "Read Only ";
    case 'W': return "Write Only";
    default: return std::string(10, ' ');
  }
}

}  // namespace zdb::windows
