/*
 * Holds the global parsed_command and reads it: parameter texts, words of the tokenized line, the
 * command_line built from parameters 1..count, and a parameter's conversion to a number.
 */
#include "shell/parsed_line.h"

#include <algorithm>

#include "shell/number_state.h"

namespace zdb::shell {

parsed_command_record parsed_command;

void reset_parsed_command() { parsed_command = parsed_command_record{}; }

std::vector<std::string> parsed_words(const parsed_command_record& pc) {
  // Clamping keeps a negative or oversized count from reading past params. Example: count 0 gives
  // an empty vector.
  const int32_t n = std::clamp(pc.count, 0, max_params);
  return std::vector<std::string>(pc.params.begin() + 1, pc.params.begin() + 1 + n);
}

command_line parsed_line() {
  return command_line(parsed_command.code, parsed_words(parsed_command), parsed_command.raw_line);
}

std::string command_line_word(int column) {
  const std::string& l = parsed_command.line;
  // A column below 1 starts at the beginning of the line.
  size_t i = column < 1 ? 0 : static_cast<size_t>(column - 1);
  while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
  size_t j = i;
  while (j < l.size() && l[j] != ' ' && l[j] != '\t') ++j;
  return i < l.size() ? l.substr(i, j - i) : std::string();
}

std::string param_text(int n) {
  if (n < 1 || n > parsed_command.count || n > max_params) return {};
  return parsed_command.params[static_cast<size_t>(n)];
}

// A parameter outside 1..count gives empty text, which convert_param_text marks as an error.
void param_to_number(int n) { convert_param_text(param_text(n)); }

}  // namespace zdb::shell
