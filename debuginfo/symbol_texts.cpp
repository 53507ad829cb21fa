#include "debuginfo/symbol_texts.h"

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/type_names.h"
#include "shell/strutil.h"

namespace zdb::debuginfo {

namespace {

bool dwarf_format() {
  const uint8_t f = get_debug_format();
  return f == 3 || f == 4;
}

// Listings build one line per record of a large program: appended in place, not from temporaries.
void append_padded(std::string& out, std::string_view text, size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}


std::string hex_col(uint32_t v) { return shell::hex_long(v); }


}  // namespace

std::string_view trim_blanks_view(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

void append_hex_long(std::string& out, uint32_t v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  char text[8];
  for (int i = 7; i >= 0; --i, v >>= 4) text[i] = digits[v & 0xF];
  out.append(text, 8);
}

std::string_view attribute_name_view(uint16_t a) {
  if (dwarf_format()) {
    switch (a) {
      case 0: return "";
      case 1: return "Local Variable";
      case 2: return "Register Variable";
      case 4: return "Function";
      case 8: return "Global Variable";
      case 98: return "Local Stack Variable";
      case 99: return "Local Variable";
      default: return "Warning - Unsupported Attribute";
    }
  }
  switch (a) {
    case 0: return "No Attribute";
    case 1: return "Automatic Variable";
    case 2: return "Living Register Variable";
    case 3: return "Static Variable";
    case 4: return "External Function";
    case 7: return "Line number";
    case 8: return "Global Variable";
    case 10: return "Locked Register Variable";
    case 16: return "Constant";
    case 19: return "Static Symbol";
    default: return "Warning - Unsupported Attribute";
  }
}

std::string get_attribute_name(uint16_t a) { return std::string(attribute_name_view(a)); }

std::string format_symbol_line(const debug_symbol_record* s) {
  if (!s) return "";
  const uint8_t format = get_debug_format();
  const char marker = trim_blanks_view(s->name).size() > 22 ? '\x04' : ' ';
  const std::string_view attribute_name = attribute_name_view(s->attribute);
  std::string line;
  if (format == 3 || format == 4) {
    debug_type_record* t = nullptr;
    find_type_record(s->type_number, t);
    const uint16_t shown = t ? static_cast<uint16_t>(t->kind) : 0;
    line.reserve(112);
    append_padded(line, std::string_view(s->name).substr(0, 22), 22);
    line += marker;
    line += "  $";
    append_hex_long(line, s->scope_low);
    line += "   $";
    append_hex_long(line, s->scope_high);
    line += "   ";
    append_padded(line, type_name_view(shown), 20);
    line += "  (";
    line += attribute_name;
    line += ')';
    if (s->attribute != 2 && s->attribute != 98 && s->attribute != 99) {
      if (attribute_name.size() + 2 < 12) line.append(12 - attribute_name.size() - 2, ' ');
      line += "   $";
      append_hex_long(line, s->address);
      line.append(6, ' ');
    }
    if (line.size() > shell::short_string_max) line.resize(shell::short_string_max);
    return line;
  }
  const std::string attribute = "(" + std::string(attribute_name) + ")";
  const auto long_name = [s] { return shell::pad_right(s->name.substr(0, 22), 22); };
  const auto short_name = [s] { return shell::pad_right(s->name.substr(0, 12), 12); };
  if (format == 1) {
    line = short_name() + marker + "    $" + hex_col(s->address) + "     ";
  } else if (s->attribute == 1) {
    line = long_name() + marker + "  STK FRM - " + shell::long_to_str(static_cast<int32_t>(s->address)) + "   " +
           get_type_name(static_cast<uint16_t>(s->type_number)) + "  " + attribute;
  } else if (s->attribute == 2 || s->attribute == 10) {
    const std::string reg = "Reg " + get_register_name(static_cast<int32_t>(s->address));
    line = long_name() + marker + "  " + shell::pad_right(shell::pad_left(reg, 9), 12) +
           get_type_name(static_cast<uint16_t>(s->type_number)) + "  " + attribute;
  } else {
    line = short_name() + marker + "    $" + hex_col(s->address) + "     " +
           get_type_name(static_cast<uint16_t>(s->type_number)) + "    " + attribute;
  }
  return shell::short_string(line);
}

}  // namespace zdb::debuginfo
