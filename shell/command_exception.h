#pragma once
// The one exception that crosses modules: it ends the running command or script, and the program
// when raised by exit_application.
#include <stdexcept>
#include <string>

#include "platform/service.h"

namespace zdb::shell {

class CommandException : public std::runtime_error {
public:
  explicit CommandException(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* exiting_application_text = "Exiting Application...";

// The text layer ends the program through application_exit; the programs install shell_application_exit
// (shell/app_state.h: it sets the exiting flags, asks the application to quit and throws
// CommandException). When the part installed returns, CommandException("Exiting Application...") is
// raised here.
class application_exit_service {
 public:
  virtual ~application_exit_service() = default;
  virtual void exit_application() = 0;
};
extern platform::service<application_exit_service> application_exit;
// Nothing but the exception: it ends the command or script, and nothing else ends.
class no_application_exit final : public application_exit_service {
 public:
  void exit_application() override {}
};
[[noreturn]] void call_exit_application();

}  // namespace zdb::shell
