#pragma once
// Splits a command line into at most 40 parameters of at most 255 characters and looks the first up
// in the target table, then the host table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zdb::shell {

constexpr int32_t max_params = 40;
// Linux paths pass 80 characters routinely: a line and each parameter hold up to 255.
constexpr int32_t max_param_length = 255;
constexpr size_t max_line_length = 255;
constexpr int32_t code_unknown = -1;
constexpr int32_t code_empty_line = -5;

// Parameters are numbered 1..40 (index 0 is unused). Entries above count are not cleared and may hold
// text of an earlier line: read them through param_text when that matters.
struct parsed_command_record {
  int32_t code = code_unknown;
  int32_t count = 0;
  std::array<std::string, max_params + 1> params;
  std::array<int32_t, max_params + 1> lengths{};
  std::string line;          // the tokenized line, padded to max_line_length
  uint16_t line_length = 0;
  std::string raw_line;      // the line before its comment was cut
  std::string echo_text;
};
extern parsed_command_record parsed_command;
void reset_parsed_command();

// Cuts the comment at a ";" in column 2 or later, pads, tokenizes; keeps raw line and echo text.
void parse_command_line(std::string_view line, std::string_view echo);
void tokenize_command(std::string_view line);
// From column (1-based) of the tokenized line: skips blanks and tabs and returns the run up to the next
// blank or tab; empty when only blanks follow.
std::string command_line_word(int column);
// Parameter n, or an empty text when n is outside 1..count.
std::string param_text(int n);

// The 57 characters that make up parameters (tested on the upper-case form).
bool is_param_char(char c);

}  // namespace zdb::shell
