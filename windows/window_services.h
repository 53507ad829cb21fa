// The windows of this layer behind the shell's refresh and desktop seams: each forwards to the
// service it wraps (the forms' own) for every window it does not own itself.
#pragma once

#include "shell/command_services.h"
#include "shell/log_commands.h"

namespace zdb::windows {

class windows_refresh : public shell::window_refresh_service {
 public:
  explicit windows_refresh(shell::window_refresh_service& base) : base_(base) {}
  void clear_code_window_selection() override { base_.clear_code_window_selection(); }
  int code_window_count() override { return base_.code_window_count(); }
  bool code_window_held(int n) override { return base_.code_window_held(n); }
  void refresh_code_window(int n) override { base_.refresh_code_window(n); }
  bool memory_windows_exist() override { return base_.memory_windows_exist(); }
  void refresh_memory_windows() override { base_.refresh_memory_windows(); }
  void refresh_variables_windows() override;
  bool any_variables_window_visible() override;
  bool cpu_window_exists() override { return base_.cpu_window_exists(); }
  void refresh_cpu_window() override { base_.refresh_cpu_window(); }
  void snapshot_cpu_window() override { base_.snapshot_cpu_window(); }
  void snapshot_breakpoint_window() override { base_.snapshot_breakpoint_window(); }
  void snapshot_stack_window() override { base_.snapshot_stack_window(); }
  void snapshot_code_windows() override { base_.snapshot_code_windows(); }
  void snapshot_memory_windows() override { base_.snapshot_memory_windows(); }
  void snapshot_variables_windows() override;
  void set_window_redraw() override { base_.set_window_redraw(); }
  bool window_redraw() override { return base_.window_redraw(); }
  void set_window_redraw_to(bool on) override { base_.set_window_redraw_to(on); }

 private:
  shell::window_refresh_service& base_;
};

class windows_desk : public shell::desk_service {
 public:
  explicit windows_desk(shell::desk_service& base) : base_(base) {}
  std::vector<shell::desk_window> windows() override { return base_.windows(); }
  std::optional<bool> memory_ascii(int n) override { return base_.memory_ascii(n); }
  void set_memory_ascii(int n, bool on) override { base_.set_memory_ascii(n, on); }
  void save_user_variables(int n, const std::string& file) override;
  void load_user_variables(int n, const std::string& file) override;
  void save_window_colors(const std::string& file) override { base_.save_window_colors(file); }
  void load_window_colors(const std::string& file) override { base_.load_window_colors(file); }
  void save_hint_options() override { base_.save_hint_options(); }

 private:
  shell::desk_service& base_;
};

}  // namespace zdb::windows
