#include "shell/tokenizer.h"

#include <algorithm>

#include "shell/command_tables.h"
#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "shell/strutil.h"

namespace zdb::shell {

bool is_param_char(char c) {
  unsigned char u = static_cast<unsigned char>(upcase_char(c));
  if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) return true;
  switch (u) {
  case '!': case '$': case '%': case '&': case '(': case ')': case '*': case '+': case '-': case '.':
  case '/': case ':': case '>': case '?': case '[': case '\\': case ']': case '^': case '_': case '~':
  case '@':
    return true;
  default:
    return false;
  }
}

namespace {

// Whether the keyword field of a row, trimmed, equals word (exact case).
bool keyword_is(const std::string& row, size_t width, const std::string& word) {
  size_t b = 0, e = std::min(width, row.size());
  while (b < e && static_cast<unsigned char>(row[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(row[e - 1]) <= 32) --e;
  return e - b == word.size() && row.compare(b, e - b, word) == 0;
}

command_code lookup(const constant_table& t, const std::string& word) {
  command_code code = command_code::unknown;
  size_t kw = static_cast<size_t>(t.width > 4 ? t.width - 4 : 0);
  for (int32_t n = 1; n <= t.row_count && static_cast<size_t>(n) <= t.rows.size(); ++n) {
    const std::string& row = t.rows[static_cast<size_t>(n - 1)];
    if (!keyword_is(row, kw, word)) continue;
    int32_t c = 0;
    if (row.size() >= 4 && text_to_long(std::string_view(row).substr(row.size() - 4), c)) code = command_code{c};
  }
  return code;
}

}  // namespace

command_line tokenize_command(std::string_view line_in) {
  auto& pc = parsed_command;
  constexpr size_t width = max_line_length;
  std::string line = pad_right(line_in.substr(0, width), width);
  pc.params[1] = std::string(width, ' ');
  pc.count = 1;
  pc.lengths.fill(0);
  for (size_t col = 0; col < width && pc.count <= max_params; ++col) {
    char c = line[col];
    int32_t k = pc.count;
    if (is_param_char(c)) {
      if (pc.lengths[k] < max_param_length) {
        // A new entry is cleared by its first character, so a line that ends in separators leaves the
        // entry above count as the earlier line left it.
        if (pc.lengths[k] == 0) pc.params[k] = std::string(width, ' ');
        pc.params[k][static_cast<size_t>(pc.lengths[k])] = c;
        ++pc.lengths[k];
      }
    } else if (pc.lengths[k] > 0) {
      if (k == max_params) break;
      ++pc.count;
    }
  }
  if (pc.lengths[pc.count] == 0) --pc.count;
  pc.params[1] = upcase_str(pc.params[1]);
  std::string word = trim_blanks(pc.params[1]);
  pc.code = lookup(command_table_state.target, word);
  if (pc.code == command_code::unknown) pc.code = lookup(command_table_state.gui, word);
  pc.line = line;
  pc.line_length = static_cast<uint16_t>(width);
  for (int32_t i = 1; i <= pc.count; ++i) pc.params[i] = trim_blanks(pc.params[i]);
  return command_line(pc.code, parsed_words(pc), short_string(line_in));
}

command_line parse_command_line(std::string_view line, std::string_view echo) {
  parsed_command.raw_line = short_string(line);
  number_state.refusal_said.clear();
  parsed_command.echo_text = std::string(echo);
  std::string l(line);
  size_t semi = l.find(';', 1);
  if (semi != std::string::npos) l.resize(semi);
  tokenize_command(l);  // pads itself
  return parsed_line();
}

}  // namespace zdb::shell
