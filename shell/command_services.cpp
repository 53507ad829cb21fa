/*
 * Defines one global slot per command service, each with a key and a readable description, and the
 * help fallback that fails when used.
 */
#include "shell/command_services.h"

#include <stdexcept>

namespace zdb::shell {

// The program's wiring fills each slot; callers reach the installed implementation by calling the
// slot, as call_exit_application does with application_exit.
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

// Throwing rather than doing nothing lets the caller report that no help file exists.
void no_help_viewer::open_help_topic() { throw std::runtime_error("no help file"); }

}  // namespace zdb::shell
