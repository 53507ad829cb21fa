// Program-wide state of the debugger: the flags every subsystem reads, the GUI status object,
// the orderly exit, and the file-location helpers.
#pragma once

#include <cstdint>
#include <functional>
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
};

extern app_state_record app_state;

// Marks the program as ending and, the first time, asks the message loop to end.
void request_termination();

// Never returns: marks the program as ending, asks the loop to terminate, throws CommandException.
[[noreturn]] void exit_application();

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

// Called by a code window as it is destroyed at shutdown: no more output, debug information released.
void release_debug_info_silently();

// Module start: program folder, flags, default directory; installs exit_application as the text
// layer's exit. Tests call it to start afresh.
void init_app_state(const std::string& program_folder);
void reset_app_state();

std::string add_trailing_separator(std::string_view folder);
std::string folder_part(std::string_view name);  // empty when the name has no folder
std::string file_part(std::string_view name);

bool drive_ready(std::string_view path, bool verbose);
bool path_valid(std::string_view path, bool verbose);
void check_default_directory();

// Resolves a bare name against the current folder, the default directory and the program folder.
bool find_file(std::string& name, size_t max_length = 255);
bool find_file_long(std::string& name);
std::string find_on_source_path(std::string_view name);

// Shared by the start-up macro and the program folder's own files.
std::string program_file(std::string_view file);

}  // namespace zdb::shell
