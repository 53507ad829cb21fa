// The shell's own host commands: those about the debugger itself that need nothing above the shell.
#pragma once

#include <cstdint>
#include <string>

#include "shell/command_tables.h"
#include "shell/command_line.h"
#include "shell/command_services.h"

namespace zdb::shell {

// The shell's own host commands (SCRIPT, LOGFILE, MACRO, DELAY, SAVEDESK, ...): runs the line's handler
// when the shell owns its code, and says whether it does.
bool handle_host_command(const command_line& line, command_pass pass);

struct host_state_record {
  std::string help_file_name;  // set at start-up; no help viewer exists here
};
extern host_state_record host_state;
void reset_host_commands();
void set_help_file_name(std::string name);

// No target side: nothing runs, and REG says that no target link exists.
class no_target_status final : public target_status_service {
 public:
  bool reset_script_running() override { return false; }
  bool target_running() override { return false; }
  void print_cpu_registers() override;
};

// A program without colour items: COLORS says so, and saved colours stay in the desktop as they are.
class no_window_colors final : public window_colors_service {
 public:
  void register_window_color(set_color, const std::string&, uint32_t, uint32_t, int, int) override {}
  bool show_colors_dialog() override;
  void save_window_colors(const std::string&) override {}
  void load_window_colors(const std::string&) override {}
};

}  // namespace zdb::shell
