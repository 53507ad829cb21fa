// The Qt side of the shell's seams: termination, key playback, screen, desktop windows. The program's
// wiring installs them.
#pragma once

#include <vector>

#include "shell/command_services.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"

class QWidget;

namespace zdb::forms {

// Asks the message loop to end.
void request_terminate();
// Plays the queued keys from the event loop, one per turn.
bool start_key_playback();
void deliver_key(const shell::key_event& e);
void screen_info(int& width, int& height, int& dpi);
// The placed windows of the desktop file, from the forms that exist.
std::vector<shell::desk_window> form_desk_windows();
// Until the windows plug in their refreshes, only the number of code windows is known.
shell::window_refresh_service& form_windows();
// Polls the target only while the application is active.
void poll_while_active();
// Where played keys go: the command field, which is where the redirection sends them (focus
// follows late on some window systems, and never offscreen).
void set_key_fallback_target(QWidget* widget);
// After the forms exist: the breakpoint and stack windows for the desktop module.
void attach_placed_windows();

}  // namespace zdb::forms
