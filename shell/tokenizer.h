#pragma once
// Splits a command line into parameters of at most 255 characters and looks the first up in the target
// table, then the host table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/command_line.h"

namespace zdb::shell {

// Cuts the comment at a ";" in column 2 or later, pads, tokenizes; the line the command's handler takes.
command_line parse_command_line(std::string_view line, std::string_view echo);
// Splits a line into words as a command line is split (no comment is cut).
command_line tokenize_command(std::string_view line);

// The 57 characters that make up parameters (tested on the upper-case form).
bool is_param_char(char c);

}  // namespace zdb::shell
