// A command window without a form: the model, the output list, scripted dialogs and simulated time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_support.h"

#include "core/app_state.h"
#include "core/command_tables.h"
#include "core/command_window.h"
#include "core/host_commands.h"
#include "core/hr_timer.h"
#include "core/key_playback.h"
#include "core/log_commands.h"
#include "core/macros.h"
#include "core/main_window.h"
#include "core/messages.h"
#include "core/single_instance.h"
#include "core/startup.h"
#include "core/strutil.h"
#include "core/tokenizer.h"
#include "core/trace_text.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"

namespace zdb::test {

namespace fs = std::filesystem;

class FakeView : public core::command_window_view, public core::OutputSink {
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
  void output_changed(const core::ResponseList&) override {}
};

struct ShellTest : ::testing::Test {
  fs::path root;
  FakeView view;
  platform::ScriptedDialogs dialogs;
  platform::FakeClock clock{1'000'000};

  void SetUp() override {
    // Short: typed command lines hold at most 80 characters.
    static int serial = 0;
    root = fs::path("/tmp") / ("zs" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(root);
    fs::create_directories(root / "prog");
    ::setenv("ZDB_HOME", (root / "prog").c_str(), 1);  // the settings folder
    reset_all();
    core::init_app_state((root / "prog").string());
    platform::set_dialogs(&dialogs);
    platform::set_clock(&clock);
    clock.set_step_us(50);
    core::set_command_window(&view);
    core::command_window.view = &view;
    core::load_gui_command_table();
    core::load_target_command_table();
  }

  void TearDown() override {
    core::close_log();
    reset_all();
    platform::set_dialogs(nullptr);
    platform::set_clock(nullptr);
    fs::remove_all(root);
  }

  static void reset_all() {
    core::reset_macro_state();
    core::reset_command_window();
    core::command_services = {};
    core::reset_host_commands();
    core::clear_registered_gui_commands();
    core::desk_services = {};
    core::reset_main_window();
    core::main_window_services = {};
    core::reset_startup();
    core::reset_single_instance();
    core::reset_trace_texts();
    core::reset_key_player();
    core::key_playback_hooks = {};
    core::reset_output_state();
    core::reset_console_state();
    core::reset_parsed_command();
    core::reset_number_state();
    core::reset_command_table_state();
    core::reset_app_state();
    core::app_hooks = {};
    platform::reset_event_hooks();
  }

  // Types a line into the command field and presses Enter.
  void type(const std::string& line) {
    view.field = line;
    char key = core::key_enter;
    core::Edit1KeyPress(key);
  }

  std::vector<std::string> lines() const { return core::output_state.output.lines(); }
  std::string last() const { return core::output_state.output.empty() ? "" : core::output_state.output.last(); }
  bool said(const std::string& text) const {
    for (const auto& l : lines())
      if (l == text) return true;
    return false;
  }
  void clear_output() { core::output_state.output.clear(); }

  fs::path write_file(const std::string& name, const std::string& text) {
    const fs::path p = root / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string echo(const std::string& text) { return std::string(">") + core::echo_marker + text; }
};

}  // namespace zdb::test
