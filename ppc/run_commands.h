#pragma once
// The target commands of run control, breakpoints, registers, memory fill, reset and the trace, and
// the dispatcher's rules that every target command runs inside: the register commands' conversion
// check, the refusals while a reset script runs, and the link check after each command.
#include <cstdint>
#include <functional>

#include "shell/command_line.h"

namespace zdb::ppc {

// Runs the line's handler when run control owns its code; says whether it does.
bool handle_target_command(const shell::command_line& line, shell::command_pass pass);
// The dispatcher's rules around the handler of a target command: the skip and reset-script rules
// before it, the error and link check after it; the handler runs as one target operation.
void run_in_dispatch_rules(const shell::command_line& line, const std::function<void()>& handler);
// Called by a handler: the command ends without the dispatcher's epilogue.
void end_command_at_once();

}  // namespace zdb::ppc
