// Program-wide state of the debugger: the flags every subsystem reads, the GUI status object,
// the orderly exit, and the file-location helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_exception.h"

namespace zdb::shell {

// key_waiting and the application's terminating flag live in console_state (shell/hr_timer.h),
// output_suppressed in output_state (shell/messages.h): one copy each, read by every module.
struct app_state_record {
  bool exiting = false;
  bool stop_requested = false;
  bool macro_abort = false;
  bool busy = false;
  bool quiet = false;
  std::string default_directory;                  // no trailing separator
  std::string desktop_file_name = "PPsetup.dsk";
  std::string startup_macro_name = "Startup.zdb";
  std::string source_path;                        // ';'-separated folders
  uint16_t poll_interval = 0;
  bool polling_allowed = true;
  bool checks_enabled = true;
  uint16_t instance_message = 0;
  uint16_t maximize_ide_message = 0;
  uint16_t close_down_message = 0;
  uint16_t a_la_maximize_message = 0;
  bool own_broadcast = false;
  // The folder that stands for the program folder: files the program writes or looks for
  // beside itself live here (the settings folder).
  std::string program_folder;
  // The code the program ends with once its message loop has ended (0 unless something failed).
  int exit_code = 0;
  // Why the running command line failed or was stopped (the first cause it gave); none while it holds.
  std::optional<std::string> command_failure;
  int command_lines_running = 0;
};

// Read by every layer; written only by the shell's own functions below (tools/check_state_writes.py).
extern app_state_record app_state;

// "A command is running": busy as the scope says while it lives, and busy as it was once it ends, on
// every way out (an exception's too). A running command refuses other command lines (a key stops it);
// a nested scope lets through the lines a command runs itself (a reader's "pc" line, the load dialog's
// plan, a reset script).
class command_scope {
 public:
  static command_scope running() { return command_scope(true); }
  static command_scope nested_lines() { return command_scope(false); }
  // Busy stays as it is; whatever changes it inside is put back at the end.
  static command_scope as_now() { return command_scope(app_state.busy); }
  ~command_scope() { end(); }
  command_scope(const command_scope&) = delete;
  command_scope& operator=(const command_scope&) = delete;

  // The user asked the command to stop (a key, Stop, Cancel, a remote request).
  bool stop_requested() const { return app_state.stop_requested; }
  void clear_stop_request();
  // Busy as it was, now rather than at the end of the scope.
  void end();

 private:
  explicit command_scope(bool busy);
  bool was_busy_;
  bool ended_ = false;
};

// Window reads held off (quiet) while it lives, when asked; quiet as it was at the end, whatever the
// lines run inside said (QUIET ON in a reset script). It can hold the poll timer off as well.
class quiet_scope {
 public:
  explicit quiet_scope(bool quiet, bool hold_polling = false);
  ~quiet_scope();
  quiet_scope(const quiet_scope&) = delete;
  quiet_scope& operator=(const quiet_scope&) = delete;

 private:
  bool was_quiet_;
  bool was_polling_;
  bool hold_polling_;
};

// The other layers change the program-wide state only through these.
void request_stop();  // the running command stops at its next poll
void clear_stop_request();
void reset_command_state();  // no command runs, none is asked to stop: a program (re)starts
void set_quiet(bool quiet);
void set_exiting(bool exiting);
void abort_macros();               // the playing macros end at their next line
void fail_run(int exit_code = 1);  // the program ends with this code
// The running command failed or was stopped, for this cause. When its line ends, an unattended run
// fails and stderr names the line and the cause; outside any command line that happens at once.
void command_failed(std::string_view cause);
// One command line's outcome: it starts clean and, at finish, applies the rule above. A line run
// inside another has its own outcome; the outer line's is put back after it.
class command_outcome {
 public:
  explicit command_outcome(std::string line);
  ~command_outcome();  // left by an exception: the outer line's outcome is put back, nothing is said
  void finish();
  // The cause, taken: a caller with a rule of its own (the programmer's script codes) applies it.
  std::optional<std::string> take_failure();
  command_outcome(const command_outcome&) = delete;
  command_outcome& operator=(const command_outcome&) = delete;

 private:
  std::string line_;
  std::optional<std::string> outer_;
  bool finished_ = false;
};
void set_source_path(std::string path);
void set_desktop_file_name(std::string name);
void set_program_folder(std::string folder);
void set_instance_message(uint16_t message);

// Marks the program as ending and, the first time, asks the message loop to end.
void request_termination();

// Never returns: marks the program as ending, asks the loop to terminate, throws CommandException.
[[noreturn]] void exit_application();
// The programs' exit for the text layer (shell/command_exception.h): exit_application.
class shell_application_exit final : public application_exit_service {
 public:
  void exit_application() override;
};
// What else stops as the program starts to end, installed by the part above that owns it (the hint
// popup turns hints off); exit_application runs it before it asks the loop to terminate.
void install_exit_hook(void (*hook)());

// Log, recording and playback flags; each setter updates the main window's controls on change.
class Tgui_status {
 public:
  bool log_open() const { return log_open_; }
  bool macro_recording() const { return macro_recording_; }
  bool macro_playing() const { return macro_playing_; }
  void set_log_open(bool value);
  void set_macro_recording(bool value);
  void set_macro_playing(bool value);
  void reset() { log_open_ = macro_recording_ = macro_playing_ = false; }

 private:
  bool log_open_ = false;
  bool macro_recording_ = false;
  bool macro_playing_ = false;
};
extern Tgui_status gui_status;

std::string add_trailing_separator(std::string_view folder);
std::string folder_part(std::string_view name);  // empty when the name has no folder
std::string file_part(std::string_view name);

bool drive_ready(std::string_view path, bool verbose);
// False when checks are on and the folder part is not empty and not an existing folder (the prompts'
// form that says so is shell/desktop_file.h's).
bool path_folder_present(std::string_view path);
void check_default_directory();

// Resolves a bare name against the current folder, the default directory and the program folder.
bool find_file(std::string& name, size_t max_length = 255);
bool find_file_long(std::string& name);
// The same against the default directory given, which is left as it is.
bool find_file_from(std::string& name, const std::string& default_directory);
std::string find_on_source_path(std::string_view name);

// Shared by the start-up macro and the program folder's own files.
std::string program_file(std::string_view file);

}  // namespace zdb::shell
