#include "shell/command_exception.h"

namespace zdb::shell {

namespace {
struct exit_state_record {
  ExitHandler handler;
};
exit_state_record exit_state;
}  // namespace

void set_exit_application_handler(ExitHandler handler) { exit_state.handler = std::move(handler); }

void call_exit_application() {
  if (exit_state.handler) exit_state.handler();
  throw CommandException(exiting_application_text);
}

}  // namespace zdb::shell
