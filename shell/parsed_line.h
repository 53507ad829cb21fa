// The shell's own record of the line being parsed. Handlers in other folders read their line through
// command_line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"

namespace zdb::shell {

// Parameters are numbered 1..max_params (index 0 is unused). Entries above count are not cleared and may hold
// text of an earlier line: read them through param_text when that matters.
struct parsed_command_record {
  command_code code = command_code::unknown;
  int32_t count = 0;
  std::array<std::string, max_params + 1> params;
  std::array<int32_t, max_params + 1> lengths{};
  std::string line;  // the tokenized line, padded to max_line_length
  uint16_t line_length = 0;
  std::string raw_line;  // the line before its comment was cut
  std::string echo_text;
};
extern parsed_command_record parsed_command;
void reset_parsed_command();
// The record as a handler takes it.
command_line parsed_line();
// Parameters 1..count, as the line a handler takes holds them.
std::vector<std::string> parsed_words(const parsed_command_record& pc);

// From column (1-based) of the tokenized line: skips blanks and tabs and returns the run up to the next
// blank or tab; empty when only blanks follow.
std::string command_line_word(int column);
// Parameter n, or an empty text when n is outside 1..count.
std::string param_text(int n);

// Converts parameter n (1-based) of the parsed command into number_state.param (shell/number_state.h).
void param_to_number(int n);

}  // namespace zdb::shell
