// Fakes of the shell's services that a test drives with lambdas; an unset one, and every method a
// fake offers no lambda for, goes to the product's do-nothing part it holds as `none`.
// install_test_wiring installs fresh ones before every test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "ppc/device_ident.h"
#include "debuginfo/debug_context.h"
#include "readers/elf_reader.h"

namespace zdb::test {

template <typename R, typename... A>
R call_or(const std::function<R(A...)>& f, R otherwise, A... a) {
  return f ? f(a...) : otherwise;
}

struct fake_message_loop final : shell::message_loop_service {
  std::function<void()> on_request_terminate;
  void request_terminate() override {
    if (on_request_terminate) on_request_terminate();
  }
};

struct fake_main_window_ui final : shell::main_window_ui_service {
  std::function<void(std::string_view, bool)> on_set_control_enabled;
  std::function<void()> on_close_main_window;
  std::function<void()> on_show_beta_buttons;
  void set_control_enabled(std::string_view n, bool e) override {
    if (on_set_control_enabled) on_set_control_enabled(n, e);
  }
  void close_main_window() override {
    if (on_close_main_window) on_close_main_window();
  }
  void show_beta_buttons() override {
    if (on_show_beta_buttons) on_show_beta_buttons();
  }
};

struct fake_target_status final : shell::target_status_service {
  shell::no_target_status none;
  std::function<bool()> on_reset_script_running;
  std::function<bool()> on_target_running;
  bool reset_script_running() override { return call_or(on_reset_script_running, none.reset_script_running()); }
  bool target_running() override { return call_or(on_target_running, none.target_running()); }
  void print_cpu_registers() override { none.print_cpu_registers(); }
};

struct fake_debug_info final : shell::debug_info_service {
  shell::no_debug_info none;
  std::function<void(bool)> on_set_load_trace;
  void clear_source_map() override { none.clear_source_map(); }
  void free_map_file() override { none.free_map_file(); }
  void set_load_trace(bool on) override { on_set_load_trace ? on_set_load_trace(on) : none.set_load_trace(on); }
};

struct fake_key_delivery final : shell::key_delivery_service {
  shell::no_key_delivery none;
  std::function<bool()> on_start;
  std::function<void(const shell::key_event&)> on_deliver;
  bool start() override { return call_or(on_start, none.start()); }
  void deliver(const shell::key_event& e) override { on_deliver ? on_deliver(e) : none.deliver(e); }
  uint32_t tick_count() override { return none.tick_count(); }
};

struct fake_main_window_actions final : shell::main_window_actions_service {
  shell::no_main_window_actions none;
  std::function<bool()> on_dual_core_device;
  std::function<std::string()> on_last_loaded_file;
  bool dual_core_device() override { return call_or(on_dual_core_device, none.dual_core_device()); }
  std::string last_loaded_file() override { return call_or(on_last_loaded_file, none.last_loaded_file()); }
  void post_maximize_ide() override { none.post_maximize_ide(); }
  void show_script_options() override { none.show_script_options(); }
};

struct fake_startup_target final : shell::startup_service {
  shell::no_startup_target none;
  std::function<bool()> on_started_running;
  std::function<void()> on_shutdown_target_link;
  void enumerate_ports() override { none.enumerate_ports(); }
  void connect_target() override { none.connect_target(); }
  void show_device_banner() override { none.show_device_banner(); }
  void startup_load() override { none.startup_load(); }
  void shutdown_target_link() override { on_shutdown_target_link ? on_shutdown_target_link() : none.shutdown_target_link(); }
  void end_target_run() override { none.end_target_run(); }
  bool started_running() override { return call_or(on_started_running, none.started_running()); }
};

struct fake_desk final : shell::desk_service {
  shell::no_desk none;
  std::function<std::vector<shell::desk_window>()> on_windows;
  std::function<bool(int)> on_memory_ascii;
  std::function<void(int, bool)> on_set_memory_ascii;
  std::vector<shell::desk_window> windows() override { return call_or(on_windows, none.windows()); }
  std::optional<bool> memory_ascii(int n) override {
    return on_memory_ascii ? std::optional<bool>(on_memory_ascii(n)) : none.memory_ascii(n);
  }
  void set_memory_ascii(int n, bool on) override {
    on_set_memory_ascii ? on_set_memory_ascii(n, on) : none.set_memory_ascii(n, on);
  }
  void save_user_variables(int n, const std::string& file) override { none.save_user_variables(n, file); }
  void load_user_variables(int n, const std::string& file) override { none.load_user_variables(n, file); }
  void save_window_colors(const std::string& file) override { none.save_window_colors(file); }
  void load_window_colors(const std::string& file) override { none.load_window_colors(file); }
  void save_hint_options() override { none.save_hint_options(); }
};

struct fake_window_colors final : shell::window_colors_service {
  shell::no_window_colors none;
  std::function<bool()> on_show_colors_dialog;
  std::function<void(set_color, const std::string&, int)> on_register_window_color;  // name, item
  void register_window_color(set_color set, const std::string& name, uint32_t foreground, uint32_t background,
                             int item, int kind) override {
    on_register_window_color ? on_register_window_color(std::move(set), name, item)
                             : none.register_window_color(std::move(set), name, foreground, background, item, kind);
  }
  bool show_colors_dialog() override { return call_or(on_show_colors_dialog, false); }
  void save_window_colors(const std::string& file) override { none.save_window_colors(file); }
  void load_window_colors(const std::string& file) override { none.load_window_colors(file); }
};

struct fake_core_switch_target final : debuginfo::core_switch_target_service {
  std::function<void(uint8_t)> on_select_target_core;
  std::function<void(uint8_t)> on_set_memory_access_core;
  std::function<bool()> on_dual_core_device;
  void select_target_core(uint8_t n) override {
    if (on_select_target_core) on_select_target_core(n);
  }
  void set_memory_access_core(uint8_t n) override {
    if (on_set_memory_access_core) on_set_memory_access_core(n);
  }
  bool dual_core_device() override { return call_or(on_dual_core_device, false); }
};

struct fake_target_events final : ppc::target_events_service {
  std::function<void(uint8_t)> on_set_core_count;
  void set_core_count(uint8_t n) override {
    if (on_set_core_count) on_set_core_count(n);
  }
};

struct fake_elf_reader_host final : readers::elf_reader_host_service {
  std::function<void(const std::string&)> on_execute_command;
  std::function<readers::PhysicalAddressAnswer()> on_ask_physical_address;
  bool is_flash_programmer = false;
  void execute_command(const std::string& line) override {
    if (on_execute_command) on_execute_command(line);
  }
  std::optional<readers::PhysicalAddressAnswer> ask_physical_address() override {
    if (!on_ask_physical_address) return std::nullopt;
    return on_ask_physical_address();
  }
  bool flash_programmer() override { return is_flash_programmer; }
};

// The start-up block's forms, by lambda.
struct fake_startup_forms final : shell::startup_forms_service {
  std::function<void(const std::string&, int)> on_create_form;
  void create_form(const std::string& name, int index) override {
    if (on_create_form) on_create_form(name, index);
  }
  void repaint_main_and_command() override {}
  void focus_command_field() override {}
};

struct shell_fakes {
  fake_message_loop message_loop;
  fake_main_window_ui main_window_ui;
  fake_target_status target_status;
  fake_debug_info debug_info;
  fake_key_delivery key_delivery;
  fake_main_window_actions main_window_actions;
  fake_startup_target startup_target;
  fake_desk desk;
  fake_window_colors window_colors;
  fake_core_switch_target core_switch;
  fake_target_events target_events;
  fake_elf_reader_host elf_reader_host;
};
// The fakes the current test runs on.
shell_fakes& fakes();

}  // namespace zdb::test
