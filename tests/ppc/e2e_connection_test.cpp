// Contact with the simulated board: a link lost while connected goes back to the connection dialog,
// RUNNING and Hotsync attach without a reset, and the reset script settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "links/connection_dialog.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/script_options.h"
#include "ppc/target_context.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

constexpr uint32_t kSram = 0x40000000;

// Each showing runs the next step, which may mend the board, and answers with its result.
struct stepped_view : links::connection_dialog_view {
  std::vector<std::function<int()>> steps;
  int shown = 0;
  int show_modal(bool) override {
    links::connection_dialog_form_show();
    const int r = size_t(shown) < steps.size() ? steps[size_t(shown)]() : int(links::mr_abort);
    ++shown;
    links::connection_dialog_form_close(r);
    return r;
  }
  void show_lpt_address_dialog() override {}
  void show_ip_dialog() override {}
  void repaint() override {}
};

class E2EConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    t.connect("mpc5554");
    links::reset_port_table();
    links::reset_connection_dialog();
    links::connection_settings().interface_selection = 0;
    links::connection_dialog_form_create();
    reset_reset_connect_state();
    reset_program_options();
    reset_breakpoint_state();
    reset_run_state();
    trace_buffer_alloc();
    testing_fakes::capture_output();
  }
  void TearDown() override {
    links::connection_dialog_ui.install(links::headless_connection_view());
    platform::set_dialogs(nullptr);
    shell::app_state.exiting = false;
    shell::app_state.macro_abort = false;
    shell::console_state.terminating = false;
    links::close_port();
    links::reset_port_table();
    links::reset_connection_dialog();
    reset_reset_connect_state();
    reset_program_options();
    t.close();
  }
  bool said(const std::string& text) {
    for (const auto& l : testing_fakes::output_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The core runs a branch-to-self loop in SRAM with r5 marked.
  void run_loop() {
    const uint8_t b_self[] = {0x48, 0x00, 0x00, 0x00};
    ASSERT_TRUE(t.board->load_bytes(kSram, b_self, 4));
    t.board->core(0).cpu.gpr[5] = 0x5A5A1234;
    target().target_pc = kSram;
    write_pc(target().current_core());
    start_core();
    ASSERT_FALSE(poll_core_stopped());
  }
  testing_fakes::SimTarget t;
};

TEST_F(E2EConnection, LostLinkGoesBackToTheDialogUntilItAnswers) {
  stepped_view view;
  view.steps = {
      [] { return int(links::mr_ok); },  // Connect (Reset) with the cable still dead: shown again
      [this] {
        t.board->faults.link_dead = false;
        return int(links::mr_retry);  // Hotsync once the cable is back
      },
  };
  links::connection_dialog_ui.install(view);
  t.board->faults.link_dead = true;
  reset_and_connect();
  EXPECT_EQ(view.shown, 2);
  EXPECT_TRUE(said("Can not enter background mode"));
  EXPECT_TRUE(once_link_ok(true));
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
}

// Offscreen nobody answers the dialog: Abort, the reason on stderr, and the program ends.
TEST_F(E2EConnection, LostLinkWithNobodyToAnswerEndsTheProgram) {
  t.board->faults.link_dead = true;
  EXPECT_THROW(reset_and_connect(), shell::CommandException);
  EXPECT_TRUE(shell::app_state.exiting);
  EXPECT_TRUE(said("QVN Connection Manager: nobody to answer; Abort."));
}

TEST_F(E2EConnection, AResetScriptThatBrokeTheLinkMaySwitchItselfOff) {
  platform::ScriptedDialogs boxes;
  boxes.message_answers = {platform::BtnYes};
  platform::set_dialogs(&boxes);
  stepped_view view;
  view.steps = {[this] {
    t.board->faults.link_dead = false;
    return int(links::mr_retry);
  }};
  links::connection_dialog_ui.install(view);
  reset_connect().reset_script_enabled = true;
  reset_connect().reset_script_running = true;
  t.board->faults.link_dead = true;
  recover_link();
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown[0].text, "Reset scriptfile may have caused loss of communications. Disable/Abort reset scriptfile?");
  EXPECT_FALSE(reset_connect().reset_script_enabled);
  EXPECT_TRUE(shell::app_state.macro_abort);
  EXPECT_EQ(view.shown, 1);
}

