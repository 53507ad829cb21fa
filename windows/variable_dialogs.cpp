/*
 * Holds the shared state of the Add Variable and Modify Variable dialogs and does the work of
 * their OK buttons. Add fills the window's scratch TVariable from add_variable_dialog and hands it
 * to add_watch_variable. Modify starts with prepare_modify_variable, which copies the chosen
 * variable into modify_variable_dialog; the click handlers keep its texts and enabled flags
 * consistent; apply_variable_changes then applies display properties and, if the value box is
 * ticked, evaluates the expression again and writes a real, string, boolean or integer through
 * variable_writes or a register command. Each refusal goes through refuse, which records it, shows
 * an error box and returns false so the dialog stays open.
 */
#include "windows/variable_dialogs.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "platform/dialogs.h"
#include "ppc/run_state.h"
#include "ppc/target_operations.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::windows {

add_variable_dialog_record add_variable_dialog;
modify_variable_dialog_record modify_variable_dialog;
// Modify's memory writes all go through this service rather than calling the target layer
// directly.
platform::service<variable_target_writes> variable_writes("windows::variable_writes", "windows::variable_writes");

// Each forwards to ppc::write_memory with a width of 1, 2 or 4 bytes and passes back whether the
// target took the write.
bool ppc_variable_writes::write_byte(uint32_t address, uint8_t value) { return ppc::write_memory(address, 1, value); }
bool ppc_variable_writes::write_word(uint32_t address, uint16_t value) { return ppc::write_memory(address, 2, value); }
bool ppc_variable_writes::write_long(uint32_t address, uint32_t value) { return ppc::write_memory(address, 4, value); }

bool begin_add_variable(int preset_type) {
  if (ppc::target_running()) {
    shell::status_writeln("Variables window : Can't add variable while RUNNING.");
    return false;
  }
  auto& d = add_variable_dialog;
  d.expression.clear();
  // The preset is forced into 0..10, so -1 becomes 0 and 14 becomes 10.
  d.type_index = std::clamp(preset_type, 0, 10);
  d.base_index = 0;
  d.realtime_visible = d.realtime_checked = false;
  return true;
}

void finish_add_variable(variables_window_record& w, bool ok) {
  const auto& d = add_variable_dialog;
  const std::string e = shell::trim_blanks(d.expression);
  if (ok && !e.empty()) {
    TVariable& s = w.scratch;
    // The scratch variable is reset first so that no field from an earlier add carries over.
    s = TVariable{};
    s.expression = e;
    s.display_type = static_cast<uint8_t>(d.type_index);
    s.base = static_cast<uint8_t>(d.base_index);
    s.realtime = d.realtime_checked;
    // Strings start with 10 characters; every other type takes the byte size of its display type.
    s.string_length = s.display_type == vt_string ? 10 : static_cast<uint8_t>(display_type_byte_size(s.display_type));
    add_watch_variable(w, s);
  }
  // This repaint and refresh happen on Cancel as well as on OK.
  if (w.view) w.view->lines_changed();
  refresh_variables_windows();
}

// Takes the text after the last colon, or the whole line when there is none, trims it and strips '
// ! @ $ %: "count : $1F" gives "1F".
std::string current_value_text(const std::string& line) {
  const size_t colon = line.rfind(':');
  std::string v = shell::trim_blanks_long(colon == std::string::npos ? line : line.substr(colon + 1));
  std::erase_if(v, [](char c) { return c == '\'' || c == '!' || c == '@' || c == '$' || c == '%'; });
  return v;
}

// The register command for a DWARF register number: the command tables know R30, FR2, CR, SPR ..., not
// the DWARF names ("GPR30"), so the name alone would be refused and the value silently not written.
std::string register_write_command(uint32_t n) {
  // Worked cases: 30 gives "R30", 34 gives "FR2", 1205 gives "R5H", and an SPR name with number
  // 372 gives "SPR $0110" (372 minus 100 is 0x110).
  if (n <= 31) return "R" + std::to_string(n);
  if (n <= 63) return "FR" + std::to_string(n - 32);
  if (n >= 1200 && n <= 1231) return "R" + std::to_string(n - 1200) + "H";
  const std::string name = debuginfo::get_dwarf_register_name(n);
  if (name == "CCR") return "CR";
  if (name == "FPSCR" || name == "MSR") return name;
  if (name.rfind("SPR", 0) == 0) return "SPR $" + shell::hex_word(static_cast<uint16_t>(n - 100));
  return "";
}

