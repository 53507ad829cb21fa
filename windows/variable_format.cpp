#include "windows/variable_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_texts.h"
#include "debuginfo/type_names.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "shell/command_line.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"
#include "windows/register_window.h"

namespace zdb::windows {

evaluated_variable_record evaluated_variable;

namespace {
shell::param_value_record g_last_evaluation;
}  // namespace

shell::param_value_record evaluate_expression(const std::string& expression) {
  g_last_evaluation = shell::text_to_number_keep(expression, shell::param_use::lookup);
  return g_last_evaluation;
}

namespace {

// One formatting pass: the last aligned unit read (a 4-byte variable costs one 32-bit read, not four)
// and whether the register's name is already on the line.
struct format_pass_record {
  bool unit_valid = false;
  uint32_t unit_address = 0;
  uint32_t unit_size = 0;
  uint32_t unit_value = 0;
  bool unit_failed = false;
  bool register_named = false;
};
format_pass_record pass;

void begin_pass() { pass = format_pass_record{}; }

bool register_variable() { return evaluated_variable.storage == 2 || evaluated_variable.storage == 10; }

uint32_t read_unit(uint32_t address, uint32_t size, bool& failed) {
  if (pass.unit_valid && pass.unit_address == address && pass.unit_size == size) {
    failed = pass.unit_failed;
    return pass.unit_value;
  }
  debuginfo::clear_read_failed();
  uint32_t v = 0;
  switch (size) {
    case 1: v = debuginfo::symbol_read_byte(address) & 0xFF; break;
    case 2: v = debuginfo::symbol_read_word(address); break;
    default: v = debuginfo::symbol_read_long(address); break;
  }
  failed = debuginfo::io695_state.read_failed;
  pass = {true, address, size, v, failed, pass.register_named};
  return v;
}

std::string hex_digits(uint64_t v, int digits) {
  std::string s;
  do {
    s.insert(s.begin(), "0123456789ABCDEF"[v & 15]);
    v >>= 4;
  } while (v);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

std::string radix_digits(uint64_t v, unsigned shift, int digits) {
  std::string s;
  const uint64_t mask = (1u << shift) - 1;
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & mask)));
    v >>= shift;
  } while (v);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

}  // namespace

uint32_t display_type_byte_size(uint8_t type) {
  switch (type) {
    case vt_unsigned_word: case vt_signed_word: return 2;
    case vt_unsigned_long: case vt_signed_long: case vt_enumeration: case vt_float: return 4;
    case vt_double: return 8;
    default: return 1;
  }
}

