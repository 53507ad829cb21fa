#include "commands/command_execution.h"

#include "commands/dispatchers.h"
#include "shell/command_services.h"
#include "shell/command_tables.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"

namespace zdb::commands {

namespace {

void dispatch_parsed_command(const shell::command_line& line) {
  const shell::command_code code = line.code();
  if (code == shell::command_code::unknown) {
    shell::show_message(16);
  } else if (shell::is_host_code(code)) {
    shell::read_cache().invalidate_read_cache();
    dispatch_gui_command(line);
  } else {
    shell::read_cache().invalidate_read_cache();
    run_target_command(line);
  }
  if (code != shell::command_code::md1) shell::window_refresh().clear_code_window_selection();
}

// A command line that fits: tokenize, record, keep in the history, dispatch.
void execute_parsed_line(const std::string& command, const std::string& echo_text) {
  const shell::command_line line = shell::parse_command_line(command, echo_text);
  const std::string echo = shell::cut_at_comment(echo_text);
  if (line.code() != shell::command_code::macroend) shell::record_macro_line(echo);
  // An empty line is neither kept nor converted; the target dispatcher's default says nothing for it.
  if (command.empty()) return run_target_command(shell::empty_command_line(line.raw()));
  shell::keep_in_history(echo);
  dispatch_parsed_command(line);
}

// Echo the line, cut its comment and trim it; a line too long for the tokenizer is refused whole.
void run_line(const std::string& command_text, const std::string& echo_text) {
  shell::echo_command_line(echo_text);
  const shell::typed_command command = shell::typed_command_of(command_text);
  if (command.text.size() > shell::max_line_length) {
    // Cutting it would run another command (a file of another name): refuse it whole.
    shell::command_error("Command line too long (" + std::to_string(command.text.size()) + " characters, at most " +
                         std::to_string(shell::max_line_length) + "); not executed.");
    return;
  }
  execute_parsed_line(command.text, echo_text);
}

class line_execution_record final : public shell::command_execution_service {
 public:
  void execute_command_line(const std::string& command_text, const std::string& echo_text) override {
    commands::execute_command_line(command_text, echo_text);
  }
};

}  // namespace

void run_target_command(const shell::command_line& line) { dispatch_target_command(line); }

void execute_command_line(const std::string& command_text, const std::string& echo_text) {
  shell::run_command_line_frame(echo_text, [&command_text, &echo_text] { run_line(command_text, echo_text); });
}

shell::command_execution_service& line_execution() {
  static line_execution_record execution;  // stateless: the state is the shell's
  return execution;
}

}  // namespace zdb::commands
