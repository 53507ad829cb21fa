// The window refresh seam as the debugger's windows serve it: each window family that is built
// answers its part; the rest stays the do-nothing of a build without it.
#pragma once

#include "shell/command_services.h"

namespace zdb::forms {

shell::window_refresh_service& debugger_windows();

}  // namespace zdb::forms
