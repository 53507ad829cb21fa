// The shell's own record of the line being parsed and of the last number conversion. Handlers in other
// folders read their line through command_line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/strutil.h"
#include "shell/tokenizer.h"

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

// From column (1-based) of the tokenized line: skips blanks and tabs and returns the run up to the next
// blank or tab; empty when only blanks follow.
std::string command_line_word(int column);
// Parameter n, or an empty text when n is outside 1..count.
std::string param_text(int n);

// The conversion unit's state: the shared result, the copy that text_to_number leaves, the default radix.
struct number_state_record {
  param_value_record param;  // written by param_to_number
  std::string refusal_said;  // the refusal the current line already wrote
  param_value_record text;   // value, failed, error of the last text_to_number
  uint8_t default_radix = 16;
};
extern number_state_record number_state;
void reset_number_state();

// While it lives, numbers without a radix mark are read in this radix.
class radix_scope {
 public:
  explicit radix_scope(uint8_t radix);
  ~radix_scope();
  radix_scope(const radix_scope&) = delete;
  radix_scope& operator=(const radix_scope&) = delete;

 private:
  uint8_t saved_;
};

// Converts a text as a parameter into number_state.param.
void convert_param_text(std::string_view text, param_use use = param_use::address);
// Converts parameter n (1-based) of the parsed command into number_state.param.
void param_to_number(int n);

}  // namespace zdb::shell
