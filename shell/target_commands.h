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

#include "shell/command_line.h"
#include "shell/command_tables.h"
#include "platform/service.h"

namespace zdb::shell {

// A handler reads the words and numbers of its command from the line it is given.
using command_handler = std::function<void(const command_line&)>;

// A handler for a command that reads nothing of its line: without_line<show_mmu_map>.
template <void (*F)()>
void without_line(const command_line&) {
  F();
}

// A dispatcher's handlers by code, each with its name. A placeholder stands in for a subsystem that
// is not there (yet): a real handler takes its place, while a second real handler is refused.
struct named_handler {
  std::string name;
  command_handler handler;
  bool placeholder = false;
};
using command_registry = std::map<int32_t, named_handler>;
// The name registered for the code, empty when none is.
std::string handler_name(const command_registry& registry, int32_t code);

// Two handlers for one code: a wiring fault, raised when the second one registers.
class duplicate_command_handler : public std::logic_error {
 public:
  duplicate_command_handler(const std::string& dispatcher, int32_t code, const std::string& first,
                            const std::string& second)
      : std::logic_error("Internal error: " + dispatcher + " command code " + std::to_string(code) +
                         " has two handlers, " + first + " and " + second + ".") {}
};
// Enters a handler; throws duplicate_command_handler when the code already has a real one.
void add_named_handler(command_registry& registry, const char* dispatcher, int32_t code, named_handler entry);

// Name the handler for its command word: "md_command" for MD. A code takes one handler: registering a
// second one throws duplicate_command_handler (a placeholder gives way).
void register_target_command(int32_t code, std::string name, command_handler handler);
void clear_registered_target_commands();
// The registered handler's name, empty when the code has none.
std::string target_command_name(int32_t code);

// The dispatcher's rules around every handler that is not a placeholder: the skip and reset-script
// rules before it, the error and link check after it. The target layer owns them.
class target_command_rules_service {
 public:
  virtual ~target_command_rules_service() = default;
  virtual void run_handler(const command_handler& handler, const command_line& line) = 0;
};
extern platform::service<target_command_rules_service> target_command_rules;

// Runs the handler of the line's code inside target_command_rules; throws platform::service_missing when
// the code has none.
void dispatch_target_command(const command_line& line);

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
