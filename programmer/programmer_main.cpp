/*
 * Runs one programmer session: it refuses a second instance, reads the HIDEAPP and ? parameters,
 * loads the flash command table and prepares the desktop file. It then processes the command line
 * and runs the script inside guarded, which turns the ProgrammerHalt that ends every run into the
 * process exit code. Settings are saved and the forms destroyed only when the desktop was
 * prepared. The transcript and script reader are closed on every return after the second-instance
 * check.
 */
#include "programmer/programmer_main.h"

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "programmer/command_line.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_tables.h"
#include "shell/desktop_file.h"
#include "shell/flash_saves.h"
#include "programmer/algorithm.h"
#include "programmer/module_commands.h"
#include "programmer/verify_commands.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/paths.h"

namespace zdb::programmer {

namespace {

// Takes a copy and upper-cases each char through unsigned char, because passing a negative char to
// toupper is undefined.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Ends a halt that escaped a handler the same way everywhere: the code of the Halt.
template <class F>
int guarded(F&& f) {
  // Only ProgrammerHalt is caught here; any other exception passes on to the caller.
  try {
    f();
  } catch (const ProgrammerHalt& h) {
    return h.code;
  }
  // Reached only when f returns without a halt, so -1 marks a run that never halted.
  return -1;
}

}  // namespace

std::string programmer_instance_message(const std::string& program_path) {
  std::string s = program_path + " " + programmer_title + " " + programmer_version;
  // The message is cut to 255 characters before upper-casing; a 300-character path keeps only its
  // first 255 characters.
  if (s.size() > 255) s.resize(255);
  return upper(s);
}

int prepare_programmer_desktop() {
  shell::use_programmer_desktop();
  // Every setting the shared modules read (the [PORT] keys, the connection) comes from this file too.
  shell::set_desktop_file_name(desktop_file_name);
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder answer false instead of throwing.
  if (!std::filesystem::is_regular_file(platform::data_folder() / shell::desktop_state.defaults_file, ec)) {
    std::fprintf(stderr, "%s Error - Can't find default desktop files. Halting.\n", programmer_title);
    return exit_no_def_file;
  }
  try {
    shell::prepare_desktop_file(desktop_file_name);
  } catch (const shell::CommandException&) {
    // The index file exists: what is missing is the default desktop it names.
    return exit_no_default_desktop;
  }
  return 0;
}

void save_programmer_settings() {
  const std::string dsk = desktop_file_name;
  shell::write_ini_string(dsk, "SETTINGS", "PRGFILEPATH", shell::app_state.program_folder, true);
  // Writing an empty name when no file was given keeps a stale name from an earlier session from
  // being read back.
  shell::write_ini_string(dsk, "SAVESETTINGS", "S19FILENAME", object_file.given ? object_file.name : "", true);
  shell::write_ini_string(dsk, "SAVESETTINGS", "PRGFILENAME", module_state.module_loaded ? module_state.algorithm_path : "", true);
  shell::write_ini_string(dsk, "SAVESETTINGS", "PRGFILEPATH", shell::app_state.program_folder, true);
  shell::write_ini_string(dsk, "SAVESETTINGS", "SERIALFILENAME", serial_file.given ? serial_file.name : "", true);
  const auto& s = programmer_state;
  // The timeout is kept in milliseconds but stored in seconds, so 120000 ms is written as 120.
  shell::write_ini_integer(dsk, "SETTINGS", "ROUTINE_TIMEOUT", int32_t(s.routine_timeout_ms / 1000), true);
  const auto& c = command_line;
  shell::write_ini_integer(dsk, "STARTUP", "IO_DELAY_CNT", c.io_delay_cnt, true);
  shell::write_ini_integer(dsk, "STARTUP", "PCI_DELAY", c.interface_delay, true);
  shell::write_ini_integer(dsk, "STARTUP", "RESET_DELAY", c.reset_delay, true);
  shell::write_ini_integer(dsk, "STARTUP", "PORT", s.programmer_port, true);
  shell::write_ini_integer(dsk, "STARTUP", "interface_selection", s.interface_selection, true);
  shell::write_ini_string(dsk, "STARTUP", "IP", c.ip_address, true);
  shell::write_ini_integer(dsk, "STARTUP", "SHOWDIALOG", 0, true);
}

int programmer_main(const std::vector<std::string>& params, programmer_environment& env) {
  shell::set_instance_message(1);
  if (env.another_instance_running && env.another_instance_running()) {
    std::fprintf(stderr, "%s\n", second_copy_text);
    return exit_second_copy;
  }
  shell::set_exiting(false);
  reset_programmer_state();
  auto& s = programmer_state;
  for (const auto& p : params)
    if (upper(p) == "HIDEAPP") s.hide_application = true;
  // This loop runs after the HIDEAPP loop, so a "?" anywhere in the parameters wins whatever the
  // order.
  for (const auto& p : params)
    if (p == "?") s.hide_application = false;
  s.unattended = env.offscreen || s.hide_application;

  // The programmer's one-row table answers the ":" pre-check.
  shell::free_gui_command_table();
  shell::load_target_command_table(shell::flash_command_table_data);

  int code = prepare_programmer_desktop();
  bool forms = false;
  if (code == 0) {
    // Seconds a routine may run before its core is halted.
    const int32_t timeout = shell::read_ini_integer(desktop_file_name, "SETTINGS", "ROUTINE_TIMEOUT", 120, true);
    // Seconds are clamped to 1..3600 before scaling, so 0 becomes 1000 ms and 5000 becomes 3600000
    // ms.
    s.routine_timeout_ms = uint32_t(std::clamp<int32_t>(timeout, 1, 3600)) * 1000;
    if (env.create_forms) env.create_forms();
    forms = true;
    // After the forms: the transcript passes every line on to the status window too.
    if (s.unattended) start_transcript(env.transcript);
    // guarded yields the halt code, so code is overwritten whatever it held from the desktop step.
    code = guarded([&] {
      try {
        shell::status_writeln("Running programming script ...");
        shell::say_waiting_flash_saves();
        process_programmer_command_line(params, shell::app_state.program_folder);
      } catch (const shell::CommandException&) {
        // Setting exiting makes the later check skip run_script, so only the final halt follows.
        shell::set_exiting(true);
      } catch (const std::exception& e) {
        shell::status_end_line();
        shell::status_writeln(std::string("WARNING!!!! = ") + e.what());
        try {
          // A ProgrammerHalt raised here is not caught by this try and goes straight to guarded.
          end_script(exit_foreign_exception);
        } catch (const shell::CommandException&) {
          shell::set_exiting(true);
        }
      }
      if (env.run_loop) {
        const int rc = env.run_loop();
        // A nonzero result from the run loop takes priority over the script's own exit code.
        throw ProgrammerHalt{rc != 0 ? rc : s.script_exit_code};
      }
      if (!shell::app_state.exiting) run_script();
      // Only a stay-open end without anybody to press Quit gets here; end_script has halted otherwise.
      throw ProgrammerHalt{s.script_exit_code};
    });
  }
  // forms is set only after desktop preparation returned 0, so a failed start writes no settings.
  if (forms) {
    try {
      // A failure while saving is printed but does not change the exit code or skip destroying the
      // forms.
      save_programmer_settings();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    if (env.destroy_forms) env.destroy_forms();
  }
  stop_transcript();
  script_reader.close();
  return code;
}

}  // namespace zdb::programmer
