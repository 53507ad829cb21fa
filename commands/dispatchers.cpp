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

int run_owned_target_command(const shell::command_line& line, shell::command_pass pass) {
  int owners = ppc::run_ppc_target_command(line, pass);
  owners += readers::run_readers_target_command(line, pass);
  owners += windows::run_windows_target_command(line, pass);
  return owners;
}

int run_owned_host_command(const shell::command_line& line, shell::command_pass pass) {
  int owners = shell::run_shell_host_command(line, pass);
  owners += isa::run_isa_host_command(line, pass);
  owners += debuginfo::run_debuginfo_host_command(line, pass);
  owners += readers::run_readers_host_command(line, pass);
  owners += windows::run_windows_host_command(line, pass);
  return owners;
}

void dispatch_target_command(const shell::command_line& line) {
  const int owners = run_owned_target_command(line, shell::command_pass::ask);
  // A code nobody owns is a build without its subsystem: it says so, outside the rules.
  if (owners == 0) return shell::status_writeln(shell::no_target_link_text);
  if (owners > 1) throw duplicate_command_owner("target", line.code(), owners);
  ppc::run_in_dispatch_rules(line, [&line] { run_owned_target_command(line, shell::command_pass::run); });
}

void dispatch_gui_command(const shell::command_line& line) {
  if (line.code() == shell::command_code::quit && shell::target_status().reset_script_running())
    return shell::command_error("Command (" + shell::trim_blanks(shell::upcase_str(line.word(1))) +
                                ") not supported in reset scriptfile");
  const int owners = run_owned_host_command(line, shell::command_pass::ask);
  if (owners == 0) return shell::command_error("Command not available in this build.");
  if (owners > 1) throw duplicate_command_owner("host", line.code(), owners);
  run_owned_host_command(line, shell::command_pass::run);
}

}  // namespace zdb::commands
