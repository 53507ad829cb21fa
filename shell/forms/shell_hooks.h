// Connects the shell's Qt-free logic to Qt: termination, key playback, screen, desktop windows.
#pragma once

class QWidget;

namespace zdb::forms {

void install_shell_hooks();
// Where played keys go: the command field, which is where the redirection sends them (focus
// follows late on some window systems, and never offscreen).
void set_key_fallback_target(QWidget* widget);
// After the forms exist: the breakpoint and stack windows for the desktop module.
void attach_placed_windows();

}  // namespace zdb::forms
