// Dispatchers that hand chosen lines to the test instead of their handler: what a window or a plan
// types can be watched without a target behind it. Every line runs through the command window as in
// the program (echo, history, macro recording); every line the test does not take reaches the
// program's own dispatchers.
#pragma once

#include <functional>

#include "commands/dispatchers.h"
#include "shell/command_window.h"

namespace zdb::test {

class command_capture final : public shell::command_dispatch_service {
 public:
  // Answers true for a line it took: the line goes no further.
  // Installed at once; a fixture whose set-up installs the test wiring installs it again after that.
  explicit command_capture(std::function<bool(const shell::command_line&)> take) : take_(std::move(take)) { install(); }
  void install() { shell::command_dispatch.install(*this); }
  ~command_capture() override { shell::command_dispatch.install(commands::command_dispatcher()); }
  command_capture(const command_capture&) = delete;
  command_capture& operator=(const command_capture&) = delete;

  void dispatch_target_command(const shell::command_line& line) override {
    if (!take_(line)) commands::dispatch_target_command(line);
  }
  void dispatch_host_command(const shell::command_line& line) override {
    if (!take_(line)) commands::dispatch_host_command(line);
  }

 private:
  std::function<bool(const shell::command_line&)> take_;
};

}  // namespace zdb::test
