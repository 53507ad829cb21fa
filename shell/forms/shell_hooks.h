// The Qt side of the shell's seams: termination, key playback, screen, desktop windows. The program's
// wiring installs them.
#pragma once

#include <vector>

#include "shell/command_services.h"
#include "shell/app_state.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"

class QWidget;

namespace zdb::forms {

// The Qt message loop.
shell::message_loop_service& form_message_loop_service();
// Plays the queued keys from the event loop, one per turn, into the command field.
shell::key_delivery_service& form_key_delivery_service();
// The placed windows of the desktop file, from the forms that exist.
shell::desk_service& form_desk_service();
// Polls the target only while the application is active.
void poll_while_active();
// Where played keys go: the command field, which is where the redirection sends them (focus
// follows late on some window systems, and never offscreen).
void set_key_fallback_target(QWidget* widget);
// After the forms exist: the breakpoint and stack windows for the desktop module.
void attach_placed_windows();

}  // namespace zdb::forms
