/*
 * Runs the installed application exit, then throws CommandException, so even a do-nothing exit
 * still ends the command.
 */
#include "shell/command_exception.h"

namespace zdb::shell {

platform::service<application_exit_service> application_exit("shell::application_exit", "the application exit");

void call_exit_application() {
  application_exit().exit_application();
  throw CommandException(exiting_application_text);
}

}  // namespace zdb::shell
