// Every slot body runs through guarded(): no exception crosses into Qt. The exit of
// exit_application is silent; any other exception is shown like the application's handler does.
#pragma once

#include <exception>
#include <string>

#include "shell/command_exception.h"
#include "shell/command_window.h"
#include "shell/single_instance.h"
#include "platform/dialogs.h"

namespace zdb::forms {

inline void show_application_exception(const std::string& message) {
  if (shell::exception_should_show(message))
    platform::dialogs().message_box(shell::program_title, message, platform::MsgIcon::Error, platform::BtnOk);
}

template <typename F>
void guarded(F&& body) {
  try {
    body();
  } catch (const shell::CommandException& e) {
    show_application_exception(e.what());
  } catch (const std::exception& e) {
    show_application_exception(e.what());
  } catch (...) {
    show_application_exception("Unknown exception");
  }
}

}  // namespace zdb::forms
