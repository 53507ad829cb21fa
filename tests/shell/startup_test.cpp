#include "shell_fixture.h"
#include "shell/startup.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using StartupTest = ShellTest;

std::vector<std::string> expected_order() {
  std::vector<std::string> v;
  for (const auto& f : startup_forms) v.push_back(f.name);
  for (const auto& f : per_core_forms) v.push_back(f.name);
  return v;
}

TEST_F(StartupTest, CreatesFormsInOrderThenQueuesTheStartupMacro) {
  std::vector<std::string> created;
  zdb::test::fake_startup_forms hooks;
  hooks.on_create_form = [&](const std::string& n, int) { created.push_back(n); };
  write_file("prog/Startup.zdb", "rem from startup\n");
  run_startup_block(hooks);
  EXPECT_EQ(created, expected_order());
  EXPECT_EQ(created.front(), "TMainWin1");
  EXPECT_EQ(created[19], "Tstatus1");
  EXPECT_EQ(macro_state.level, 1);
  EXPECT_EQ(view.start_timer_armed, 1);
  EXPECT_TRUE(view.timer_enabled);
  EXPECT_EQ(view.timer_interval, 200);
}

TEST_F(StartupTest, ExitDuringCreationSkipsTheWindowOnlyForms) {
  std::vector<std::string> created;
  int terminate = 0;
  zdb::test::fakes().message_loop.on_request_terminate = [&] { ++terminate; };
  zdb::test::fake_startup_forms hooks;
  hooks.on_create_form = [&](const std::string& n, int) {
    created.push_back(n);
    if (n == "TLoadDialog1") {
      try {
        exit_application();
      } catch (const CommandException&) {
        // caught on the way, as a form's own handler would
      }
    }
  };
  run_startup_block(hooks);
  EXPECT_EQ(created, (std::vector<std::string>{"TMainWin1", "TLauterbach_UDP", "Taskupdate_bdmtetherbox1",
                                               "Tconnectiondialog1", "TIPForm1", "TSPRMap", "TMMUMap",
                                               "TLoadDialog1", "Tlptaddrform", "Tzdbscriptsconfigform",
                                               "TConfig_form", "TTrace_window1"}));
  EXPECT_EQ(terminate, 1);
  EXPECT_EQ(view.start_timer_armed, 0);
}

TEST_F(StartupTest, StartupMacroPlaysBeforeTheScriptFile) {
  write_file("prog/Startup.zdb", "rem startup\n");
  const fs::path script = write_file("t.mac", "rem script\n");
  startup_state.arguments = {"-scriptfile", script.string()};
  run_startup_block(no_forms);
  ASSERT_EQ(macro_state.level, 2);
  Timer2Timer();
  std::vector<std::string> rems;
  for (const auto& l : lines())
    if (l.find("rem") != std::string::npos) rems.push_back(l.substr(2));
  EXPECT_EQ(rems, (std::vector<std::string>{"rem startup", "rem script"}));
}

TEST_F(StartupTest, StartupMacroSpelledInOtherCaseIsPlayed) {
  write_file("prog/STARTUP.ZDB", "rem upper case\n");
  run_startup_block(no_forms);
  Timer2Timer();
  EXPECT_TRUE(said(echo("rem upper case")));
  for (const auto& l : lines()) EXPECT_EQ(l.find("Macro File Error"), std::string::npos) << l;
}

TEST_F(StartupTest, RunningSkipsTheStartupMacro) {
  write_file("prog/Startup.zdb", "rem startup\n");
  zdb::test::fakes().startup_target.on_started_running = [] { return true; };
  run_startup_block(no_forms);
  EXPECT_EQ(macro_state.level, 0);
}

TEST_F(StartupTest, MissingScriptFileEndsStartup) {
  int terminate = 0;
  zdb::test::fakes().message_loop.on_request_terminate = [&] { ++terminate; };
  startup_state.arguments = {"-SCRIPTFILE", (root / "none.mac").string()};
  run_startup_block(no_forms);
  EXPECT_EQ(terminate, 1);
  EXPECT_TRUE(said("Error in -scriptfile parameter."));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Error in -scriptfile parameter.");
  EXPECT_EQ(dialogs.shown[0].buttons, platform::BtnAbort);
  EXPECT_EQ(view.start_timer_armed, 0);

  reset_app_state();
  startup_state.arguments = {"-SCRIPTFILE"};
  run_startup_block(no_forms);
  EXPECT_TRUE(app_state.exiting);
}

TEST_F(StartupTest, ShutdownClosesLogRecordingAndMacrosAndSavesTheDefaultDirectory) {
  write_file("m.mac", "rem\n");
  type("logfile " + (root / "x.log").string());
  type("macrostart " + (root / "r.mac").string());
  open_macro_file((root / "m.mac").string());
  app_state.default_directory = (root / "prog").string();
  int shutdowns = 0;
  zdb::test::fakes().startup_target.on_shutdown_target_link = [&] { ++shutdowns; };
  command_window_destroy();
  EXPECT_FALSE(gui_status.log_open());
  EXPECT_FALSE(gui_status.macro_recording());
  EXPECT_EQ(macro_state.level, 0);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_TRUE(output_state.output_suppressed);
  EXPECT_EQ(read_ini_string(settings_file_path(app_state.desktop_file_name), "SETTINGS", "DEFAULT_SOURCE_PATH", "", true),
            (root / "prog").string());
  EXPECT_EQ(slurp(root / "r.mac"), "\n");  // closed by MACROEND
  // A line run after shutdown freed the history goes in behind a new entry 0, not past the end.
  type("rem late");
  ASSERT_EQ(command_window.command_history.size(), 2u);
  EXPECT_EQ(command_window.command_history[1], "rem late");
}

}  // namespace
}  // namespace zdb::test