namespace {

uint32_t number_size(uint8_t type) { return display_type_byte_size(type); }

int hex_width(uint8_t type) {
  switch (type) {
    case vt_unsigned_word: case vt_signed_word: return 4;
    case vt_unsigned_long: case vt_signed_long: case vt_enumeration: return 8;
    default: return 2;
  }
}

bool signed_type(uint8_t type) { return type == vt_signed_byte || type == vt_signed_word || type == vt_signed_long; }

// A bit-field's own bits out of its storage unit (offset counted from the unit's most significant bit).
uint64_t field_bits(uint64_t unit, uint32_t unit_bits, uint32_t& width) {
  width = unit_bits;
  const auto& e = evaluated_variable;
  if (e.bit_size == 0 || e.bit_size >= unit_bits || e.bit_offset + e.bit_size > unit_bits) return unit;
  width = e.bit_size;
  return (unit >> (unit_bits - e.bit_offset - e.bit_size)) & ((uint64_t{1} << e.bit_size) - 1);
}

// The number of the given display type as text; octal and binary put their mark on the line.
std::string number_text(TVariable& v, uint8_t type, uint64_t raw, uint32_t width) {
  const bool is_signed = signed_type(type);
  int64_t sval = static_cast<int64_t>(raw);
  if (is_signed && width < 64 && (raw >> (width - 1)) & 1) sval = static_cast<int64_t>(raw | (~uint64_t{0} << width));
  const bool neg = is_signed && sval < 0;
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(sval) : raw;
  const std::string sign = neg ? "-" : "";
  const uint32_t bytes = number_size(type);
  switch (v.base) {
    case base_decimal: return is_signed ? std::to_string(sval) : std::to_string(raw);
    case base_octal:
      v.display_line += "@";
      return sign + radix_digits(mag, 3, bytes == 1 ? 3 : bytes == 2 ? 6 : 12);
    case base_binary:
      v.display_line += "%";
      return sign + radix_digits(mag, 1, static_cast<int>(bytes * 8));
    default: return sign + "$" + hex_digits(mag, hex_width(type));
  }
}

void format_as(TVariable& v, uint8_t type) {
  const uint8_t saved = v.display_type;
  v.display_type = type;
  if (type == vt_string) format_string_value(v);
  else format_number_value(v);
  v.display_type = saved;
}

bool dwarf_or_imagecraft() {
  const uint8_t f = debuginfo::get_debug_format();
  return f == 3 || f == 4;
}

void prefixed_hex_bytes(TVariable& v, const char* prefix, uint32_t count) {
  format_hex_bytes(v, count);
  if (!v.value_text.empty() && v.value_text[0] == '$') v.value_text = prefix + v.value_text;
}

void format_enumeration(TVariable& v) {
  const auto* t = evaluated_variable.type_record;
  if (debuginfo::get_debug_format() != 3 || !t || !t->more) return prefixed_hex_bytes(v, "[Unknown] : ", 8);
  const auto& d = *t->more;
  uint32_t size = d.byte_size;
  if (size != 1 && size != 2 && size != 4) size = 4;
  uint64_t raw = 0;
  if (!read_variable_integer(v, size, raw)) return;
  const uint64_t mask = size == 4 ? 0xFFFFFFFFu : (uint64_t{1} << (size * 8)) - 1;
  for (size_t i = 0; i < d.values.size() && i < d.names.size(); ++i)
    if ((d.values[i] & mask) == raw) {
      v.value_text = d.names[i];
      return;
    }
  v.value_text = "[Unknown Enum Value] " + number_text(v, vt_enumeration, raw, 32);
}

void format_pointer_number(TVariable& v, uint32_t size) {
  v.display_line.insert(v.display_line.begin(), pointer_marker);
  format_as(v, size == 1 ? vt_unsigned_byte : size == 2 ? vt_unsigned_word : vt_unsigned_long);
}

}  // namespace

void take_evaluation_results() {
  auto& e = evaluated_variable;
  e = evaluated_variable_record{};
  const auto& sm = debuginfo::source_map_state;
  if (!sm.symbol_found) {
    e.value = static_cast<uint32_t>(g_last_evaluation.value);
    return;
  }
  const auto& p = sm.position;
  e.value = p.address;
  e.kind = p.symbol_kind;
  e.storage = p.storage;
  e.type_number = p.type_number;
  e.type_record = p.type_record;
  const auto& x = debuginfo::lookup_extra();
  e.value_held = x.value_held;
  e.value_bytes = x.value_bytes;
  e.bit_size = x.bit_size;
  e.bit_offset = x.bit_offset;
}

uint16_t read_variable_byte(uint32_t address, uint32_t size, uint32_t byte_index, TVariable& v) {
  const uint32_t shift = size >= byte_index && size - byte_index < 8 ? 8 * (size - byte_index) : 64;
  if (register_variable()) {
    if (!pass.register_named) {
      v.display_line += "Register " + debuginfo::get_register_name(static_cast<int32_t>(address)) + " : ";
      pass.register_named = true;
    }
    debuginfo::clear_read_failed();
    const uint64_t r = debuginfo::read_debug_register(address);
    if (debuginfo::io695_state.read_failed) return bus_error_result;
    return shift < 64 ? static_cast<uint16_t>((r >> shift) & 0xFF) : 0;
  }
  if (evaluated_variable.value_held) {
    const auto& b = evaluated_variable.value_bytes;
    if (!b.empty()) return byte_index >= 1 && byte_index <= b.size() ? b[byte_index - 1] : 0;
    return shift < 32 ? static_cast<uint16_t>((address >> shift) & 0xFF) : 0;
  }
  const uint32_t at = address + byte_index - 1;
  uint32_t unit = 1;
  if (size == 2) unit = 2;
  else if (size == 4 || size == 8) unit = 4;
  const uint32_t base = at & ~(unit - 1);
  bool failed = false;
  const uint32_t word = read_unit(base, unit, failed);
  if (failed) return bus_error_result;
  return static_cast<uint16_t>((word >> (8 * (unit - 1 - (at - base)))) & 0xFF);
}

bool read_error_text(uint16_t result, std::string& text) {
  if (result < bus_error_result) return false;
  text = result == bus_error_result ? "[Bus Error Occured]" : "[Unimplemented Memory]";
  return true;
}

