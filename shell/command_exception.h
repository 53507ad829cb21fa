#pragma once
// The one exception that crosses modules: it ends the running command or script, and the program
// when raised by exit_application.
#include <functional>
#include <stdexcept>
#include <string>

namespace zdb::shell {

class CommandException : public std::runtime_error {
public:
  explicit CommandException(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* exiting_application_text = "Exiting Application...";

// The text layer ends the program through this handler. Start-up installs the real exit_application
// (which sets the exiting flags and asks the application to quit); the handler is expected to throw
// CommandException. When none is installed, or it returns, CommandException("Exiting Application...") is raised here.
using ExitHandler = std::function<void()>;
void set_exit_application_handler(ExitHandler handler);
[[noreturn]] void call_exit_application();

}  // namespace zdb::shell
