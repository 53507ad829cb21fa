/*
 * Text helpers for the command layer: fixed-digit hex, octal and binary forms, a number parser
 * that reports the failing position, padding and trimming, word extraction, and file-name
 * splitting that accepts both slash kinds and drive letters. String results built from caller text
 * are cut by short_string to short_string_max, except for trim_blanks_long. text_to_long and
 * text_to_word share one parser and differ only in range and in whether hex may give any 32-bit
 * pattern.
 */
#include "shell/strutil.h"

#include "platform/paths.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace zdb::shell {

std::string short_string(std::string_view s) { return std::string(s.substr(0, short_string_max)); }

namespace {

// Fills from the right with the lowest bits_per_digit bits at each step, so bits beyond count
// digits are dropped: octal_byte(255) gives 377, hex_byte(0x1A) gives 1A.
std::string digits(uint64_t v, unsigned bits_per_digit, int count) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(count), '0');
  uint64_t mask = (1u << bits_per_digit) - 1;
  for (int i = count - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = hex[v & mask];
    v >>= bits_per_digit;
  }
  return s;
}

// Any byte up to 32, control characters included, counts as blank; the unsigned cast keeps bytes
// above 127 out.
bool is_space(char c) { return static_cast<unsigned char>(c) <= 32; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Shared parser of text_to_long and text_to_word: value in 64 bits, or the failing position.
// hex texts may give any 32-bit pattern; decimal ones must fit [lo, hi].
bool parse_long(std::string_view s, int64_t lo, int64_t hi, bool hex_any_pattern, int64_t& value, int32_t& pos) {
  // Only plain spaces are trimmed here, unlike is_space.
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) {
    // Failure positions are 1-based in the untrimmed text; a blank text reports one past its
    // length.
    pos = static_cast<int32_t>(s.size() + 1);
    return false;
  }
  size_t i = b;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  size_t end = e;
  // Hex is written $1F, x1F, 0x1F or 1FH; a prefix wins, so in $1FH the H is a bad digit at
  // position 4.
  if (i < end && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < end && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (end > i && (s[end - 1] == 'H' || s[end - 1] == 'h')) {
    hex = true;
    --end;
  }
  if (i >= end) {
    // A prefix or suffix with no digits fails at end + 1, which is 2 for a lone $.
    pos = static_cast<int32_t>(end + 1);
    return false;
  }
  uint64_t v = 0;
  for (size_t k = i; k < end; ++k) {
    int d = hex ? hex_digit(s[k]) : (s[k] >= '0' && s[k] <= '9' ? s[k] - '0' : -1);
    // Hex stops at the 9th digit; decimal stops once the value passes 10^10, which keeps v far
    // from 64-bit overflow and leaves the range check to reject it.
    bool over = hex ? (k - i >= 8) : (v > 10'000'000'000ull);
    if (d < 0 || over) {
      // E.g. "  12a" fails at k = 4, reported as position 5.
      pos = static_cast<int32_t>(k + 1);
      return false;
    }
    v = hex ? (v << 4) | static_cast<uint64_t>(d) : v * 10 + static_cast<uint64_t>(d);
  }
  int64_t r;
  if (hex && hex_any_pattern) {
    // Here hex is a 32-bit pattern: $FFFFFFFF gives -1, and -$1 negates modulo 2^32, which is also
    // -1.
    r = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (neg) r = static_cast<int32_t>(0u - static_cast<uint32_t>(r));
  } else {
    r = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (r < lo || r > hi) {
      // Out of range reports the last digit's position: "70000" in text_to_word gives 5.
      pos = static_cast<int32_t>(end);
      return false;
    }
  }
  value = r;
  return true;
}

}  // namespace

std::string hex_byte(uint8_t v) { return digits(v, 4, 2); }
std::string hex_word(uint16_t v) { return digits(v, 4, 4); }
std::string hex_long(uint32_t v) { return digits(v, 4, 8); }
std::string hex_long_2(uint32_t v) { return hex_long(v); }
std::string hex_long_or_unknown(uint32_t v, bool unknown) { return unknown ? "XXXXXXXX" : hex_long(v); }
std::string binary_byte(uint8_t v) { return digits(v, 1, 8); }
std::string binary_word(uint16_t v) { return digits(v, 1, 16); }
std::string binary_long(uint32_t v) { return digits(v, 1, 32); }
std::string octal_byte(uint8_t v) { return digits(v, 3, 3); }
std::string octal_word(uint16_t v) { return digits(v, 3, 6); }
std::string octal_long(uint32_t v) { return digits(v, 3, 12); }
std::string long_to_str(int32_t v) { return std::to_string(v); }

std::string fixed_point_text(double v, int decimals) {
  // Decimals are clamped to 0..60; a to_chars failure returns an empty string.
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  // to_chars ignores the C locale, which the Qt programs set from the user's: the point stays a point.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::string real_to_str(double v, int width, int decimals) {
  // Padding comes after formatting, so a number wider than width is not cut to width, only to
  // short_string_max.
  return short_string(pad_left(fixed_point_text(v, decimals), width));
}

bool text_to_long(std::string_view s, int32_t& out) {
  int64_t v = 0;
  int32_t pos = 0;
  if (!parse_long(s, INT32_MIN, INT32_MAX, true, v, pos)) {
    // On failure out carries the 1-based failing position, not a value.
    out = pos;
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

bool text_to_word(std::string_view s, uint16_t& out) {
  int64_t v = 0;
  int32_t pos = 0;
  // Hex is also held to 0..65535 here, because the any-pattern rule is off; the failing position
  // is stored in 16 bits.
  if (!parse_long(s, 0, 65535, false, v, pos)) {
    out = static_cast<uint16_t>(pos);
    return false;
  }
  out = static_cast<uint16_t>(v);
  return true;
}

char upcase_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string upcase_str(std::string_view s) {
  // The text is cut before casing, so the result never exceeds short_string_max characters.
  std::string r = short_string(s);
  for (char& c : r) c = upcase_char(c);
  return r;
}

std::string locase_str(std::string_view s) {
  std::string r = short_string(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string pad_right_char(std::string_view s, char c, int n) {
  // n is capped at 255 and longer texts are left as they are: pad_right("ab", 4) gives "ab  ".
  if (n > 255) n = 255;
  std::string r = short_string(s);
  if (n > 0 && r.size() < static_cast<size_t>(n)) r.append(static_cast<size_t>(n) - r.size(), c);
  return r;
}

std::string pad_right(std::string_view s, int n) { return pad_right_char(s, ' ', n); }

std::string pad_left_char(std::string_view s, char c, int n) {
  if (n > 255) n = 255;
  std::string r = short_string(s);
  if (n > 0 && r.size() < static_cast<size_t>(n)) r.insert(0, static_cast<size_t>(n) - r.size(), c);
  return r;
}

std::string pad_left(std::string_view s, int n) { return pad_left_char(s, ' ', n); }

std::string trim_trailing(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && is_space(s[e - 1])) --e;
  return short_string(s.substr(0, e));
}

std::string trim_blanks_long(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  // This result does not pass through short_string, so the whole trimmed text comes back.
  return std::string(s.substr(b, e - b));
}

std::string trim_blanks(std::string_view s) { return short_string(trim_blanks_long(s)); }

std::string expand_tabs(std::string_view s, int size) {
  std::string r;
  for (char c : s) {
    // Tab stops count from the start of the output: "ab", a tab, "c" with size 4 gives ab, two
    // spaces, c; a size of 0 or less keeps the tab.
    if (c == '\t' && size > 0) {
      do r += ' ';
      while (r.size() % static_cast<size_t>(size) != 0);
    } else {
      r += c;
    }
    // Reading stops once the output reaches short_string_max; the final cut trims any overshoot
    // from a tab.
    if (r.size() >= short_string_max) break;
  }
  return short_string(r);
}

std::string copy_string(std::string_view s) { return short_string(s); }

namespace {

// Start and length of the n-th word, or npos.
std::pair<size_t, size_t> nth_word(int n, std::string_view s, std::string_view delims) {
  int k = 0;
  size_t i = 0;
  // Runs of delimiters count as one, and leading or trailing delimiters make no empty word.
  while (i < s.size()) {
    while (i < s.size() && delims.find(s[i]) != std::string_view::npos) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && delims.find(s[i]) == std::string_view::npos) ++i;
    if (++k == n) return {b, i - b};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

// Uses the same scan as nth_word: " a,,b " with delimiters " ," holds 2 words.
int word_count(std::string_view s, std::string_view delims) {
  int k = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && delims.find(s[i]) != std::string_view::npos) ++i;
    if (i >= s.size()) break;
    ++k;
    while (i < s.size() && delims.find(s[i]) == std::string_view::npos) ++i;
  }
  return k;
}

std::string extract_word(int n, std::string_view s, std::string_view delims) {
  // Words are numbered from 1; zero, negative n and n beyond the count give an empty string.
  if (n < 1) return {};
  auto [b, len] = nth_word(n, s, delims);
  return b == std::string_view::npos ? std::string() : short_string(s.substr(b, len));
}

// n is a 1-based character position; the word grows both ways from it, and a delimiter at that
// position gives an empty string.
std::string word_at_position(int n, std::string_view s, std::string_view delims) {
  if (n < 1 || static_cast<size_t>(n) > s.size()) return {};
  size_t p = static_cast<size_t>(n - 1);
  if (delims.find(s[p]) != std::string_view::npos) return {};
  size_t b = p, e = p;
  while (b > 0 && delims.find(s[b - 1]) == std::string_view::npos) --b;
  while (e < s.size() && delims.find(s[e]) == std::string_view::npos) ++e;
  return short_string(s.substr(b, e - b));
}

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// A drive colon: the second character after a letter.
bool is_drive_colon(std::string_view s, size_t i) {
  // Only index 1 can be a drive colon, so C:x counts but ab:c does not.
  return i == 1 && s[i] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Index of the last folder or drive separator, or npos.
size_t last_separator(std::string_view s) {
  for (size_t i = s.size(); i-- > 0;)
    if (is_sep(s[i]) || is_drive_colon(s, i)) return i;
  return std::string_view::npos;
}

// Index of the dot that starts the extension of the last component, or npos.
size_t extension_dot(std::string_view s) {
  size_t sep = last_separator(s);
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return dot;
  // A dot in a folder name is no extension: a.b\c has none.
  if (sep != std::string_view::npos && dot < sep) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string just_filename(std::string_view s) {
  size_t p = last_separator(s);
  return short_string(p == std::string_view::npos ? s : s.substr(p + 1));
}

std::string just_pathname(std::string_view s) {
  // E.g. /x gives /, C:x gives C:, C:\x gives C:\, and a/b/c gives a/b.
  size_t p = last_separator(s);
  if (p == std::string_view::npos) return {};
  if (p == 0) return short_string(s.substr(0, 1));
  if (s[p] == ':') return short_string(s.substr(0, p + 1));
  if (is_drive_colon(s, p - 1)) return short_string(s.substr(0, p + 1));
  return short_string(s.substr(0, p));
}

std::string add_backslash(std::string_view s) {
  if (s.empty() || is_sep(s.back())) return short_string(s);
  // Only a bare drive ("C:") keeps its own rule; any other short folder ("hh") still needs a separator.
  bool drive = s.size() == 2 && is_drive_colon(s, 1);
  // Keep the text's own spelling: a name written with "\" (or a bare drive) gets "\", anything else "/".
  bool back = drive || (s.find('\\') != std::string_view::npos && s.find('/') == std::string_view::npos);
  return short_string(std::string(s) + (back ? '\\' : '/'));
}

std::string default_extension(std::string_view name, std::string_view ext) {
  if (name.empty()) return {};
  // The extension is added only when the last component has none: prog with elf becomes prog.elf,
  // and prog.x stays as it is.
  if (extension_dot(name) != std::string_view::npos) return short_string(name);
  return short_string(std::string(name) + "." + std::string(ext));
}

std::string force_extension(std::string_view name, std::string_view ext) {
  if (name.empty()) return {};
  size_t dot = extension_dot(name);
  // Everything from the extension dot on is replaced; a name without one just gets the new
  // extension.
  std::string base(dot == std::string_view::npos ? name : name.substr(0, dot));
  return short_string(base + "." + std::string(ext));
}

std::string full_path_name(std::string_view name) {
  std::string n = platform::convert_separators(name);
  // After separator conversion only a leading / counts as absolute; when the current folder cannot
  // be read, the converted name comes back as it is.
  if (!n.empty() && n[0] == '/') return short_string(n);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return short_string(n);
  if (n.empty()) return short_string(cwd);
  return short_string(cwd + (cwd.size() && cwd.back() == '/' ? "" : "/") + n);
}

bool file_exists(std::string_view name) {
  // Names with wildcards never exist, and a path that is found must be a regular file, not a
  // folder.
  if (name.find_first_of("*?") != std::string_view::npos) return false;
  auto p = platform::find_existing_path(name);
  if (!p) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*p, ec);
}

uint16_t high_word(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
uint16_t low_word(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

platform::service<SymbolResolver> symbol_resolver("shell::symbol_resolver", "the symbol resolver");

}  // namespace zdb::shell
