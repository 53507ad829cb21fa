// The target command dispatcher: commands about the target (codes 0..903 of the target command table,
// and the empty line). Run control, loads, registers and the other target subsystems register one
// named handler per code, as host commands do; the program's wiring registers a named placeholder for
// every code whose subsystem is not in the build, so a code without any handler is a wiring fault.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_tables.h"

namespace zdb::shell {

using command_handler = std::function<void()>;

// A dispatcher's handlers by code, each with its name.
struct named_handler {
  std::string name;
  command_handler handler;
};
using command_registry = std::map<int32_t, named_handler>;
// The name registered for the code, empty when none is.
std::string handler_name(const command_registry& registry, int32_t code);

// Name the handler for its command word: "md_command" for MD. A later registration replaces an earlier one.
void register_target_command(int32_t code, std::string name, command_handler handler);
void clear_registered_target_commands();
// The registered handler's name, empty when the code has none.
std::string target_command_name(int32_t code);

// Runs the handler of parsed_command.code; throws service_missing when the code has none.
void dispatch_target_command();

// For every code of a packed target table without a handler, a placeholder named for its first command
// word ("g_command") that says no target link exists; the empty line gets one that does nothing.
void register_target_placeholders(std::string_view table = target_command_table_data);
// Codes of a packed target table that have no handler (the wiring test asks).
std::vector<int32_t> target_codes_without_handler(std::string_view table = target_command_table_data);

// Each code of a packed table with the first command word of its rows.
struct command_word_row {
  int32_t code;
  std::string word;
};
std::vector<command_word_row> first_command_words(std::string_view table);

// "md_command" for "MD", "var_b_command" for "VAR.B", "scriptfile_command" for "-SCRIPTFILE".
std::string handler_name_for(const std::string& command_word);

}  // namespace zdb::shell