bool read_variable_integer(TVariable& v, uint32_t size, uint64_t& value) {
  value = 0;
  for (uint32_t i = 1; i <= size; ++i) {
    const uint16_t b = read_variable_byte(evaluated_variable.value, size, i, v);
    if (read_error_text(b, v.value_text)) {
      if (!v.display_line.empty()) v.display_line.pop_back();
      return false;
    }
    value = (value << 8) | b;
  }
  return true;
}

namespace {

// Scientific notation, upper-case exponent of at least three digits, the same in every locale.
std::string scientific(double d, int precision) {
  if (std::isnan(d)) return "[Not a Number]";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, precision);
  std::string t(buf, r.ptr);
  const size_t e = t.find('e');
  if (e == std::string::npos) return shell::upcase_str(t);  // inf
  std::string exp = t.substr(e + 2);
  while (exp.size() < 2) exp.insert(0, "0");
  return t.substr(0, e) + "E" + t[e + 1] + exp;
}

}  // namespace

std::string float_text(float f) { return scientific(static_cast<double>(f), 8); }

std::string double_text(double d) { return scientific(d, 16); }

void format_number_value(TVariable& v) {
  const uint8_t type = v.display_type;
  const uint32_t size = number_size(type);
  uint64_t raw = 0;
  if (!read_variable_integer(v, size, raw)) return;
  if (type == vt_boolean) {
    v.value_text = raw ? "True" : "False";
    return;
  }
  if (type == vt_float) {
    v.value_text = float_text(std::bit_cast<float>(static_cast<uint32_t>(raw)));
    return;
  }
  if (type == vt_double) {
    v.value_text = double_text(std::bit_cast<double>(raw));
    return;
  }
  uint32_t width = 0;
  raw = field_bits(raw, size * 8, width);
  v.value_text = number_text(v, type, raw, width);
}

void format_string_value(TVariable& v) {
  std::string text;
  const uint32_t n = v.string_length;
  for (uint32_t i = 1; i <= n; ++i) {
    const uint16_t b = read_variable_byte(evaluated_variable.value + i - 1, 1, 1, v);
    if (read_error_text(b, v.value_text)) {
      if (!v.display_line.empty()) v.display_line.pop_back();
      return;
    }
    text += b >= 32 && b <= 127 ? static_cast<char>(b) : '.';
  }
  v.display_line += "'";
  v.value_text = text + "'";
}

void format_pointer_value(TVariable& v) {
  v.display_line.insert(v.display_line.begin(), pointer_marker);
  const auto& e = evaluated_variable;
  if (register_variable()) {
    v.value_text = "Register " + debuginfo::get_register_name(static_cast<int32_t>(e.value));
  } else if (e.storage == 239) {
    v.value_text.clear();
  } else {
    const int digits = std::clamp<int>(shell::console_state.address_hex_digits, 1, 8);
    v.value_text = "$" + hex_digits(e.value, 8).substr(static_cast<size_t>(8 - digits));
  }
}

void format_hex_bytes(TVariable& v, uint32_t count) {
  std::string text = "$";
  for (uint32_t i = 1; i <= count; ++i) {
    const uint16_t b = read_variable_byte(evaluated_variable.value, count, i, v);
    if (b == bus_error_result) text += "XX ";
    else if (b > bus_error_result) text += "UU ";
    else text += hex_digits(b, 2) + " ";
  }
  v.value_text = text;
}

