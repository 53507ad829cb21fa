#include "shell/host_commands.h"

#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/command_services.h"
#include "shell/hr_timer.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/trace_text.h"
#include "platform/screen.h"

namespace zdb::shell {

void no_target_status::print_cpu_registers() { status_writeln(no_target_link_text); }

bool no_window_colors::show_colors_dialog() {
  command_error("Command not available in this build.");
  return false;
}

host_state_record host_state;

namespace {

// The typed line after its first blank, trimmed.
std::string text_after_command_word(const command_line& line) {
  const std::string& raw = line.raw();
  const size_t blank = raw.find(' ');
  return blank == std::string::npos ? std::string() : trim_blanks(raw.substr(blank + 1));
}

void videomode_command() {
  const platform::ScreenMetrics s = platform::screen_metrics();
  status_writeln("Screen Size = " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 "      Font PixelsPerInch = " + std::to_string(s.pixels_per_inch));
}

void bell_command(const command_line& line) {
  if (line.count() < 2) {
    beep();
    return;
  }
  const param_number times = line.number(2);
  if (!times.ok) {
    show_message(1);
    return;
  }
  for (int32_t i = 0; i < int32_t(times.value); ++i) {
    beep();
    if (key_pressed()) {
      show_message(55);
      return;
    }
  }
}

void help_command() {
  if (gui_status.macro_playing()) {
    show_message(50);
    return;
  }
  if (host_state.help_file_name.empty()) {
    command_error("Help file not found.");
    return;
  }
  // No help viewer exists on this platform.
  command_error("Error loading help file.");
}

void delay_command(const command_line& line) {
  if (line.count() > 2) {
    command_error("Error: Too many parameters.");
    return;
  }
  const param_number ms = line.number(2, 10);
  if (!ms.ok) {
    show_message(1);
    return;
  }
  const int64_t limit_us = static_cast<int64_t>(int32_t(ms.value)) * 1000;
  status_write("Delaying for " + std::to_string(int32_t(ms.value)) + "mS ... ");
  const uint64_t start = read_us_clock();
  bool aborted = false;
  while (true) {
    busy_wait_ms(1);
    if (key_pressed()) {
      aborted = true;
      break;
    }
    if (static_cast<int64_t>(read_us_clock() - start) > limit_us) break;
  }
  status_writeln(aborted ? "Aborted." : "Done.");
}

void show_commands_command() {
  auto row = [](const std::string& keyword, int32_t code) {
    status_writeln(pad_right(trim_blanks(keyword), 20) + std::to_string(code));
  };
  status_writeln("General Commands:");
  status_writeln("------------------------");
  for (int32_t n = 1; n <= command_table_state.gui.row_count; ++n) row(gui_command_keyword(n), gui_command_code(n));
  status_writeln("");
  status_writeln("Specific Commands:");
  for (int32_t n = 1; n <= command_table_state.target.row_count; ++n)
    row(target_command_keyword(n), target_command_code(n));
}

void reg_command() {
  if (target_status().target_running()) {
    show_message(46);
    return;
  }
  target_status().print_cpu_registers();
}

void colors_command() {
  if (window_colors().show_colors_dialog())
    status_writeln("Colors have changed. Use the SAVEDESK command to save change.");
}

void sourcepath_command(const command_line& line) {
  app_state.source_path = line.count() > 1 ? text_after_command_word(line) : std::string();
  refresh_code_windows();
}

void beta_command() { main_window_ui().show_beta_buttons(); }

void debug1_command() {
  debug_info().set_load_trace(true);
  beta_command();
}

void debugint_command() {
  debug1_command();
  debugint_trace.trace_file_open(program_file("ieee695.dat"));
}

void showpopup_command(const command_line& line) {
  show_message_dialog("QVN Information Popup", text_after_command_word(line), 1, "OK");
}

void quit_command() { main_window_ui().close_main_window(); }

}  // namespace

bool handle_host_command(const command_line& line, command_pass pass) {
  switch (line.code()) {
    case command_code::macrostop: return owns(pass, [&] { stop_macros(); });
    case command_code::videomode: return owns(pass, [&] { videomode_command(); });
    case command_code::script: return owns(pass, [&] { script_command(line); });
    case command_code::bell: return owns(pass, [&] { bell_command(line); });
    case command_code::quit: return owns(pass, [&] { quit_command(); });
    case command_code::help: return owns(pass, [&] { help_command(); });
    case command_code::test: return owns(pass, [&] { status_writeln("Source Path = " + app_state.default_directory); });
    case command_code::logfile:
    case command_code::lfr: return owns(pass, [&] { log_file_command(line); });
    case command_code::macrostart: return owns(pass, [&] { start_macro_recording(line); });
    case command_code::macroend: return owns(pass, [&] { end_macro_recording(); });
    case command_code::loaddesk: return owns(pass, [&] { load_desktop(); });
    case command_code::sysinfo: return owns(pass, [&] { command_error("Function not available in 32-bit version."); });
    case command_code::reg: return owns(pass, [&] { reg_command(); });
    case command_code::savedesk: return owns(pass, [&] { save_desktop(); });
    case command_code::snapshot: return owns(pass, [&] { snapshot_command(); });
    case command_code::colors: return owns(pass, [&] { colors_command(); });
    case command_code::sourcepath: return owns(pass, [&] { sourcepath_command(line); });
    case command_code::beta: return owns(pass, [&] { beta_command(); });
    case command_code::debug1: return owns(pass, [&] { debug1_command(); });
    case command_code::debugint: return owns(pass, [&] { debugint_command(); });
    case command_code::delay: return owns(pass, [&] { delay_command(line); });
    case command_code::showpopup: return owns(pass, [&] { showpopup_command(line); });
    case command_code::showcommands: return owns(pass, [&] { show_commands_command(); });
    // Rows acted on nowhere: REM and its kin, the RTVAR forms of window 1, and R and VERSION, which are
    // target commands (the host row is never reached).
    case command_code::liston:
    case command_code::listoff:
    case command_code::rem:
    case command_code::host_r:
    case command_code::host_version:
    case command_code::rtvar_b:
    case command_code::rtvar_w:
    case command_code::rtvar_l:
    case command_code::rtvar_s:
    case command_code::rtcapture:
    case command_code::rtvar: return true;
    default: return false;
  }
}

void set_help_file_name(std::string name) { host_state.help_file_name = std::move(name); }

void reset_host_commands() {
  host_state = host_state_record{};
}

}  // namespace zdb::shell