// RUNNING and Hotsync halt the core where it runs: no reset, its PC and registers kept.
TEST_F(E2EConnection, RunningAndHotsyncAttachWithoutAReset) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "RUNNING" : "Hotsync");
    run_loop();
    if (HasFatalFailure()) return;
    testing_fakes::capture_output();
    reset_connect().first_connection = true;
    program_options().running = running;
    links::connection_dialog().connect_with_reset = running;
    links::connection_settings().always_reset_on_startup = running;
    reset_and_connect();
    EXPECT_EQ(said("Target is currently running, press any key to halt..."), running);
    EXPECT_FALSE(said("WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!"));
    EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Debug);
    EXPECT_EQ(target().target_pc, kSram);
    EXPECT_EQ(t.board->core(0).cpu.gpr[5], 0x5A5A1234u);
    EXPECT_FALSE(reset_connect().first_connection);
  }
  // Every later connection resets.
  reset_and_connect();
  EXPECT_TRUE(said("WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!"));
}

class ScriptOptions : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    platform::reset_ini_cache();
    std::filesystem::remove(desktop());
    reset_script_settings();
    reset_reset_connect_state();
  }
  static std::string desktop() { return shell::settings_file_path(shell::app_state.desktop_file_name); }
};

TEST_F(ScriptOptions, SettingsReadAtCreationAndOnlyTheDialogsWrittenBack) {
  script_options_model m;
  script_options_form_create(m);
  EXPECT_FALSE(reset_connect().reset_script_enabled);
  EXPECT_EQ(reset_connect().reset_script_file, shell::program_file("resetscript.mac"));
  EXPECT_EQ(reset_connect().reset_script_mode, 1);
  EXPECT_EQ(m.startup_script_name, shell::program_file("Startup.zdb"));

  std::ofstream(desktop()) << "[SCRIPTFILE]\nRUN_RESET_SCRIPT_FILE=1\nRESET_SCRIPT_FILE=init.mac\n"
                              "RESET_SCRIPT_FILE_RUN_MODE=5\n";
  platform::reset_ini_cache();
  script_options_form_create(m);
  EXPECT_TRUE(reset_connect().reset_script_enabled);
  EXPECT_EQ(reset_connect().reset_script_file, "init.mac");
  EXPECT_EQ(reset_connect().reset_script_mode, 2);  // 5 mod 3: silent

  // The command line's -RESETFILE lasts for this run; the dialog's OK is kept.
  reset_connect().reset_script_file = "/tmp/once.mac";
  script_options_form_show(m);
  EXPECT_EQ(m.reset_script_name, "/tmp/once.mac");
  EXPECT_EQ(m.reset_mode, 2);
  script_options_default(m);
  EXPECT_FALSE(m.run_on_reset);
  EXPECT_EQ(m.reset_mode, 1);
  m.reset_script_name = "init.mac";
  m.reset_mode = 0;
  script_options_ok(m);
  EXPECT_FALSE(reset_connect().reset_script_enabled);
  EXPECT_EQ(reset_connect().reset_script_mode, 0);
  reset_connect().reset_script_file = "/tmp/other.mac";
  script_options_form_destroy();
  platform::IniFile ini(desktop());
  EXPECT_EQ(ini.read_string("SCRIPTFILE", "RESET_SCRIPT_FILE", ""), "init.mac");
  EXPECT_EQ(ini.read_integer("SCRIPTFILE", "RESET_SCRIPT_FILE_RUN_MODE", 9), 0);
  EXPECT_FALSE(ini.read_bool("SCRIPTFILE", "RUN_RESET_SCRIPT_FILE", true));
}

}  // namespace
