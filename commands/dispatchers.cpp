#include "commands/dispatchers.h"

#include "debuginfo/symbol_commands.h"
#include "isa/memory_commands.h"
#include "ppc/run_commands.h"
#include "readers/register_readers.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/window_commands.h"

namespace zdb::commands {

int offer_target_command(const shell::command_line& line, shell::command_pass pass) {
  int owners = ppc::handle_target_command(line, pass);
  owners += readers::handle_target_command(line, pass);
  owners += windows::handle_target_command(line, pass);
  return owners;
}

int offer_host_command(const shell::command_line& line, shell::command_pass pass) {
  int owners = shell::handle_host_command(line, pass);
  owners += isa::handle_host_command(line, pass);
  owners += debuginfo::handle_host_command(line, pass);
  owners += readers::handle_host_command(line, pass);
  owners += windows::handle_host_command(line, pass);
  return owners;
}

void dispatch_target_command(const shell::command_line& line) {
  const int owners = offer_target_command(line, shell::command_pass::ask);
  // A code nobody owns is a build without its subsystem: it says so, outside the rules.
  if (owners == 0) return shell::status_writeln(shell::no_target_link_text);
  if (owners > 1) throw duplicate_command_owner("target", line.code(), owners);
  ppc::run_in_dispatch_rules(line, [&line] { offer_target_command(line, shell::command_pass::run); });
}

void dispatch_host_command(const shell::command_line& line) {
  if (line.code() == shell::command_code::quit && shell::target_status().reset_script_running())
    return shell::command_error("Command (" + shell::trim_blanks(shell::upcase_str(line.word(1))) +
                                ") not supported in reset scriptfile");
  const int owners = offer_host_command(line, shell::command_pass::ask);
  if (owners == 0) return shell::command_error("Command not available in this build.");
  if (owners > 1) throw duplicate_command_owner("host", line.code(), owners);
  offer_host_command(line, shell::command_pass::run);
}

namespace {

class dispatcher_pair final : public shell::command_dispatch_service {
 public:
  void dispatch_target_command(const shell::command_line& line) override { commands::dispatch_target_command(line); }
  void dispatch_host_command(const shell::command_line& line) override { commands::dispatch_host_command(line); }
};

}  // namespace

shell::command_dispatch_service& command_dispatcher() {
  static dispatcher_pair dispatcher;  // stateless: the state is the handlers'
  return dispatcher;
}

}  // namespace zdb::commands
