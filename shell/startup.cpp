/*
 * Drives start-up and shutdown. run_startup_block creates the fixed form list through the forms
 * layer, brings up the target link through the startup_target service, creates the per-core forms,
 * opens the start-up macro and schedules the first command run. Each step after the first is
 * skipped once app_state.exiting is set, and a CommandException becomes a termination request. The
 * -SCRIPTFILE option is read when the target service connects, and a bad value ends the program
 * through fatal_option. command_window_destroy takes things down in a fixed order.
 */
#include "shell/startup.h"

#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_exception.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/flash_saves.h"
#include "shell/hr_timer.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/single_instance.h"
#include "shell/strutil.h"
#include "shell/trace_text.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <filesystem>

namespace zdb::shell {

platform::service<startup_service> startup_target("shell::startup_target", "the start-up target service");
startup_state_record startup_state;

// Forms are created exactly in this order, and a name repeated on consecutive entries gets indexes
// 1, 2 and so on.
const std::vector<startup_form> startup_forms = {
    {"TMainWin1", false},
    {"TLauterbach_UDP", false},
    {"Taskupdate_bdmtetherbox1", false},
    {"Tconnectiondialog1", false},
    {"TIPForm1", false},
    {"TSPRMap", false},
    {"TMMUMap", false},
    {"TLoadDialog1", false},
    {"TSerialcom2", true},
    {"Tlptaddrform", false},
    {"Tzdbscriptsconfigform", false},
    {"TConfig_form", false},
    {"TGuiMap", true},
    {"Tgui_list_all_symbols_form", true},
    {"Tgui_list_global_symbols_form", true},
    {"Tgui_list_local_symbols_form", true},
    {"Tgui_list_register_symbols_form", true},
    {"Tgui_list_all_functions_form", true},
    {"TChangeColor1", true},
    {"Tstatus1", true},
    {"TPickWIndow1", true},
    {"TRegisterWindow", true},
    {"TTermwin1", true},
    {"Tpophint1", true},
    {"TBreakWin1", true},
    {"TDialog1", true},
    {"TLoadBar1", true},
    {"TTrace_window1", false},
    {"TAsmWin", true},
    {"TCPUWin", true},
    {"TAboutBox", true},
    {"Tstackzdbwin", true},
};

// The paired TDIS_CODE1, TMemWin and TVarWatch1 entries become index 1 and 2 of their form;
// Tmmwin, TVarAdd1 and TVarMod1 get index 1.
const std::vector<startup_form> per_core_forms = {
    {"Tmmwin", true},   {"TDIS_CODE1", true}, {"TDIS_CODE1", true}, {"TMemWin", true},
    {"TMemWin", true},  {"TVarAdd1", true},   {"TVarWatch1", true}, {"TVarWatch1", true},
    {"TVarMod1", true},
};

namespace {

void create_in_order(startup_forms_service& hooks, const std::vector<startup_form>& forms) {
  std::string last;
  int index = 0;
  for (const startup_form& f : forms) {
    // Only an entry that follows one of the same name counts up; the index is taken before a
    // gui_only entry is skipped, so the copies after it keep their numbers.
    index = f.name == last ? index + 1 : 1;
    last = f.name;
    if (f.gui_only && app_state.exiting) continue;
    hooks.create_form(std::string(f.name), index);
  }
}

}  // namespace

void no_startup_target::connect_target() { parse_script_option(startup_state.arguments); }

// The boxed text names no file; the line after it names the file and the system's reason.
void fatal_option(const std::string& text, const std::string& detail) {
  status_writeln(text);
  platform::dialogs().message_box(program_title, text, platform::MsgIcon::Error, platform::BtnAbort);
  if (!detail.empty()) status_writeln_and_stderr(detail);
  exit_application();
}

void fatal_option_box(const std::string& line, const std::string& box_text, const std::string& detail) {
  // Unlike fatal_option, the detail goes only to the status output, and it comes before the box.
  status_writeln(line);
  if (!detail.empty()) status_writeln(detail);
  platform::dialogs().message_box(program_title, box_text, platform::MsgIcon::Error, platform::BtnAbort);
  exit_application();
}

void set_startup_arguments(std::vector<std::string> arguments) { startup_state.arguments = std::move(arguments); }

void reset_startup() {
  startup_state = startup_state_record{};
}

void script_file_option(const std::vector<std::string>& arguments, size_t& i) {
  // A -scriptfile with no following argument, or a blank one, fails before any lookup.
  if (i + 1 >= arguments.size()) fatal_option("Error in -scriptfile parameter.", "-SCRIPTFILE: no file named");
  std::string name = trim_blanks(arguments[++i]);
  if (name.empty()) fatal_option("Error in -scriptfile parameter.", "-SCRIPTFILE: no file named");
  // given keeps the name as typed for the error line; the open below uses name as it stands after
  // find_file.
  const std::string given = name;
  if (!find_file(name)) {
    const auto found = platform::find_existing_path(name, {}, std::string::npos);
    std::error_code ec;
    // The reason comes from a second lookup: no path at all, a folder, or anything else that is
    // not a plain file.
    const char* why = !found                                       ? ": No such file or directory"
                      : std::filesystem::is_directory(*found, ec) ? ": Is a directory"
                                                                  : ": not a regular file";
    fatal_option("Error in -scriptfile parameter.", given + why);
  }
  // A script that cannot be read ends start-up like a missing one, not in an idle window.
  std::string reason;
  if (!open_macro_file(name, &reason)) fatal_option("Error in -scriptfile parameter.", name + ": " + reason);
}

void parse_script_option(const std::vector<std::string>& arguments) {
  // Each -SCRIPTFILE, matched trimmed and case-blind, is handled in turn; script_file_option moves
  // i onto its value, so that value is never read as an option itself.
  for (size_t i = 0; i < arguments.size(); ++i)
    if (upcase_str(trim_blanks(arguments[i])) == "-SCRIPTFILE") script_file_option(arguments, i);
}

void startup_target_link() {
  app_state.poll_interval = 200;
  try {
    startup_target().enumerate_ports();
  } catch (...) {
    // A port table that cannot be built leaves the connection step to report it.
  }
  startup_target().connect_target();
  startup_target().show_device_banner();
  refresh_cpu_window();
  refresh_memory_windows_only();  // the stack window, shown by the desktop before the link was up
}

void run_startup_block(startup_forms_service& hooks) {
  // Every form and module reads and writes its settings as it starts: the files are written once, at the end.
  const settings_write_scope settings;
  // Because the settings scope is declared outside the try, it also ends when a CommandException
  // unwinds the block.
  try {
    create_in_order(hooks, startup_forms);
    if (!app_state.exiting) hooks.repaint_main_and_command();
    if (!app_state.exiting) say_waiting_flash_saves();
    if (!app_state.exiting) startup_target_link();
    if (!app_state.exiting) create_in_order(hooks, per_core_forms);
    if (!app_state.exiting) {
      // The start-up macro is looked up by its file part alone and opened only when it exists and
      // RUNNING was not given; it is pushed before startup_load runs.
      const std::string macro = program_file(file_part(app_state.startup_macro_name));
      const bool running = startup_target().started_running();
      if (file_exists(macro) && !running) open_macro_file(macro);
    }
    if (!app_state.exiting) startup_target().startup_load();
    if (!app_state.exiting) {
      hooks.focus_command_field();
      // Focus, the first command run and the poll timer come last, and only when nothing above
      // asked to exit.
      schedule_command_run();
      start_poll_timer();
    }
  } catch (const CommandException&) {
    request_termination();
  }
}

void command_window_destroy() {
  startup_target().end_target_run();  // while its lines still reach the window and the log
  // Output is suppressed only after end_target_run, so the run's last lines are still written.
  output_state.output_suppressed = true;
  write_ini_string(app_state.desktop_file_name, "SETTINGS", "DEFAULT_SOURCE_PATH", app_state.default_directory, true);
  // The log gets the command line before the macro files and command tables are freed.
  if (gui_status.log_open()) log_file_command(command_line());
  if (gui_status.macro_recording()) end_macro_recording();
  close_all_macro_files();
  free_gui_command_table();
  free_target_command_table();
  gui_status.set_macro_playing(false);
  startup_target().shutdown_target_link();
  stop_poll_timer();
  command_window.command_history.clear();
  output_state.output.clear();
  // The single-instance lock closes last, after the target link and the poll timer are down.
  close_instance_mapping();
}

void program_end() {
  debugtext_trace.finish();
  debugint_trace.finish();
}

void reset_app_state() {
  app_state = app_state_record{};
  gui_status.reset();
  console_state.key_waiting = false;
  console_state.terminating = false;
  output_state.output_suppressed = false;
}

void init_app_state(const std::string& program_folder) {
  // reset_app_state runs first so it does not wipe the folder and default directory set next;
  // check_default_directory then sees the program folder.
  reset_app_state();
  reset_console_state();
  app_state.program_folder = program_folder;
  app_state.default_directory = program_folder;
  check_default_directory();
  // A copy killed while it saved its settings left its temporary file: nobody else ever removes it.
  if (!program_folder.empty()) platform::remove_stale_temporaries(program_folder);
}

void install_text_layer_alone() {
  // Each hook object is a function-local static, so it lives until the program ends.
  static no_command_window no_window;
  command_output.install(no_window);
  static log_controls controls;
  log_listener.install(controls);
  static macro_file_recorder macro_file;
  macro_recorder.install(macro_file);
  file_lookup.install(shell_file_lookup());
  static no_application_exit no_exit;
  application_exit.install(no_exit);
}

}  // namespace zdb::shell
