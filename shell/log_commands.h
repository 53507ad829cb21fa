// Log file, snapshot and desktop commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/desktop_file.h"

namespace zdb::shell {

void log_file_command();
void snapshot_command();
void save_desktop();
void load_desktop();

// One window whose placement the desktop keeps, in the order SAVEDESK writes them. An entry with
// an empty section marks where the breakpoint and stack windows go (save_extra_placements).
struct desk_window {
  std::string section;
  std::function<window_placement_record()> get;
  std::function<void(const window_placement_record&)> apply;  // state, left, width, top, height, visible
  int memory_window = 0;     // n of "SHOWASCII" + n, 0 for other windows
  int variables_window = 0;  // n of its watched variables, 0 for other windows
};

struct desk_services_record {
  std::function<std::vector<desk_window>()> windows;
  std::function<bool(int)> memory_ascii;
  std::function<void(int, bool)> set_memory_ascii;
  std::function<void(int, const std::string&)> save_user_variables;
  std::function<void(int, const std::string&)> load_user_variables;
  std::function<void(const std::string&)> save_window_colors;
  std::function<void(const std::string&)> load_window_colors;
  std::function<void()> save_hint_options;
  // Snapshot writers of the windows, in SNAPSHOT's order.
  std::function<void()> snapshot_cpu_window;
  std::function<void()> snapshot_code_windows;
  std::function<void()> snapshot_memory_windows;
  std::function<void()> snapshot_variables_windows;
};
extern desk_services_record desk_services;

}  // namespace zdb::shell