namespace {

bool elf_or_imagecraft() {
  const uint8_t f = debuginfo::get_debug_format();
  return f == 3 || f == 4;
}

// The variable's expression evaluated now: address, type and where it lives.
bool look_up(const TVariable& v) {
  // Fills the shared evaluated_variable through take_evaluation_results; everything below that
  // reads its type, address, storage or bit fields relies on a successful look_up having run
  // first.
  debuginfo::clear_symbol_found();
  shell::text_to_number_keep(v.expression);
  if (shell::number_state.text.failed) return false;
  take_evaluation_results();
  return true;
}

bool modifiable_default_type(uint32_t t) {
  return (t >= 2 && t <= 7) || t == 10 || t == 11 || t == 15 || t == 16 || (t >= 18 && t <= 25) || t == 79 ||
         t == 80;
}

// Without a variable the value box is left empty.
void show_current_value() {
  auto& d = modify_variable_dialog;
  d.value_text = d.variable ? current_value_text(d.variable->display_line) : std::string();
}

// Format 2 never allows a value; an explicit display type allows it in formats 1, 3 and 4; a
// DEFAULT type needs a format other than 1, a successful evaluation and a type in
// modifiable_default_type. The evaluation overwrites evaluated_variable.
bool value_box_allowed(const TVariable& v, const std::string& value) {
  const uint8_t f = debuginfo::get_debug_format();
  if (f == 2) return false;
  // A pointer value (the marker leads its line) names an address, not an object to write.
  const bool pointer = v.expression.find(pointer_marker) != std::string::npos ||
                       v.display_line.find(pointer_marker) != std::string::npos;
  if (pointer || value.find('[') != std::string::npos) return false;
  if (v.display_type != vt_default) return f == 1 || f == 3 || f == 4;
  if (f == 1) return false;
  return look_up(v) && modifiable_default_type(evaluated_variable.type_number);
}

}  // namespace

bool prepare_modify_variable(variables_window_record& w, TVariable* v) {
  if (ppc::target_running()) {
    shell::status_writeln("Variables window : Can't modify variable while RUNNING.");
    return false;
  }
  if (!v) return false;
  auto& d = modify_variable_dialog;
  // The whole record is reset so that no flag or error text from an earlier dialog survives.
  d = modify_variable_dialog_record{};
  d.window = &w;
  d.variable = v;
  d.expression = v->expression;
  d.type_index = std::min<int>(v->display_type, 10);
  d.length_text = v->display_type == vt_string ? std::to_string(v->string_length) : std::string();
  d.base_index = v->base;
  show_current_value();
  // This must run after show_current_value, because a '[' in the shown value text is one of its
  // reasons to refuse.
  d.value_box_enabled = value_box_allowed(*v, d.value_text);
  return true;
}

void modify_display_box_click(bool checked) {
  auto& d = modify_variable_dialog;
  if (!d.variable) return;
  d.display_box = checked;
  d.type_enabled = d.base_enabled = d.length_enabled = checked;
  // Unticking restores the variable's own type and base, so choices made while the box was ticked
  // do not reach apply_variable_changes.
  if (!checked) {
    d.type_index = std::min<int>(d.variable->display_type, 10);
    d.base_index = d.variable->base;
  }
  const bool string_type = (checked ? d.type_index : d.variable->display_type) == vt_string;
  // The length edit is only usable when the box is ticked and the effective type is a string.
  d.length_enabled = checked && string_type;
  d.length_text = string_type ? std::to_string(d.variable->string_length) : std::string();
}

void modify_value_box_click(bool checked) {
  auto& d = modify_variable_dialog;
  // value_box follows the click only when value_box_enabled is set; otherwise it stays false.
  d.value_box = checked && d.value_box_enabled;  // a disabled box cannot be ticked
  d.value_enabled = d.value_box;
  // Unticking throws away any typed value and shows the current one again.
  if (!checked) show_current_value();
}

void modify_type_click(int index) {
  auto& d = modify_variable_dialog;
  if (!d.variable) return;
  d.type_index = index;
  const bool was_string = d.variable->display_type == vt_string;
  if (index != vt_string) {
    d.length_enabled = false;
    d.length_text = was_string ? std::to_string(d.variable->string_length) : std::string();
    if (!was_string) d.length_text.clear();
  } else {
    d.length_enabled = true;
    // Switching to string prefills the length: the stored length if the variable already is a
    // string, else its display type's byte size.
    d.length_text = std::to_string(was_string ? d.variable->string_length
                                              : display_type_byte_size(d.variable->display_type));
  }
}

