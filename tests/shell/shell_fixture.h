// A command window without a form: the model, the output list, scripted dialogs and simulated time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "common/fake_services.h"
#include "common/recording_windows.h"
#include "common/test_wiring.h"
#include "core_test_support.h"

#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/main_window.h"
#include "shell/messages.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/trace_text.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"

namespace zdb::test {

namespace fs = std::filesystem;

class FakeView : public shell::command_window_view, public shell::OutputSink {
 public:
  std::string status;
  std::string field;
  uint16_t timer_interval = 0;
  bool timer_enabled = false;
  int start_timer_armed = 0;
  void show_status_text(const std::string& t) override { status = t; }
  std::string field_text() override { return field; }
  void set_field_text(const std::string& t) override { field = t; }
  void apply_poll_timer(uint16_t i, bool e) override {
    timer_interval = i;
    timer_enabled = e;
  }
  void arm_start_timer() override { ++start_timer_armed; }
  void output_changed(const shell::ResponseList&) override {}
};

struct ShellTest : ::testing::Test {
  fs::path root;
  FakeView view;
  platform::ScriptedDialogs dialogs;
  platform::FakeClock clock{1'000'000};
  fake_startup_forms no_forms;  // a start-up block that creates no form

  void SetUp() override {
    // Short: typed command lines hold at most 80 characters.
    static int serial = 0;
    root = fs::path("/tmp") / ("zs" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(root);
    fs::create_directories(root / "prog");
    ::setenv("ZDB_HOME", (root / "prog").c_str(), 1);  // the settings folder
    reset_all();
    shell::init_app_state((root / "prog").string());
    platform::set_dialogs(&dialogs);
    platform::set_clock(&clock);
    clock.set_step_us(50);
    shell::command_output.install(view);
    shell::command_window.view = &view;
    shell::load_gui_command_table();
    shell::load_target_command_table();
  }

  void TearDown() override {
    shell::close_log();
    reset_all();
    platform::set_dialogs(nullptr);
    platform::set_clock(nullptr);
    fs::remove_all(root);
  }

  static void reset_all() {
    shell::reset_macro_state();
    shell::reset_command_window();
    shell::reset_host_commands();
    shell::reset_main_window();
    shell::reset_startup();
    shell::reset_single_instance();
    shell::reset_trace_texts();
    shell::reset_key_player();
    shell::reset_output_state();
    shell::reset_console_state();
    shell::reset_parsed_command();
    shell::reset_number_state();
    shell::reset_command_table_state();
    shell::reset_app_state();
    platform::reset_event_hooks();
    install_test_wiring();
  }

  // Types a line into the command field and presses Enter.
  void type(const std::string& line) {
    view.field = line;
    char key = shell::key_enter;
    shell::Edit1KeyPress(key);
  }

  std::vector<std::string> lines() const { return shell::output_state.output.lines(); }
  std::string last() const { return shell::output_state.output.empty() ? "" : shell::output_state.output.last(); }
  bool said(const std::string& text) const {
    for (const auto& l : lines())
      if (l == text) return true;
    return false;
  }
  void clear_output() { shell::output_state.output.clear(); }

  fs::path write_file(const std::string& name, const std::string& text) {
    const fs::path p = root / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string echo(const std::string& text) { return std::string(">") + shell::echo_marker + text; }
};

}  // namespace zdb::test
