/*
 * Converts one parameter text into number_state.param. A symbol known to symbol_resolver wins,
 * tried first as typed and then upper-cased. Otherwise the text is read as a sign, a radix mark in
 * front or behind, and digits in that radix. failed is set at the start and cleared only on
 * success, while error marks text that could not be read. radix_scope changes the default radix
 * for unmarked numbers.
 */
#include "shell/number_state.h"

#include "shell/strutil.h"

namespace zdb::shell {

number_state_record number_state;

namespace {
bool lookup_symbol(const std::string& text, int32_t& value) {
  auto& p = number_state.param;
  // symbol_found stays in param for callers to read after the conversion.
  p.symbol_found = false;
  uint32_t addr = 0;
  p.symbol_found = symbol_resolver().find_symbol_address(text, addr);
  if (p.symbol_found) value = static_cast<int32_t>(addr);
  return p.symbol_found;
}

// A symbol that was found: its address, or where a value is wanted the value of one that has none.
// False, with the refusal said, when it has neither.
bool take_symbol(const std::string& text, int32_t value, param_use use) {
  auto& p = number_state.param;
  // For a lookup, found_without_address is not asked, so any found address is taken as it is.
  const addressless_symbol held =
      use == param_use::lookup ? addressless_symbol{} : symbol_resolver().found_without_address();
  if (held.no_address) {
    if (use == param_use::value && held.has_value) {
      p.value = static_cast<int32_t>(held.value);
      p.failed = false;
      return true;
    }
    p.refusal = text + " has no address: its value is " + held.where + ".";
    p.error = true;
    return false;
  }
  p.value = value;
  p.failed = false;
  return true;
}

bool convert_digits(const std::string& t, int radix, int32_t& value) {
  // Hex goes to text_to_long with a '$' prefix. Binary and octal are read here digit by digit, so
  // "17" in radix 8 gives 15.
  if (radix == 16) return text_to_long("$" + t, value);
  if (radix == 2 || radix == 8) {
    uint32_t v = 0;
    for (char c : t) {
      unsigned d = static_cast<unsigned>(c - '0');
      if (c < '0' || d >= static_cast<unsigned>(radix)) {
        if (radix == 8) number_state.param.error = true;
        return false;
      }
      v = v * static_cast<uint32_t>(radix) + d;
    }
    value = static_cast<int32_t>(v);
    return true;
  }
  return text_to_long(t, value);
}

}  // namespace

void reset_number_state() { number_state = number_state_record{}; }

radix_scope::radix_scope(uint8_t radix) : saved_(number_state.default_radix) { number_state.default_radix = radix; }
radix_scope::~radix_scope() { number_state.default_radix = saved_; }

void convert_param_text(std::string_view text, param_use use) {
  auto& p = number_state.param;
  SymbolResolver& r = symbol_resolver();
  p.failed = true;
  p.refusal.clear();
  r.set_expression_out_of_scope(false);
  r.set_expression_unavailable(false);
  std::string t = trim_blanks(text);
  if (t.empty()) {
    p.error = true;
    return;
  }
  int32_t value = 0;
  // A symbol wins over a number, also when it is refused.
  if (lookup_symbol(t, value)) {
    take_symbol(t, value, use);
    return;
  }
  // Records the out-of-scope state left by the lookup as typed; after the upper-case lookup the
  // same state is recorded as unavailable instead.
  r.set_expression_out_of_scope(r.get_symbol_out_of_scope());
  const std::string typed = t;
  t = upcase_str(t);
  if (lookup_symbol(t, value)) {
    take_symbol(typed, value, use);
    return;
  }
  r.set_expression_unavailable(r.get_symbol_out_of_scope());

  bool neg = false;
  // Example: "-$1F" becomes negative, radix 16, digits "1F", giving -31. "0X1F" drops one
  // character here and one more below, leaving "1F". "101Q" is binary 5. A suffix is looked for
  // only when there is no prefix.
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    t.erase(0, 1);
  }
  int radix = 0;
  if (!t.empty()) {
    switch (t[0]) {
      case '%': radix = 2; break;
      case '!': radix = 10; break;
      case '$': radix = 16; break;
      case '@': radix = 8; break;
      case '0':
        if (t.size() > 1 && t[1] == 'X') {
          radix = 16;
          t.erase(0, 1);
        }
        break;
      default: break;
    }
    if (radix) {
      t.erase(0, 1);
    } else {
      switch (t.back()) {
        case 'H': radix = 16; break;
        case 'O': radix = 8; break;
        case 'Q': radix = 2; break;
        case 'T': radix = 10; break;
        default: break;
      }
      if (radix) t.pop_back();
    }
  }
  // A lone sign or mark, such as "$" or "0X", leaves no digits and is an error.
  if (t.empty()) {
    p.error = true;
    return;
  }
  if (!radix) radix = number_state.default_radix;
  // A default radix other than 2, 8 or 16 reads as decimal.
  if (radix != 2 && radix != 8 && radix != 16) radix = 10;
  if (convert_digits(t, radix, value)) {
    p.failed = false;
    // The value is negated in unsigned arithmetic, so negating INT32_MIN does not overflow.
    p.value = neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
  } else {
    p.error = true;
  }
}

}  // namespace zdb::shell
