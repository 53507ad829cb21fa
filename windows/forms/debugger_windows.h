// The window refresh seam as the debugger's windows serve it: each window family that is built
// answers its part; the rest stays the do-nothing of a build without it.
#pragma once

#include "shell/command_services.h"
#include "shell/log_commands.h"

namespace zdb::forms {

shell::window_refresh_service& debugger_windows();
// The desktop's windows and the memory windows' ASCII columns (SAVEDESK, LOADDESK).
shell::desk_service& debugger_desk();
// The memory and code windows behind MD, MM, SHOWCODE and SHOWPC.
void install_window_commands();

}  // namespace zdb::forms
