// The refresh seam as a test sees it: every refresh, snapshot and redraw call written down by its
// method's name, in order; which windows exist is the test's to say.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/command_services.h"

namespace zdb::test {

class recording_windows final : public shell::window_refresh_service {
 public:
  std::vector<std::string> calls;
  int code_windows = 0;
  bool memory_windows = false, variables_visible = false, cpu_window = false, redraw = false;
  std::function<void(const std::string&)> on_call;  // runs after each call is written down

  int count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }

  void clear_code_window_selection() override { note("clear_code_window_selection"); }
  int code_window_count() override { return code_windows; }
  bool code_window_held(int) override { return false; }
  void refresh_code_window(int) override { note("refresh_code_window"); }
  bool memory_windows_exist() override { return memory_windows; }
  void refresh_memory_windows() override { note("refresh_memory_windows"); }
  void refresh_variables_windows() override { note("refresh_variables_windows"); }
  bool any_variables_window_visible() override { return variables_visible; }
  bool cpu_window_exists() override { return cpu_window; }
  void refresh_cpu_window() override { note("refresh_cpu_window"); }
  void refresh_cpu_window_pc() override { note("refresh_cpu_window_pc"); }
  void refresh_cpu_window_on_core_change() override { note("refresh_cpu_window_on_core_change"); }
  void refresh_stack_window() override { note("refresh_stack_window"); }
  void update_variables_windows_lists() override { note("update_variables_windows_lists"); }
  void snapshot_cpu_window() override { note("snapshot_cpu_window"); }
  void snapshot_breakpoint_window() override { note("snapshot_breakpoint_window"); }
  void snapshot_stack_window() override { note("snapshot_stack_window"); }
  void snapshot_code_windows() override { note("snapshot_code_windows"); }
  void snapshot_memory_windows() override { note("snapshot_memory_windows"); }
  void snapshot_variables_windows() override { note("snapshot_variables_windows"); }
  void set_window_redraw() override { redraw = true; }
  bool window_redraw() override { return redraw; }
  void set_window_redraw_to(bool on) override { redraw = on; }

 private:
  void note(const std::string& name) {
    calls.push_back(name);
    if (on_call) on_call(name);
  }
};

}  // namespace zdb::test
