// Log file, snapshot and desktop commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/desktop_file.h"
#include "platform/service.h"

namespace zdb::shell {

void log_file_command(const command_line& line);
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

// The windows whose settings the desktop file keeps, and their own settings.
class desk_service {
 public:
  virtual ~desk_service() = default;
  virtual std::vector<desk_window> windows() = 0;
  // Memory window n's ASCII column; nothing when that window keeps no such flag.
  virtual std::optional<bool> memory_ascii(int n) = 0;
  virtual void set_memory_ascii(int n, bool on) = 0;
  virtual void save_user_variables(int n, const std::string& file) = 0;
  virtual void load_user_variables(int n, const std::string& file) = 0;
  virtual void save_window_colors(const std::string& file) = 0;
  virtual void load_window_colors(const std::string& file) = 0;
  virtual void save_hint_options() = 0;
};
extern platform::service<desk_service> desk;

// No windows whose settings the desktop keeps.
class no_desk final : public desk_service {
 public:
  std::vector<desk_window> windows() override { return {}; }
  std::optional<bool> memory_ascii(int) override { return std::nullopt; }
  void set_memory_ascii(int, bool) override {}
  void save_user_variables(int, const std::string&) override {}
  void load_user_variables(int, const std::string&) override {}
  void save_window_colors(const std::string&) override {}
  void load_window_colors(const std::string&) override {}
  void save_hint_options() override {}
};

}  // namespace zdb::shell
