#pragma once
// The programmer's process start: single instance, desktop files, the command line, the run.
// The forms and the message loop come from the program (apps/Flshw) through programmer_environment.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version.h"

namespace zdb::programmer {

inline constexpr const char* programmer_title = "CFLSHPPCZ Programmer";
inline constexpr const char* programmer_version = platform::version_text;
inline constexpr const char* desktop_file_name = "CFLSHPPCZ.dsk";
inline constexpr const char* second_copy_text =
    "CFLSHPPCZ Programmer: another copy is running; it was brought to the front and this one ran nothing.";

struct programmer_environment {
  std::string program_path;
  bool offscreen = false;
  // True when another copy runs; the hook has woken it already.
  std::function<bool()> another_instance_running;
  // Creates the main and status windows (after the desktop file is ready); nullptr: none.
  std::function<void()> create_forms;
  // Runs the message loop, whose first timer tick calls run_script; returns the loop's code when it
  // ends without a Halt. nullptr: the run happens at once, without a loop.
  std::function<int()> run_loop;
  // Where an unattended run's transcript goes; nullptr: standard output.
  std::function<void(std::string_view)> transcript;
  // Destroys the forms (settings written). Always called before programmer_main returns.
  std::function<void()> destroy_forms;
};

// The instance message: program path, title and version, cut to 255 and upper-cased.
std::string programmer_instance_message(const std::string& program_path);

// The process: returns the exit code (Halt unwinds to here).
int programmer_main(const std::vector<std::string>& params, programmer_environment& env);

// The start-up's desktop check: 98 without the index file, 99 without the default desktop it names,
// 0 when the desktop file is ready.
int prepare_programmer_desktop();

// Writes the SETTINGS, SAVESETTINGS and STARTUP sections at the end of the program (the programmer
// keeps no STARTUP12 options).
void save_programmer_settings();

}  // namespace zdb::programmer
