// The target and host commands whose handlers live in the debugger's windows.
#pragma once

namespace zdb::windows {

void register_window_commands();

}  // namespace zdb::windows
