#include "shell/host_commands.h"

#include <map>

#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/command_services.h"
#include "shell/hr_timer.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "platform/service.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "shell/trace_text.h"
#include "platform/screen.h"

namespace zdb::shell {

host_state_record host_state;

namespace {

// The typed line after its first blank, trimmed.
std::string text_after_command_word() {
  const std::string& raw = parsed_command.raw_line;
  const size_t blank = raw.find(' ');
  return blank == std::string::npos ? std::string() : trim_blanks(raw.substr(blank + 1));
}

void videomode_command() {
  const platform::ScreenMetrics s = platform::screen_metrics();
  status_writeln("Screen Size = " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 "      Font PixelsPerInch = " + std::to_string(s.pixels_per_inch));
}

void bell_command() {
  if (parsed_command.count < 2) {
    beep();
    return;
  }
  if (number_state.param.failed) {
    show_message(1);
    return;
  }
  for (int32_t i = 0; i < number_state.param.value; ++i) {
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
    status_writeln("Help file not found.");
    return;
  }
  // No help viewer exists on this platform.
  status_writeln("Error loading help file.");
}

void delay_command() {
  if (parsed_command.count > 2) {
    command_error("Error: Too many parameters.");
    return;
  }
  struct radix_guard {
    uint8_t saved = number_state.default_radix;
    ~radix_guard() { number_state.default_radix = saved; }
  } guard;
  number_state.default_radix = 10;
  param_to_number(2);
  if (number_state.param.failed) {
    show_message(1);
    return;
  }
  const int64_t limit_us = static_cast<int64_t>(number_state.param.value) * 1000;
  status_write("Delaying for " + std::to_string(number_state.param.value) + "mS ... ");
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

void sourcepath_command() {
  app_state.source_path = parsed_command.count > 1 ? text_after_command_word() : std::string();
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

void showpopup_command() { show_message_dialog("QVN Information Popup", text_after_command_word(), 1, "OK"); }

void quit_command() { main_window_ui().close_main_window(); }

const std::map<int32_t, void (*)()>& builtin_handlers() {
  static const std::map<int32_t, void (*)()> table = {
      {1182, stop_macros},
      {1183, videomode_command},
      {1184, script_command},
      {1185, [] {}},
      {1186, [] {}},
      {1190, [] {}},
      {1191, bell_command},
      {1192, quit_command},
      {1193, help_command},
      {1209, [] { status_writeln("Source Path = " + app_state.default_directory); }},
      {1214, log_file_command},
      {1215, start_macro_recording},
      {1216, end_macro_recording},
      {1220, load_desktop},
      {1224, [] { status_writeln("Function not available in 32-bit version."); }},
      {1225, [] {}},  // R and VERSION are target commands; the host row is never acted on
      {1229, [] {}},
      {1228, reg_command},
      {1230, log_file_command},
      {1231, save_desktop},
      {1235, [] {}},
      {1236, [] {}},
      {1237, [] {}},
      {1238, [] {}},
      {1239, snapshot_command},
      {1240, colors_command},
      {1241, sourcepath_command},
      {1242, [] {}},
      {1244, [] {}},
      {1246, beta_command},
      {1247, debug1_command},
      {1248, debugint_command},
      {1250, delay_command},
      {1252, showpopup_command},
      {1254, show_commands_command},
  };
  return table;
}

// The built-ins are entered like any handler, each named for its command word, so that a second
// handler for one of their codes is refused as for any other.
void enter_builtin_handlers(command_registry& registry) {
  const auto& builtins = builtin_handlers();
  for (const auto& row : first_command_words(gui_command_table_data))
    if (const auto b = builtins.find(row.code); b != builtins.end())
      add_named_handler(registry, "host", row.code, named_handler{handler_name_for(row.word), b->second});
}

command_registry& registered() {
  static command_registry handlers = [] {  // part of the dispatcher's state
    command_registry r;
    enter_builtin_handlers(r);
    return r;
  }();
  return handlers;
}

}  // namespace

void register_gui_command(int32_t code, std::string name, command_handler handler) {
  add_named_handler(registered(), "host", code, named_handler{std::move(name), std::move(handler)});
}

std::string gui_command_name(int32_t code) {
  return handler_name(registered(), code);
}

void register_host_placeholders(std::string_view table) {
  for (const auto& row : first_command_words(table)) {
    if (registered().count(row.code)) continue;
    registered()[row.code] = {handler_name_for(row.word),
                              [] { status_writeln("Command not available in this build."); }, true};
  }
}

std::vector<int32_t> host_codes_without_handler(std::string_view table) {
  std::vector<int32_t> out;
  for (const auto& row : first_command_words(table))
    if (!registered().count(row.code)) out.push_back(row.code);
  return out;
}

void clear_registered_gui_commands() {
  registered().clear();
  enter_builtin_handlers(registered());
}

void set_help_file_name(std::string name) { host_state.help_file_name = std::move(name); }

void reset_host_commands() {
  host_state = host_state_record{};
}

void dispatch_gui_command() {
  const int32_t code = parsed_command.code;
  if (code == 1192 && target_status().reset_script_running()) {
    status_writeln("Command (" + trim_blanks(upcase_str(param_text(1))) + ") not supported in reset scriptfile");
    return;
  }
  if (auto r = registered().find(code); r != registered().end() && r->second.handler) {
    const command_handler handler = r->second.handler;  // a handler may register others while it runs
    handler();
    return;
  }
  throw platform::service_missing("the handler of host command code " + std::to_string(code));
}

}  // namespace zdb::shell
