// The shell's own host commands: those about the debugger itself that need nothing above the shell.
#pragma once

#include <cstdint>
#include <string>

#include "shell/command_tables.h"
#include "shell/command_line.h"

namespace zdb::shell {

// The shell's own host commands (SCRIPT, LOGFILE, MACRO, DELAY, SAVEDESK, ...): runs the line's handler
// when the shell owns its code, and says whether it does.
bool handle_host_command(const command_line& line, command_pass pass);

struct host_state_record {
  std::string help_file_name;  // set at start-up; no help viewer exists here
};
extern host_state_record host_state;
void reset_host_commands();
void set_help_file_name(std::string name);

}  // namespace zdb::shell
