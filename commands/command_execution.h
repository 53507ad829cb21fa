// The command window's run of one line: echo, comment, history, macro recording, tokenizing and the
// dispatch to the handler, with the busy guard and the exception handling around it. Every source of
// command lines reaches it through shell::execute_command, whose seam the debugger's wiring fills with
// line_execution().
#pragma once

#include <string>

#include "shell/command_line.h"
#include "shell/command_window.h"

namespace zdb::commands {

void execute_command_line(const std::string& command_text, const std::string& echo_text);
// The target dispatcher's only way in: typed lines and the empty line.
void run_target_command(const shell::command_line& line);

shell::command_execution_service& line_execution();

}  // namespace zdb::commands
