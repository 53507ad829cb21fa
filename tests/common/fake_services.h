// Fakes of the shell's services that a test drives with lambdas; an unset one behaves as the
// do-nothing implementation. install_test_wiring installs fresh ones before every test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_services.h"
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

struct fake_message_loop : shell::message_loop_service {
  std::function<void()> on_request_terminate;
  void request_terminate() override {
    if (on_request_terminate) on_request_terminate();
  }
};

struct fake_main_window_ui : shell::no_main_window {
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

struct fake_target_status : shell::no_target_status {
  std::function<bool()> on_reset_script_running;
  std::function<bool()> on_target_running;
  bool reset_script_running() override { return call_or(on_reset_script_running, false); }
  bool target_running() override { return call_or(on_target_running, false); }
};

struct fake_debug_info : shell::no_debug_info {
  std::function<void(bool)> on_set_load_trace;
  void set_load_trace(bool on) override {
    if (on_set_load_trace) on_set_load_trace(on);
  }
};

struct fake_key_delivery : shell::no_key_delivery {
  std::function<bool()> on_start;
  std::function<void(const shell::key_event&)> on_deliver;
  bool start() override { return call_or(on_start, false); }
  void deliver(const shell::key_event& e) override {
    if (on_deliver) on_deliver(e);
  }
};

struct fake_main_window_actions : shell::no_main_window_actions {
  std::function<bool()> on_dual_core_device;
  std::function<std::string()> on_last_loaded_file;
  bool dual_core_device() override { return call_or(on_dual_core_device, false); }
  std::string last_loaded_file() override { return call_or(on_last_loaded_file, std::string()); }
};

struct fake_startup_target : shell::no_startup_target {
  std::function<bool()> on_started_running;
  std::function<void()> on_shutdown_target_link;
  bool started_running() override { return call_or(on_started_running, false); }
  void shutdown_target_link() override {
    if (on_shutdown_target_link) on_shutdown_target_link();
  }
};

struct fake_desk : shell::no_desk {
  std::function<std::vector<shell::desk_window>()> on_windows;
  std::function<bool(int)> on_memory_ascii;
  std::function<void(int, bool)> on_set_memory_ascii;
  std::vector<shell::desk_window> windows() override { return call_or(on_windows, std::vector<shell::desk_window>{}); }
  std::optional<bool> memory_ascii(int n) override {
    return on_memory_ascii ? std::optional<bool>(on_memory_ascii(n)) : std::nullopt;
  }
  void set_memory_ascii(int n, bool on) override {
    if (on_set_memory_ascii) on_set_memory_ascii(n, on);
  }
};

struct fake_window_colors : shell::no_window_colors {
  std::function<bool()> on_show_colors_dialog;
  bool show_colors_dialog() override { return call_or(on_show_colors_dialog, false); }
};

struct fake_core_switch_target : debuginfo::core_switch_target_service {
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

struct fake_target_events : ppc::target_events_service {
  std::function<void(uint8_t)> on_set_core_count;
  void set_core_count(uint8_t n) override {
    if (on_set_core_count) on_set_core_count(n);
  }
};

struct fake_elf_reader_host : readers::no_elf_reader_host {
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
struct fake_startup_forms : shell::startup_forms_service {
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
