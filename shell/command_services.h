// What command execution needs of other subsystems, one small interface per concern. The program's
// wiring installs each; a build without the subsystem installs the do-nothing implementation below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace zdb::shell {

// The "Z1"/"Z0" prefix that runs one command line on the other core.
class core_prefix_service {
 public:
  virtual ~core_prefix_service() = default;
  virtual int apply_core_prefix(std::string& command) = 0;  // strips the prefix, returns the core to restore
  virtual void restore_core(int previous) = 0;
};

// The target memory read cache.
class read_cache_service {
 public:
  virtual ~read_cache_service() = default;
  virtual void invalidate_read_cache() = 0;
  virtual bool read_cache_enabled() = 0;
  virtual void set_read_cache_enabled(bool on) = 0;
};

// The windows of other subsystems that the refresh routines update. The one way down to the windows for
// a refresh: every layer calls the refresh routines of shell/command_window.h, which ask this seam.
class window_refresh_service {
 public:
  virtual ~window_refresh_service() = default;
  virtual void clear_code_window_selection() = 0;
  virtual int code_window_count() = 0;
  virtual bool code_window_held(int n) = 0;
  virtual void refresh_code_window(int n) = 0;
  virtual bool memory_windows_exist() = 0;
  virtual void refresh_memory_windows() = 0;
  virtual void refresh_variables_windows() = 0;
  virtual bool any_variables_window_visible() = 0;
  virtual bool cpu_window_exists() = 0;
  virtual void refresh_cpu_window() = 0;
  virtual void refresh_cpu_window_pc() = 0;               // the PC line only
  virtual void refresh_cpu_window_on_core_change() = 0;  // a core started or stopped
  virtual void refresh_stack_window() = 0;
  // What the variables windows' listing controls offer follows what is loaded.
  virtual void update_variables_windows_lists() = 0;
  // Snapshot writers of the windows, in SNAPSHOT's order: CPU, breakpoints, stack, code, memory, variables.
  virtual void snapshot_cpu_window() = 0;
  virtual void snapshot_breakpoint_window() = 0;
  virtual void snapshot_stack_window() = 0;
  virtual void snapshot_code_windows() = 0;
  virtual void snapshot_memory_windows() = 0;
  virtual void snapshot_variables_windows() = 0;
  // The redraw flag that makes the code windows rebuild their lines.
  virtual void set_window_redraw() = 0;
  virtual bool window_redraw() = 0;
  virtual void set_window_redraw_to(bool on) = 0;
};

// Target status for the poll timer.
class target_poll_service {
 public:
  virtual ~target_poll_service() = default;
  virtual bool continually_poll_device_status() = 0;
  virtual void check_async_reset() = 0;
  virtual bool reset_seen() = 0;
  virtual void set_reset_seen(bool seen) = 0;
  virtual bool poll_core_stopped() = 0;
  virtual void show_reset_cause() = 0;
  virtual void halt_core() = 0;
  virtual void set_target_running(bool running) = 0;
};

class help_service {
 public:
  virtual ~help_service() = default;
  virtual void open_help_topic() = 0;  // throws when no help exists
};

// The colour dialog and its list of window items.
class window_colors_service {
 public:
  using set_color = std::function<void(int item, uint32_t foreground, uint32_t background)>;
  virtual ~window_colors_service() = default;
  virtual void register_window_color(set_color set, const std::string& name, uint32_t foreground,
                                     uint32_t background, int item, int kind) = 0;
  virtual bool show_colors_dialog() = 0;  // true when colours changed
  virtual void save_window_colors(const std::string& file) = 0;  // SAVEDESK
  virtual void load_window_colors(const std::string& file) = 0;  // LOADDESK
};

// The program's message loop.
class message_loop_service {
 public:
  virtual ~message_loop_service() = default;
  virtual void request_terminate() = 0;  // asks the loop to end
};

// The main window, while it exists.
class main_window_ui_service {
 public:
  virtual ~main_window_ui_service() = default;
  virtual void set_control_enabled(std::string_view name, bool enabled) = 0;  // a control by name
  virtual void close_main_window() = 0;
  virtual void show_beta_buttons() = 0;
};

// What host commands ask of the target side.
class target_status_service {
 public:
  virtual ~target_status_service() = default;
  virtual bool reset_script_running() = 0;
  virtual bool target_running() = 0;
  virtual void print_cpu_registers() = 0;
};

// The debug information's source map, map file and load trace.
class debug_info_service {
 public:
  virtual ~debug_info_service() = default;
  virtual void clear_source_map() = 0;
  virtual void free_map_file() = 0;
  virtual void set_load_trace(bool on) = 0;  // DEBUG1, DEBUGINT
};

extern platform::service<core_prefix_service> core_prefix;
extern platform::service<read_cache_service> read_cache;
extern platform::service<window_refresh_service> window_refresh;
extern platform::service<target_poll_service> target_poll;
extern platform::service<help_service> help_viewer;
extern platform::service<window_colors_service> window_colors;
extern platform::service<message_loop_service> message_loop;
extern platform::service<main_window_ui_service> main_window_ui;
extern platform::service<target_status_service> target_status;
extern platform::service<debug_info_service> debug_info;

// Builds without the subsystem behind a service install these (those whose commands answer for them
// are shell/host_commands.h's).
class no_core_prefix final : public core_prefix_service {
 public:
  int apply_core_prefix(std::string&) override { return 0; }
  void restore_core(int) override {}
};

class no_read_cache final : public read_cache_service {
 public:
  void invalidate_read_cache() override {}
  bool read_cache_enabled() override { return false; }
  void set_read_cache_enabled(bool) override {}
};

class no_windows final : public window_refresh_service {
 public:
  void clear_code_window_selection() override {}
  int code_window_count() override { return 0; }
  bool code_window_held(int) override { return false; }
  void refresh_code_window(int) override {}
  bool memory_windows_exist() override { return false; }
  void refresh_memory_windows() override {}
  void refresh_variables_windows() override {}
  bool any_variables_window_visible() override { return false; }
  bool cpu_window_exists() override { return false; }
  void refresh_cpu_window() override {}
  void refresh_cpu_window_pc() override {}
  void refresh_cpu_window_on_core_change() override {}
  void refresh_stack_window() override {}
  void update_variables_windows_lists() override {}
  void snapshot_cpu_window() override {}
  void snapshot_breakpoint_window() override {}
  void snapshot_stack_window() override {}
  void snapshot_code_windows() override {}
  void snapshot_memory_windows() override {}
  void snapshot_variables_windows() override {}
  void set_window_redraw() override {}
  bool window_redraw() override { return false; }
  void set_window_redraw_to(bool) override {}
};

class no_target_poll final : public target_poll_service {
 public:
  bool continually_poll_device_status() override { return false; }
  void check_async_reset() override {}
  bool reset_seen() override { return false; }
  void set_reset_seen(bool) override {}
  bool poll_core_stopped() override { return false; }
  void show_reset_cause() override {}
  void halt_core() override {}
  void set_target_running(bool) override {}
};

// No help file ships: opening a topic fails, and the command window says so.
class no_help_viewer final : public help_service {
 public:
  void open_help_topic() override;
};

// Before the main window exists, and in a program without one.
class no_main_window final : public main_window_ui_service {
 public:
  void set_control_enabled(std::string_view, bool) override {}
  void close_main_window() override {}
  void show_beta_buttons() override {}
};

class no_debug_info final : public debug_info_service {
 public:
  void clear_source_map() override {}
  void free_map_file() override {}
  void set_load_trace(bool) override {}
};

}  // namespace zdb::shell
