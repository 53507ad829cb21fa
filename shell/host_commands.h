// The host command dispatcher: commands about the debugger itself (codes 1180 and up).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zdb::shell {

void dispatch_gui_command();

// Handlers that belong to other subsystems register here; a registered handler replaces the
// built-in one of its code.
void register_gui_command(int32_t code, std::function<void()> handler);
void clear_registered_gui_commands();

struct host_services_record {
  std::function<bool()> reset_script_running;
  std::function<void()> close_main_window;
  std::function<void(int& width, int& height, int& dpi)> screen_info;
  std::function<bool()> show_colors_dialog;  // true when colours changed
  std::function<bool()> target_running;
  std::function<void()> print_cpu_registers;
  std::function<void()> show_beta_buttons;
  std::function<void(bool)> set_load_trace;
};
extern host_services_record host_services;

struct host_state_record {
  std::string help_file_name;  // set at start-up; no help viewer exists here
};
extern host_state_record host_state;
void reset_host_commands();

}  // namespace zdb::shell
