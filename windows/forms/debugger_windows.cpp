#include "windows/forms/debugger_windows.h"

#include <algorithm>

#include <QWidget>

#include "shell/forms/form_registry.h"
#include "windows/breakpoint_window.h"
#include "windows/code_window.h"
#include "windows/variables_window.h"
#include "windows/cpu_window.h"
#include "windows/memory_window.h"
#include "shell/forms/shell_hooks.h"
#include "shell/target_commands.h"
#include "shell/window_commands.h"

namespace zdb::forms {

namespace {

class debugger_window_refresh final : public shell::window_refresh_service {
 public:
  // The code windows.
  int code_window_count() override { return std::min(2, form_registry().count("TDIS_CODE1")); }
  void clear_code_window_selection() override { windows::clear_code_window_selection(); }
  bool code_window_held(int n) override { return windows::code_window_held(n); }
  void refresh_code_window(int n) override {
    if (auto* w = windows::code_window(n)) windows::refresh_code_window(*w);
  }
  void snapshot_code_windows() override { windows::snapshot_code_windows(); }
  void set_window_redraw() override { windows::code_windows_state.window_redraw = true; }
  bool window_redraw() override { return windows::code_windows_state.window_redraw; }
  void set_window_redraw_to(bool on) override { windows::code_windows_state.window_redraw = on; }
  // The variables windows.
  void refresh_variables_windows() override { windows::refresh_variables_windows(); }
  bool any_variables_window_visible() override { return windows::any_variables_window_visible(); }
  void update_variables_windows_lists() override { windows::update_variables_windows_lists(); }
  void snapshot_variables_windows() override { windows::snapshot_variables_windows(); }
  // The CPU window.
  bool cpu_window_exists() override { return windows::cpu_window.exists; }
  void refresh_cpu_window() override { windows::refresh_cpu_window(); }
  void refresh_cpu_window_pc() override { windows::refresh_cpu_window_pc(); }
  void refresh_cpu_window_on_core_change() override { windows::refresh_cpu_window_on_core_change(); }
  void snapshot_cpu_window() override { windows::snapshot_cpu_window(); }
  // The memory and stack windows.
  bool memory_windows_exist() override { return windows::memory_windows_state.count > 0; }
  void refresh_memory_windows() override { windows::refresh_memory_windows(); }
  void snapshot_memory_windows() override { windows::snapshot_memory_windows(); }
  void refresh_stack_window() override { windows::refresh_stack_window(); }
  void snapshot_stack_window() override { windows::snapshot_stack_window(); }
  // The breakpoint window, while it exists.
  void snapshot_breakpoint_window() override {
    if (form_registry().find("TBreakWin1")) windows::snapshot_breakpoint_window();
  }
};

// The desktop's windows as the shell's forms list them; the memory windows keep their ASCII column.
class debugger_desk_service final : public shell::desk_service {
 public:
  std::vector<shell::desk_window> windows() override { return base().windows(); }
  std::optional<bool> memory_ascii(int n) override {
    if (auto* w = windows::memory_window(n)) return w->show_ascii;
    return std::nullopt;
  }
  void set_memory_ascii(int n, bool on) override {
    if (auto* w = windows::memory_window(n); w && w->show_ascii != on) windows::show_memory_ascii(*w, on, false);
  }
  void save_user_variables(int n, const std::string& f) override { base().save_user_variables(n, f); }
  void load_user_variables(int n, const std::string& f) override { base().load_user_variables(n, f); }
  void save_window_colors(const std::string& f) override { base().save_window_colors(f); }
  void load_window_colors(const std::string& f) override { base().load_window_colors(f); }
  void save_hint_options() override { base().save_hint_options(); }

 private:
  static shell::desk_service& base() { return form_desk_service(); }
};

QWidget* form(const char* name, int n) { return form_registry().find(name, n); }

// MD, MD1, MD2, MM and the memory edit dialog.
class memory_window_commands_link final : public shell::memory_window_commands_service {
 public:
  bool memory_window_visible(int n) override {
    QWidget* w = form("TMemWin", n);
    return w && w->isVisible();
  }
  void show_memory_window(int n) override {
    if (QWidget* w = form("TMemWin", n)) w->show();
  }
  void set_memory_window_address(int n, uint32_t address) override { windows::set_memory_window_address(n, address); }
  uint8_t memory_window_core(int n) override { return windows::memory_window_core(n); }
  void open_memory_modify(int size, uint32_t address) override { windows::open_memory_modify(size, address); }
};

// SHOWCODE and SHOWPC.
class code_window_commands_link final : public shell::code_window_commands_service {
 public:
  bool code_window_exists(int n) override { return windows::code_window(n) != nullptr; }
  bool code_window_visible(int n) override {
    QWidget* w = form("TDIS_CODE1", n);
    return w && w->isVisible();
  }
  void show_code_window(int n) override {
    if (QWidget* w = form("TDIS_CODE1", n)) w->show();
  }
  void show_code_at_address(int n, uint32_t address) override {
    if (auto* w = windows::code_window(n)) windows::show_code_at_address(*w, address);
  }
  void show_code_at_pc(int n) override {
    if (auto* w = windows::code_window(n)) windows::show_code_at_pc(*w);
  }
};

}  // namespace

void install_window_commands() {
  static memory_window_commands_link memory_windows;
  static code_window_commands_link code_windows;
  shell::memory_window_commands.install(memory_windows);
  shell::code_window_commands.install(code_windows);
}

shell::desk_service& debugger_desk() {
  static debugger_desk_service one;
  return one;
}

shell::window_refresh_service& debugger_windows() {
  static debugger_window_refresh one;  // the windows keep their own state
  return one;
}

}  // namespace zdb::forms
