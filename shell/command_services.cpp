#include "shell/command_services.h"

#include "shell/command_exception.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/macros.h"
#include "shell/messages.h"

namespace zdb::shell {

platform::service<core_prefix_service> core_prefix("shell::core_prefix", "the core prefix service");
platform::service<read_cache_service> read_cache("shell::read_cache", "the read cache service");
platform::service<window_refresh_service> window_refresh("shell::window_refresh", "the window refresh service");
platform::service<target_poll_service> target_poll("shell::target_poll", "the target poll service");
platform::service<help_service> help_viewer("shell::help_viewer", "the help viewer");
platform::service<window_colors_service> window_colors("shell::window_colors", "the window colours service");
platform::service<message_loop_service> message_loop("shell::message_loop", "the message loop");
platform::service<main_window_ui_service> main_window_ui("shell::main_window_ui", "the main window");
platform::service<target_status_service> target_status("shell::target_status", "the target status service");
platform::service<debug_info_service> debug_info("shell::debug_info", "the debug information service");

void no_help_viewer::open_help_topic() { throw std::runtime_error("no help file"); }

void no_target_status::print_cpu_registers() { status_writeln(no_target_link_text); }

bool no_window_colors::show_colors_dialog() {
  command_error("Command not available in this build.");
  return false;
}

void install_text_layer_alone() {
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
