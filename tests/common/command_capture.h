// A command execution that hands chosen lines to the test instead of their handler: what a window or
// a plan types can be watched without a target behind it. Every other line runs as in the program.
#pragma once

#include <functional>
#include <string>

#include "commands/command_execution.h"
#include "shell/command_window.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace zdb::test {

class command_capture final : public shell::command_execution_service {
 public:
  // Answers true for a line it took: the line is echoed and kept in the history, and goes no further.
  // Installed at once; a fixture whose set-up installs the test wiring installs it again after that.
  explicit command_capture(std::function<bool(const shell::command_line&)> take) : take_(std::move(take)) { install(); }
  void install() { shell::command_execution.install(*this); }
  ~command_capture() override { shell::command_execution.install(commands::line_execution()); }
  command_capture(const command_capture&) = delete;
  command_capture& operator=(const command_capture&) = delete;

  void execute_command_line(const std::string& command_text, const std::string& echo_text) override {
    const std::string command = shell::typed_command_of(command_text).text;
    if (!take_(shell::parse_command_line(command, echo_text)))
      return commands::line_execution().execute_command_line(command_text, echo_text);
    shell::echo_command_line(echo_text);
    if (!command.empty()) shell::keep_in_history(shell::cut_at_comment(echo_text));
  }

 private:
  std::function<bool(const shell::command_line&)> take_;
};

}  // namespace zdb::test