namespace {

// Keeps the text and the control to focus (the value edit unless told otherwise), shows a modal
// error box and always returns false, so callers can write return refuse(...).
bool refuse(const std::string& text, const std::string& focus = "ModValEdit1") {
  auto& d = modify_variable_dialog;
  d.error_text = text;
  d.error_focus = focus;
  platform::dialogs().message_box("Error", text, platform::MsgIcon::Error, platform::BtnOk);
  return false;
}

const std::string control_break = "\n\n\r";

// True when every character of text is in allowed, including for an empty text.
bool only(const std::string& text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

// Sign and digits; false for an empty number.
bool split_sign(const std::string& text, bool& negative, std::string& digits) {
  // "-12" gives negative with "12"; a lone "+" or "-" leaves no digits and fails.
  negative = !text.empty() && text[0] == '-';
  digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  return !digits.empty();
}

bool accumulate(const std::string& digits, unsigned radix, uint64_t& value) {
  value = 0;
  for (char c : digits) {
    const char u = shell::upcase_char(c);
    // Letters are upcased first, so 'a' and 'A' both give 10; a sign or any digit not below the
    // radix fails, as 'G' does in hex.
    const unsigned d = u >= 'A' ? static_cast<unsigned>(u - 'A' + 10) : static_cast<unsigned>(u - '0');
    if (u == '+' || u == '-' || d >= radix) return false;
    value = value * radix + d;
    // Stops as soon as the value passes 32 bits: decimal "4294967296" fails.
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

// Each base first checks its character set with its own message, then the sign and digits; any
// base other than decimal, octal or binary is read as hexadecimal.
bool parse_integer(const std::string& text, uint8_t base, uint32_t& out) {
  bool neg = false;
  std::string digits;
  uint64_t v = 0;
  switch (base) {
    case base_decimal: {
      if (!only(text, "+-0123456789"))
        return refuse("Use only the following characters for decimal integer values: " + control_break +
                      "+ - 0 1 2 3 4 5 6 7 8 9");
      // A negative decimal may go down to -2147483648, since its magnitude may reach 0x80000000.
      if (!split_sign(text, neg, digits) || !accumulate(digits, 10, v) || (neg && v > 0x80000000u))
        return refuse("Error processing decimal input");
      break;
    }
    case base_octal:
      if (!only(text, "+-01234567"))
        return refuse("Use only the following characters for octal values: " + control_break +
                      "+ - 0 1 2 3 4 5 6 7");
      if (!split_sign(text, neg, digits) || !accumulate(digits, 8, v)) return refuse("Error processing octal input");
      break;
    case base_binary:
      if (!only(text, "+-01"))
        return refuse("Use only the following characters for binary values: " + control_break + "+ - 0 1");
      // Binary allows at most 32 digits, hexadecimal at most 8; octal is bounded only by the
      // 32-bit check in accumulate.
      if (!split_sign(text, neg, digits) || digits.size() > 32 || !accumulate(digits, 2, v))
        return refuse("Error processing binary input");
      break;
    default:
      if (!only(text, "+-0123456789AaBbCcDdEeFf"))
        return refuse("Use only the following characters for hexadecimal values: " + control_break +
                      "+ - 0 1 2 3 4 5 6 7 8 9 A B C D E F");
      // Converted directly: "CAFE" + "H" could name a symbol.
      if (!split_sign(text, neg, digits) || digits.size() > 8 || !accumulate(digits, 16, v))
        return refuse("Error processing hexadecimal input");
      break;
  }
  // Negatives become their two's complement: "-1" gives 0xFFFFFFFF.
  out = neg ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return true;
}

// Byte sizes by built-in type number; any number not listed counts as 4.
uint32_t builtin_byte_size(uint32_t t) {
  switch (t) {
    case 0: case 1: case 2: case 3: case 19: case 150: return 1;
    case 4: case 5: case 21: case 22: case 23: case 24: return 2;
    case 8: case 9: case 11: case 12: case 13: return 8;
    default: return 4;
  }
}

uint32_t looked_up_byte_size() {
  const auto* r = evaluated_variable.type_record;
  // Type numbers from 26 up with an extra record take that record's byte size; the rest use the
  // built-in table.
  if (r && r->more && evaluated_variable.type_number >= 26) return r->more->byte_size;
  return builtin_byte_size(evaluated_variable.type_number);
}

// Sizes under format 4: the listed numbers are 1 or 2 bytes, 6 to 13 are 4, and the rest fall back
// to looked_up_byte_size.
uint32_t imagecraft_size(uint32_t t) {
  switch (t) {
    case 2: case 3: case 199: return 1;
    case 4: case 5: case 15: case 32: case 79: case 88: return 2;
    default: return t >= 6 && t <= 13 ? 4 : looked_up_byte_size();
  }
}

// A bit-field keeps the other bits of its unit.
uint32_t merge_field(uint32_t unit_value, uint32_t size, uint32_t value) {
  const auto& e = evaluated_variable;
  // Bit offsets count from the unit's most significant bit. With size 1, offset 2 and width 3:
  // shift is 3, mask is 0x38, and writing 2 into a unit of 0xFF gives 0xD7.
  const uint32_t bits = size * 8;
  // Without a bit size, or with a field that fills or overruns the unit, the value is written
  // unchanged.
  if (e.bit_size == 0 || e.bit_size >= bits || e.bit_offset + e.bit_size > bits) return value;
  const uint32_t shift = bits - e.bit_offset - e.bit_size;
  const uint32_t mask = ((1u << e.bit_size) - 1) << shift;
  return (unit_value & ~mask) | ((value << shift) & mask);
}

// A write the target did not take is refused as a wrong value is: the dialog stays open.
bool written(bool taken) { return taken || refuse("Bus Error occurred during write."); }

bool write_bytes(uint32_t address, const uint8_t* bytes, size_t n) {
  // Bytes go out one at a time at rising addresses, stopping at the first refused one; bytes
  // already written stay written.
  for (size_t i = 0; i < n; ++i)
    if (!variable_writes().write_byte(address + static_cast<uint32_t>(i), bytes[i])) return written(false);
  return true;
}

bool write_sized(uint32_t address, uint32_t size, uint32_t value) {
  auto& out = variable_writes();
  if (evaluated_variable.bit_size) {
    uint32_t unit = 0;
    // For a bit-field the current unit is read first, first byte most significant, so the other
    // bits can be kept.
    for (uint32_t i = 0; i < size; ++i) unit = (unit << 8) | (debuginfo::symbol_read_byte(address + i) & 0xFF);
    value = merge_field(unit, size, value);
  }
  // Only sizes 1, 2 and 4 reach the target.
  switch (size) {
    case 1: return written(out.write_byte(address, static_cast<uint8_t>(value)));
    case 2: return written(out.write_word(address, static_cast<uint16_t>(value)));
    case 4: return written(out.write_long(address, value));
    default: return true;
  }
}

constexpr const char* register_type_text = "Can not modify a register variable with this display type";

bool in_register() { return evaluated_variable.storage == 2 || evaluated_variable.storage == 10; }

// Only formats 3 and 4 allow it. The variable's value is its DWARF register number, and the write
// is done by running that register's command with the value in hex_long form.
bool write_register(uint32_t value) {
  const uint8_t f = debuginfo::get_debug_format();
  if (f != 3 && f != 4) return refuse("Can not modify non-DWARF register variable");
  const std::string command = register_write_command(evaluated_variable.value);
  if (command.empty())
    return refuse("Can not modify register variable in " + debuginfo::get_dwarf_register_name(evaluated_variable.value));
  shell::execute_command(command + " " + shell::hex_long(value));
  return true;
}

// A register variable goes to write_register; otherwise the variable's value is the address. A
// DEFAULT display type takes its size from the ImageCraft table in format 4, or from the looked-up
// type otherwise.
bool write_integer(const TVariable& v, uint32_t value) {
  const auto& e = evaluated_variable;
  const uint8_t f = debuginfo::get_debug_format();
  if (in_register()) return write_register(value);
  if (e.value_held) return refuse("Can not modify a value that has no address");
  uint32_t size = display_type_byte_size(v.display_type);
  if (v.display_type == vt_default) size = f == 4 ? imagecraft_size(e.type_number) : looked_up_byte_size();
  return write_sized(e.value, size, value);
}

bool real_value(const std::string& text, double& value) {
  std::string t = text;
  // The leading '+' is dropped because from_chars does not accept one.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (r.ec == std::errc::result_out_of_range) return refuse("Real overflow error");
  // The whole text must be read: "1.5x" and an empty text are both refused.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || t.empty())
    return refuse("For real types, use a format such as \n\n\r12.345\n\r-67.89\n\r1.23E+045\n\r6.789E-01");
  return true;
}

bool write_real(const TVariable& v, const std::string& text) {
  double value = 0;
  if (!real_value(text, value)) return false;
  const auto& e = evaluated_variable;
  if (e.value_held) return refuse("Can not modify a value that has no address");
  // Single precision is chosen for a float display type, or for a DEFAULT variable of type 10 in
  // formats 3 and 4.
  const bool single = (e.type_number == 10 && elf_or_imagecraft()) || v.display_type == vt_float;
  if (single) {
    // A finite value beyond FLT_MAX is refused rather than becoming infinity when narrowed.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return refuse("Real overflow error");
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    if (in_register()) return write_register(bits);
    return written(variable_writes().write_long(e.value, bits));
  }
  // A register's number is no address: eight bytes there would land in low memory.
  if (in_register()) return refuse(register_type_text);
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  uint8_t bytes[8];
  // The double is stored most significant byte first: 1.0 gives 3F F0 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  return write_bytes(e.value, bytes, sizeof bytes);
}

// Display changes reach the variable before its value is checked, so they stay even when the value
// is then refused.
bool apply_display_properties(TVariable& v) {
  const auto& d = modify_variable_dialog;
  if (!d.display_box) return true;
  if (d.type_index == vt_string) {
    const std::string& t = d.length_text;
    // The length must be one or two digits in 1..30, so "0", "31" and "abc" are refused with the
    // focus on the length edit.
    const bool digits = !t.empty() && t.size() <= 2 && only(t, "0123456789");
    const int n = digits ? std::stoi(t) : 0;
    if (n < 1 || n > 30) return refuse("Enter a string length (1-30)", "StrLenEdit");
    v.string_length = static_cast<uint8_t>(n);
  }
  v.display_type = static_cast<uint8_t>(d.type_index);
  const bool real = d.type_index == vt_float || d.type_index == vt_double;
  // Real display types always show in decimal, whatever base was picked.
  v.base = real ? uint8_t{base_decimal} : static_cast<uint8_t>(d.base_index);
  v.realtime = 0;
  if (d.type_index != vt_string) v.string_length = static_cast<uint8_t>(display_type_byte_size(v.display_type));
  return true;
}

}  // namespace

bool apply_variable_changes() {
  auto& d = modify_variable_dialog;
  d.error_text.clear();
  d.error_focus.clear();
  if (!d.variable) return true;
  TVariable& v = *d.variable;
  if (!apply_display_properties(v)) return false;
  if (!d.value_box) return true;
  const std::string value = shell::trim_blanks_long(d.value_text);
  // An empty value writes nothing, except for a string, where it fails the length check below.
  if (value.empty() && v.display_type != vt_string) return true;
  if (!elf_or_imagecraft() && v.display_type == vt_default)
    return refuse("Can not modify MAP variable with display type DEFAULT", "ModValBox1");
  if (!look_up(v)) return refuse("Error processing " + v.expression);
  const uint32_t t = evaluated_variable.type_number;
  // Reals are chosen by display type, or for DEFAULT by type numbers 10 and 11 of the evaluated
  // variable.
  if (v.display_type == vt_float || v.display_type == vt_double ||
      (v.display_type == vt_default && (t == 10 || t == 11)))
    return write_real(v, value);
  if (v.display_type == vt_string) {
    // The input must match the length exactly: with length 5, "abc" is refused.
    if (value.size() != v.string_length)
      return refuse("Number of input characters does not match string length field");
    if (in_register()) return refuse(register_type_text);
    return write_bytes(evaluated_variable.value, reinterpret_cast<const uint8_t*>(value.data()), value.size());
  }
  if (v.display_type == vt_boolean) {
    const std::string u = shell::upcase_str(value);
    // Case does not matter: "true", "T", "False" and "f" are all accepted.
    if (u == "TRUE" || u == "T") return write_integer(v, 1);
    if (u == "FALSE" || u == "F") return write_integer(v, 0);
    return refuse("For boolean types, use ''True'' or ''False''");
  }
  uint32_t n = 0;
  if (!parse_integer(value, v.base, n)) return false;
  return write_integer(v, n);
}

}  // namespace zdb::windows
