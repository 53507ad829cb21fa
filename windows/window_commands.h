// The target and host commands whose handlers live in the debugger's windows.
#pragma once

#include "shell/command_line.h"

namespace zdb::windows {

// Each runs the line's handler when the windows own its code, and says whether they do.
bool handle_target_command(const shell::command_line& line, shell::command_pass pass);
bool handle_host_command(const shell::command_line& line, shell::command_pass pass);

}  // namespace zdb::windows
