// Start-up and shutdown of the debugger: the forms in their fixed order, the start-up macro,
// the command-line script, and the steps that later subsystems plug in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::shell {

struct startup_form {
  const char* name;
  bool gui_only;  // skipped once exiting is set
};
// Forms created before the link comes up, in their order.
extern const std::vector<startup_form> startup_forms;
// Forms created after the link: the memory-edit dialog and the per-core pairs.
extern const std::vector<startup_form> per_core_forms;

// What start-up and shutdown need of the target side.
class startup_service {
 public:
  virtual ~startup_service() = default;
  virtual void enumerate_ports() = 0;
  virtual void connect_target() = 0;  // the command-line options and the link they choose
  virtual void show_device_banner() = 0;
  virtual void startup_load() = 0;
  virtual void shutdown_target_link() = 0;
  // The program is ending: a run still going on is stopped and its breakpoint words put back.
  virtual void end_target_run() = 0;
  virtual bool started_running() = 0;  // RUNNING was on the command line
};
extern platform::service<startup_service> startup_target;

// No target side in this build.
class no_startup_target final : public startup_service {
 public:
  void enumerate_ports() override {}
  void connect_target() override;  // only -SCRIPTFILE
  void show_device_banner() override {}
  void startup_load() override {}
  void shutdown_target_link() override {}
  void end_target_run() override {}
  bool started_running() override { return false; }
};

struct startup_state_record {
  std::vector<std::string> arguments;  // the command line without the program
};
extern startup_state_record startup_state;
void reset_startup();
// The command line start-up reads, without the program.
void set_startup_arguments(std::vector<std::string> arguments);

// What the forms layer does during start-up.
class startup_forms_service {
 public:
  virtual ~startup_forms_service() = default;
  virtual void create_form(const std::string& name, int index) = 0;
  virtual void repaint_main_and_command() = 0;
  virtual void focus_command_field() = 0;
};

// Steps 3 and 4 of the program main: the start-up block. A CommandException ends it and asks
// the application to terminate.
void run_startup_block(startup_forms_service& forms);

void startup_target_link();
// The -SCRIPTFILE option: the file must be found; it is pushed as a macro file.
void parse_script_option(const std::vector<std::string>& arguments);
// The value of -SCRIPTFILE at arguments[i]; i moves past the value.
void script_file_option(const std::vector<std::string>& arguments, size_t& i);
// A bad command-line option: the line in the command window, the box (stderr offscreen), the detail
// line, then the end of the program.
[[noreturn]] void fatal_option(const std::string& text, const std::string& detail = {});
// The same where the box says more than the command-window line; the reason, when given, is the box's
// second line.
[[noreturn]] void fatal_option_box(const std::string& line, const std::string& box_text, const std::string& detail);

// The command window's form is destroyed at shutdown: a run still going on ends while its lines still
// reach the window and the log, then output stops, the settings, log, recording, macro files, command
// tables, target link, poll timer, history and the single-instance lock are closed in turn.
void command_window_destroy();

// After the message loop: the trace files' closing lines.
void program_end();

// Module start: program folder, flags, default directory. Tests call it to start afresh.
void init_app_state(const std::string& program_folder);
// The program-wide flags as a program starts: app_state, gui_status, the console's key and ending flags,
// output no longer suppressed.
void reset_app_state();

// The text layer's own hooks for a run with nobody at a window (benchmarks, fuzz harnesses): no command
// window (the log still takes the lines), the log's controls, the macro file, the shell's lookup rules,
// and an exit that only ends the command. The programs install theirs by name.
void install_text_layer_alone();

}  // namespace zdb::shell
