#pragma once
// Short-string utilities used everywhere: number formatting and parsing, padding, trimming, words,
// file names, and what the conversion of command parameters to numbers (shell/command_line.h) returns.
// Every result is cut to 255 characters. Upper and lower case are ASCII.
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "platform/service.h"

namespace zdb::shell {

constexpr std::size_t short_string_max = 255;

// Cuts a text to 255 characters.
std::string short_string(std::string_view s);

// Number to text: upper case, fixed width, no sign.
std::string hex_byte(uint8_t v);
std::string hex_word(uint16_t v);
std::string hex_long(uint32_t v);
std::string hex_long_2(uint32_t v);
std::string hex_long_or_unknown(uint32_t v, bool unknown);
std::string binary_byte(uint8_t v);
std::string binary_word(uint16_t v);
std::string binary_long(uint32_t v);
std::string octal_byte(uint8_t v);
std::string octal_word(uint16_t v);
std::string octal_long(uint32_t v);
std::string long_to_str(int32_t v);
// v with the given decimals (0 to 60) and a point whatever the locale.
std::string fixed_point_text(double v, int decimals);
// Fixed-point text of at least width characters (right-aligned) with the given decimals.
std::string real_to_str(double v, int width, int decimals);
inline std::string format_real(double v, int width, int decimals) { return real_to_str(v, width, decimals); }

// Text to number. Decimal within the signed 32-bit range, or hexadecimal of up to 8 digits marked by a
// leading "$", "x", "X", "0x", "0X" or a trailing "H"/"h"; optional sign; surrounding blanks ignored.
// On failure out holds the 1-based position of the offending character (length + 1 for an empty text).
bool text_to_long(std::string_view s, int32_t& out);
bool text_to_word(std::string_view s, uint16_t& out); // same rules, 0..65535

// Case, padding, trimming.
char upcase_char(char c);
std::string upcase_str(std::string_view s);
std::string locase_str(std::string_view s);
std::string pad_right(std::string_view s, int n);
std::string pad_right_char(std::string_view s, char c, int n);
std::string pad_left(std::string_view s, int n);
std::string pad_left_char(std::string_view s, char c, int n);
std::string trim_trailing(std::string_view s); // codes up to 32
std::string trim_blanks(std::string_view s);   // codes up to 32, both ends
std::string trim_blanks_long(std::string_view s);  // the same without the cut to 255 characters
std::string expand_tabs(std::string_view s, int size);
std::string copy_string(std::string_view s);

// Words: maximal runs of characters not in delimiters.
int word_count(std::string_view s, std::string_view delimiters);
std::string extract_word(int n, std::string_view s, std::string_view delimiters);
std::string word_at_position(int n, std::string_view s, std::string_view delimiters);

// File names. "\" and "/" both separate folders; ":" after a drive letter (second character) separates a drive.
std::string just_filename(std::string_view s);
std::string just_pathname(std::string_view s);
std::string add_backslash(std::string_view s); // appends the separator the text already uses ("/" by default)
std::string default_extension(std::string_view name, std::string_view ext);
std::string force_extension(std::string_view name, std::string_view ext);
std::string full_path_name(std::string_view name);
bool file_exists(std::string_view name); // an existing regular file, no "*" or "?" in the name

uint16_t high_word(uint32_t v);
uint16_t low_word(uint32_t v);

// Result of a number conversion. value is signed; callers that mean an address use it unsigned.
struct param_value_record {
  int32_t value = 0;
  bool failed = false;
  bool error = false;        // set by every failing conversion, cleared only by callers
  bool symbol_found = false;
  // Why a symbol that was found was refused: it names a value that has no address (held in a
  // register) where an address was wanted. Empty otherwise.
  std::string refusal;
};

// What a parameter stands for. A symbol is its address; one whose value has no address (a variable the
// compiler keeps in a register) is refused as an address and gives its value where a value is wanted.
// lookup takes the symbol's lookup as it stands (a register variable's register number), for the
// variables windows, which read the lookup state and show such a value themselves.
enum class param_use { address, value, lookup };

// A symbol found without an address.
struct addressless_symbol {
  bool no_address = false;
  bool has_value = false;  // the value can be had ("&name" has none)
  uint32_t value = 0;
  std::string where;  // "in register R30"
};

// Symbol lookup for parameters: the debug information store's.
class SymbolResolver {
 public:
  virtual ~SymbolResolver() = default;
  // True with the address when name is a symbol.
  virtual bool find_symbol_address(const std::string& name, uint32_t& address) = 0;
  // After a find_symbol_address that found the name: what it found when that is no address.
  virtual addressless_symbol found_without_address() { return {}; }
  // Whether the last failed lookup found the name out of scope.
  virtual bool get_symbol_out_of_scope() = 0;
  virtual void set_expression_out_of_scope(bool on) = 0;
  virtual void set_expression_unavailable(bool on) = 0;
  // The entries of every function of that name with code of its own (static functions of one name
  // in several files), then those of the copies of them inlined into other functions; empty when there
  // is none.
  virtual std::vector<uint32_t> function_entries(const std::string& name) { return {}; }
};
extern platform::service<SymbolResolver> symbol_resolver;
// No symbols: every parameter is a number.
class no_symbol_resolver final : public SymbolResolver {
 public:
  bool find_symbol_address(const std::string&, uint32_t&) override { return false; }
  bool get_symbol_out_of_scope() override { return false; }
  void set_expression_out_of_scope(bool) override {}
  void set_expression_unavailable(bool) override {}
};

// Parameter n converted as command_line::number does: not ok when n is beyond the count.
struct param_number {
  bool ok = false;
  uint32_t value = 0;
};
}  // namespace zdb::shell
