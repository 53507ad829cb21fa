#pragma once
// Shared set-up for the text-layer tests: fresh module state, a fake clock, scripted dialogs and a
// response list that the tests read back.
#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "tests/common/test_wiring.h"
#include "shell/command_exception.h"
#include "shell/command_tables.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace zdb::test {

struct CountingSink : shell::OutputSink {
  int updates = 0;
  void output_changed(const shell::ResponseList&) override { ++updates; }
};

class TextLayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    shell::reset_output_state();
    shell::reset_number_state();
    shell::reset_parsed_command();
    shell::reset_command_table_state();
    shell::reset_us_clock_state();
    shell::reset_console_state();
    shell::console_state.terminating = false;
    platform::reset_event_hooks();
    platform::set_clock(&clock);
    platform::set_dialogs(&dialogs);
    platform::set_beep_hook([this] { ++beeps; });
    shell::command_output.install(sink);
  }
  void TearDown() override {
    shell::close_log();
    zdb::shell::command_output.install(zdb::test::no_window());
    platform::set_clock(nullptr);
    platform::set_dialogs(nullptr);
    platform::reset_event_hooks();
  }
  std::vector<std::string> lines() const { return shell::output_state.output.lines(); }

  platform::FakeClock clock{1'000'000};
  platform::ScriptedDialogs dialogs;
  CountingSink sink;
  int beeps = 0;
};

// The whole file, or "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh folder for one end-to-end test of a program: <prefix><pid>_<test>, with "home" for its settings
// and a private "run" folder for its instance lock.
inline std::filesystem::path fresh_program_folder(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path("/tmp") / (prefix + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  return dir;
}

inline std::string fixture_path(const std::string& name) { return std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/" + name; }

// The algorithm file shipped for a simulated device ("mpc5554", "mpc5516"), under the debugger's default name.
inline std::string shipped_algorithm(const std::string& device) {
  return std::string(ZDB_SOURCE_DIR) + "/data/Algorithms/" +
         (device == "mpc5516" ? "Freescale_MPC5516_1x32x256k_Freescale_H7F_32_Driver.QAL"
                              : "Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL");
}

}  // namespace zdb::test
