// What the two command dispatchers share below the handlers: the codes of the command tables with
// their first command words, and the name a code's handler goes by.
//
// Each folder that owns handlers has one owner function per table (ppc::run_ppc_target_command,
// shell::run_shell_host_command, ...: a switch over the codes it owns, each case through shell::owns).
// With command_pass::ask it only says whether it owns the code; commands/dispatchers.cpp asks every
// owner first and runs the code (command_pass::run) only when exactly one owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/command_tables.h"

namespace zdb::shell {

// Each code of a packed table with the first command word of its rows.
struct command_word_row {
  command_code code;
  std::string word;
};
std::vector<command_word_row> first_command_words(std::string_view table);

// "md_command" for "MD", "var_b_command" for "VAR.B", "scriptfile_command" for "-SCRIPTFILE".
std::string handler_name_for(const std::string& command_word);

// The line of an empty command: it reaches the target dispatcher's default, which says nothing.
command_line empty_command_line(const std::string& raw);

}  // namespace zdb::shell
