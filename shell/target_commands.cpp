#include "shell/target_commands.h"

#include "shell/command_tables.h"
#include "shell/strutil.h"
#include "shell/parsed_line.h"
#include "shell/tokenizer.h"

namespace zdb::shell {

std::string handler_name_for(const std::string& command_word) {
  std::string name;
  for (char c : command_word) {
    if (c == '.') c = '_';
    if (c == '_' && name.empty()) continue;
    if (c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name + "_command";
}

std::vector<command_word_row> first_command_words(std::string_view table) {
  constant_table t;
  load_constant_array(table, t);
  std::vector<command_word_row> out;
  for (int32_t n = 1; n <= t.row_count; ++n) {
    const command_code code{table_code(t, n)};
    if (out.empty() || out.back().code != code) out.push_back({code, trim_blanks(table_keyword(t, n))});
  }
  return out;
}

command_line empty_command_line(const std::string& raw) {
  parsed_command.code = command_code::empty_line;
  return command_line(command_code::empty_line, {}, raw);
}

}  // namespace zdb::shell
