// Start-up and shutdown of the debugger: the forms in their fixed order, the start-up macro,
// the command-line script, and the steps that later subsystems plug in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zdb::shell {

struct startup_form {
  const char* name;
  bool gui_only;  // skipped once exiting is set
};
// Forms created before the link comes up, in their order.
extern const std::vector<startup_form> startup_forms;
// Forms created after the link: the memory-edit dialog and the per-core pairs.
extern const std::vector<startup_form> per_core_forms;

struct startup_services_record {
  std::function<void()> enumerate_ports;
  std::function<void()> connect_target;  // the link part of the command-line options
  std::function<void()> show_device_banner;
  std::function<void()> refresh_cpu_window;
  std::function<void()> startup_load;
  std::function<void()> shutdown_target_link;
  std::function<bool()> started_running;  // RUNNING was on the command line
};
extern startup_services_record startup_services;

struct startup_state_record {
  std::vector<std::string> arguments;  // the command line without the program
};
extern startup_state_record startup_state;
void reset_startup();

// What the forms layer does during start-up.
struct startup_forms_hooks {
  std::function<void(const std::string& name, int index)> create_form;
  std::function<void()> repaint_main_and_command;
  std::function<void()> focus_command_field;
};

// Steps 3 and 4 of the program main: the start-up block. A CommandException ends it and asks
// the application to terminate.
void run_startup_block(const startup_forms_hooks& hooks);

void startup_target_link();
// The -SCRIPTFILE option: the file must be found; it is pushed as a macro file.
void parse_script_option(const std::vector<std::string>& arguments);

// After the message loop: the trace files' closing lines.
void program_end();

}  // namespace zdb::shell
