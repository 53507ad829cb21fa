// Connects the shell's Qt-free logic to Qt: termination, key playback, screen, desktop windows.
#pragma once

namespace zdb::forms {

void install_shell_hooks();
// After the forms exist: the breakpoint and stack windows for the desktop module.
void attach_placed_windows();

}  // namespace zdb::forms
