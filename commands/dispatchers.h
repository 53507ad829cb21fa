// The debugger's two command dispatchers, the one way from the command window's run of a line to the
// handlers. They stand above every folder that owns handlers and call each folder's owner function
// directly: the target dispatcher (codes 0..903 and the empty line) inside the target layer's rules,
// the host dispatcher (1180 and up) as it is. The debugger's wiring installs command_dispatcher() as
// the shell::command_dispatch seam.
#pragma once

#include <stdexcept>
#include <string>

#include "shell/command_line.h"
#include "shell/command_window.h"

namespace zdb::commands {

void dispatch_target_command(const shell::command_line& line);
void dispatch_host_command(const shell::command_line& line);

// Both dispatchers as the shell's dispatch seam.
shell::command_dispatch_service& command_dispatcher();

// Offers the line to every folder's owner function of target (host) codes: the number of folders
// that own the line's code. With command_pass::run each owner runs its handler, so the dispatchers
// ask first and run a code only when it has exactly one owner.
int offer_target_command(const shell::command_line& line, shell::command_pass pass);
int offer_host_command(const shell::command_line& line, shell::command_pass pass);

// A code that two folders own: a fault of the build, raised before either handler runs.
class duplicate_command_owner : public std::logic_error {
 public:
  duplicate_command_owner(const char* dispatcher, shell::command_code code, int owners)
      : std::logic_error("Internal error: " + std::string(dispatcher) + " command code " +
                         std::to_string(static_cast<int32_t>(code)) + " has " + std::to_string(owners) + " owners.") {}
};

}  // namespace zdb::commands
