#pragma once
// The target commands of run control, breakpoints, registers, memory fill, reset and the trace, as
// named handlers of the target command dispatcher. Every handler runs inside the dispatcher's rules:
// the register commands' conversion check, the refusals while a reset script runs, and the link
// check after each command.
#include <cstdint>

#include "shell/target_commands.h"

namespace zdb::ppc {

// The dispatcher's rules that the shell's target dispatcher applies around every handler.
shell::target_command_rules_service& dispatcher_rules();
// Called by a handler: the command ends without the dispatcher's epilogue.
void end_command_at_once();
// Registers the target layer's handlers; the program's wiring calls it with the other layers' at start-up.
void register_run_commands();
// The cause of the last reset with a prefix ("Last RESET caused by ").
void show_reset_cause(const char* prefix);

}  // namespace zdb::ppc