void format_default_value(TVariable& v) {
  const uint32_t t = evaluated_variable.type_number;
  const uint8_t large = debuginfo::get_large_pointer_byte_size();
  const uint8_t small = debuginfo::get_small_pointer_byte_size();
  switch (t) {
    case 0: return format_as(v, vt_unsigned_byte);
    case 1: v.value_text = "[void]"; return;
    case 2: case 19: return format_as(v, vt_signed_byte);
    case 3: return format_as(v, vt_unsigned_byte);
    case 4: case 21: case 23: case 24: return format_as(v, vt_signed_word);
    case 5: case 22: return format_as(v, vt_unsigned_word);
    case 6: case 16: case 20: return format_as(v, vt_signed_long);
    case 7: case 17: case 18: return format_as(v, vt_unsigned_long);
    case 8: case 9: case 12: case 13:
      format_hex_bytes(v, 8);
      v.value_text += " [untyped]";
      return;
    case 10: return format_as(v, vt_float);
    case 11: return format_as(v, vt_double);
    case 14: return format_as(v, vt_string);
    case 15: return format_pointer_value(v);
    case 25: return prefixed_hex_bytes(v, "[untyped] : ", 8);
    case 79: return format_pointer_number(v, small);
    case 80: case 182: return format_pointer_number(v, large);
    case 150: return format_as(v, vt_boolean);
    case 78: return format_enumeration(v);
    case 65: case 69: case 71: return prefixed_hex_bytes(v, "[Unknown] : ", 8);
    case 199: return prefixed_hex_bytes(v, "[untyped] : ", 4);
    default: break;
  }
  if (t >= 26 && t <= 31) return format_hex_bytes(v, 8);
  if (t >= 32 && t <= 57) return format_pointer_number(v, large);
  switch (t) {
    case 82: case 83: case 84: case 85: case 88: case 90: case 97: case 99: case 100: case 102: case 103:
    case 110: case 115: case 120: {
      const char* prefix = "[Unknown] : ";
      if (dwarf_or_imagecraft()) {
        if (t == 83) prefix = "[Structure] : ";
        else if (t == 85) prefix = "[Union] : ";
        else if (t == 88) prefix = "[Subroutine] : ";
      }
      return prefixed_hex_bytes(v, prefix, 8);
    }
    default: return prefixed_hex_bytes(v, "[Unknown] : ", 8);
  }
}

void format_register_field_value(TVariable& v) {
  v.value_text =
      v.register_description ? shell::trim_blanks(register_field_text(*v.register_description, v.register_field))
                             : "[Unknown]";
}

void format_variable_value(TVariable& v) {
  begin_pass();
  if (v.display_type == vt_register_field) return format_register_field_value(v);
  // An array stands for its address; a display type chosen for it still shows the bytes there.
  const bool array_bytes = evaluated_variable.type_number == 90 && v.display_type != vt_default;
  if (evaluated_variable.kind == 1 && !array_bytes) return format_pointer_value(v);
  if (v.display_type == vt_default) return format_default_value(v);
  if (v.display_type == vt_string) return format_string_value(v);
  format_number_value(v);
}

namespace {

bool memory_unreadable_now() { return ppc::memory_read_blocked() && !ppc::target_running(); }

void finish_expression_line(TVariable& v, bool address_and_type, bool braces) {
  if (evaluated_variable.type_number == 0) evaluated_variable.type_number = 199;
  if (ppc::target_running() || debuginfo::symbol_target_running()) {
    v.display_line += "[Running]";
  } else if (memory_unreadable_now()) {
    v.display_line += "[Core in Reset]";
  } else {
    format_variable_value(v);
    v.display_line += v.value_text;
  }
  if (!address_and_type && !braces) return;
  v.display_line += " {";
  if (address_and_type) {
    const int digits = std::clamp<int>(shell::console_state.address_hex_digits, 1, 8);
    v.display_line += "Address=$" + hex_digits(evaluated_variable.value, 8).substr(static_cast<size_t>(8 - digits)) +
                      " Type=" + debuginfo::get_type_name(static_cast<uint16_t>(evaluated_variable.type_number));
  }
  v.display_line += "}";
}

}  // namespace

bool format_expression_line(const std::string& expression, bool address_and_type, bool braces, std::string& line,
                            bool evaluate) {
  line.clear();
  TVariable v;
  v.display_type = vt_default;
  v.base = base_hex;
  v.expression = shell::trim_blanks_long(expression);
  v.display_line = v.expression + " : ";
  if (evaluate) {
    debuginfo::clear_symbol_found();
    if (evaluate_expression(v.expression).failed) return false;
    take_evaluation_results();
  }
  finish_expression_line(v, address_and_type, braces);
  line = v.display_line;
  return true;
}

bool format_evaluated_expression_line(const std::string& name, bool address_and_type, bool braces,
                                      std::string& line, uint32_t type_number,
                                      debuginfo::debug_type_record* type_record, uint8_t storage, uint8_t kind,
                                      uint32_t address) {
  const evaluated_variable_record saved = evaluated_variable;
  evaluated_variable.type_number = type_number;
  evaluated_variable.type_record = type_record;
  evaluated_variable.storage = storage;
  evaluated_variable.kind = kind;
  evaluated_variable.value = address;
  const bool ok = format_expression_line(name, address_and_type, braces, line, false);
  evaluated_variable = saved;
  return ok;
}

}  // namespace zdb::windows
