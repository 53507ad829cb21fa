#include "shell/log_commands.h"

#include <cerrno>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/command_services.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/screen.h"

namespace zdb::shell {

platform::service<desk_service> desk("shell::desk", "the desktop windows service");

namespace {

std::vector<desk_window> desk_windows() {
  return desk().windows();
}

}  // namespace

void log_file_command(const command_line& line) {
  if (gui_status.log_open()) {
    gui_status.set_log_open(false);
    close_log();
    status_writeln("Log file closed.");
    return;
  }
  if (gui_status.macro_playing() && line.count() < 2) {
    show_message(36);
    return;
  }
  std::string name = line.word(2);
  if (!get_new_file_name(name, 255, "Specify output LOG file!", "QVN Logfile (*.log) | *.log",
                         app_state.default_directory, 255, false)) {
    command_error("Logfile command canceled. File not open.");
    return;
  }
  char mode = 'R';
  if (file_exists(name)) name = existing_spelling(name);
  if (file_exists(name) && line.code() != command_code::lfr) {
    if (const char typed = typed_file_mode(line)) {
      mode = typed;
    } else if (!gui_status.macro_playing()) {
      mode = ask_overwrite_or_append("Logfile Already Exists!");
      if (!mode) {
        command_error("Logfile command canceled. File not open.");
        return;
      }
    }
  }
  errno = 0;
  auto log = open_log_file(existing_spelling(name), mode == 'A');
  if (!log) {
    command_error("File Error : " + io_error_text());
    gui_status.set_log_open(false);
    return;
  }
  attach_log(std::move(log));
  gui_status.set_log_open(true);
  status_writeln((mode == 'A' ? "Appending to log file " : "Opening log file ") + name);
}

void snapshot_command() {
  if (!gui_status.log_open()) {
    show_message(48);
    return;
  }
  window_refresh().snapshot_cpu_window();
  snapshot_extra_windows();
  window_refresh().snapshot_code_windows();
  window_refresh().snapshot_memory_windows();
  window_refresh().snapshot_variables_windows();
  log_boxed_line(std::string(78, '*'));
}

void save_desktop() {
  const std::string& file = app_state.desktop_file_name;
  ini_failure_scope failures;
  for (const desk_window& w : desk_windows()) {
    if (w.section.empty()) {
      save_extra_placements(file);
      continue;
    }
    const window_placement_record p = w.get();
    write_window_placement(file, w.section, p.left, p.width, p.top, p.height, p.state, p.visible, p.data1, 0, 0, true);
    if (w.variables_window) desk().save_user_variables(w.variables_window, file);
    if (!w.memory_window) continue;
    if (const std::optional<bool> ascii = desk().memory_ascii(w.memory_window))
      write_ini_bool(file, "SETTINGS", "SHOWASCII" + std::to_string(w.memory_window), *ascii, true);
  }
  desk().save_window_colors(file);
  desk().save_hint_options();
  write_settings_now(true);
  // Without a screen the windows have no places of the user's to keep: the saved layout stays.
  if (!platform::screen_metrics().real) status_writeln_and_stderr("Window placements are not saved without a screen.");
  // Each file that failed said so once; a script must not take the save for done.
  if (failures.failed() && platform::nobody_can_answer()) app_state.exit_code = 1;
}

void load_desktop() {
  const std::string& file = app_state.desktop_file_name;
  desk().load_window_colors(file);
  for (const desk_window& w : desk_windows()) {
    if (w.section.empty()) {
      load_extra_placements(file);
      continue;
    }
    window_placement_record p = w.get();
    read_window_placement(file, w.section, p, true);
    w.apply(p);
    if (w.variables_window) desk().load_user_variables(w.variables_window, file);
    if (!w.memory_window) continue;
    if (const std::optional<bool> now = desk().memory_ascii(w.memory_window))
      desk().set_memory_ascii(
          w.memory_window, read_ini_bool(file, "SETTINGS", "SHOWASCII" + std::to_string(w.memory_window), *now, true));
  }
  refresh_all_windows();
}

}  // namespace zdb::shell
