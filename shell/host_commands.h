// The host command dispatcher: commands about the debugger itself (codes 1180 and up).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_tables.h"
#include "shell/target_commands.h"

namespace zdb::shell {

void dispatch_gui_command();

// Handlers that belong to other subsystems register here, named for their command word
// ("md_command" for MD). The shell's own built-ins are in the same registry: a code takes one
// handler, and a second registration throws duplicate_command_handler (a placeholder gives way).
// A code without a handler throws service_missing. Clearing keeps the built-ins.
void register_gui_command(int32_t code, std::string name, command_handler handler);
void clear_registered_gui_commands();
std::string gui_command_name(int32_t code);  // empty when none is registered
// For every code of the packed host table without a handler, a placeholder named for its first
// command word that says "Command not available in this build.".
void register_host_placeholders(std::string_view table = gui_command_table_data);
std::vector<int32_t> host_codes_without_handler(std::string_view table = gui_command_table_data);

struct host_state_record {
  std::string help_file_name;  // set at start-up; no help viewer exists here
};
extern host_state_record host_state;
void reset_host_commands();
void set_help_file_name(std::string name);

}  // namespace zdb::shell
