#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using HostCommandsTest = ShellTest;

TEST_F(HostCommandsTest, SmallCommandsWriteTheirLines) {
  host_state.help_file_name = "x.hlp";
  app_state.default_directory = "/some/dir";
  struct Case {
    const char* line;
    std::string want;
  } cases[] = {
      {"videomode", "Screen Size = 1280x1024      Font PixelsPerInch = 96"},
      {"test", "Source Path = /some/dir"},
      {"sysinfo", "Function not available in 32-bit version."},
      {"help go", "Error loading help file."},
      {"delay 1 2", "Error: Too many parameters."},
      {"delay xyz", "Unrecognizable or improper parameter value."},
      {"bell zz", "Unrecognizable or improper parameter value."},
      {"snapshot", "SNAPSHOT Aborted : A logfile is not currently open."},
      {"dasm 100", "00000100     XXXXXXXX Bus Error - No Opcode"},  // no target: the read fails, and says so
  };
  for (const auto& c : cases) {
    type(c.line);
    EXPECT_EQ(last(), c.want) << c.line;
  }
  host_state.help_file_name.clear();
  type("help");
  EXPECT_EQ(last(), "Help file not found.");
  gui_status.set_macro_playing(true);
  execute_command("help");
  EXPECT_EQ(last(), "Command not allowed during MACRO playback.");
}

TEST_F(HostCommandsTest, CommandsThatDoNothingWriteNothing) {
  for (const char* line : {"rem anything at all", "liston", "listoff", "rtvar x", "rtcapture", "rtvar.b 100"}) {
    clear_output();
    type(line);
    EXPECT_EQ(lines().size(), 1u) << line;  // the echo only
  }
}

TEST_F(HostCommandsTest, ShowCommandsListsBothTablesInOrder) {
  type("showcommands");
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u + 2 + 130 + 2 + 237);
  EXPECT_EQ(l[1], "General Commands:");
  EXPECT_EQ(l[2], "------------------------");
  EXPECT_EQ(l[3], "SHOWCODE            1180");
  EXPECT_EQ(l[132], "_VARATADDR          1272");
  EXPECT_EQ(l[133], "");
  EXPECT_EQ(l[134], "Specific Commands:");
  EXPECT_EQ(l[135], "G                   0");
  EXPECT_EQ(l.back(), "-SOURCEPATH         903");
}

TEST_F(HostCommandsTest, DelayWaitsOnTheClockAndStopsOnAKey) {
  const uint64_t before = clock.peek_us();
  type("delay 250");
  EXPECT_EQ(last(), "Delaying for 250mS ... Done.");
  EXPECT_GE(clock.peek_us() - before, 250'000u);
  EXPECT_EQ(number_state.default_radix, 16);

  platform::set_pump_events_hook([] { console_state.key_waiting = true; });
  clock.set_step_us(20'000);
  const uint64_t start = clock.peek_us();
  type("delay 100000");
  EXPECT_EQ(last(), "Delaying for 100000mS ... Aborted.");
  EXPECT_LT(clock.peek_us() - start, 1'000'000u);
}

TEST_F(HostCommandsTest, BellBeepsTheGivenNumberOfTimes) {
  int beeps = 0;
  platform::set_beep_hook([&] { ++beeps; });
  type("bell");
  EXPECT_EQ(beeps, 1);
  type("bell 0");
  EXPECT_EQ(beeps, 1);
  type("bell 3");
  EXPECT_EQ(beeps, 4);
  // A key pressed during the beeps ends the command after the current one.
  platform::set_pump_events_hook([] { console_state.key_waiting = true; });
  type("bell 5");
  EXPECT_EQ(beeps, 5);
  EXPECT_EQ(last(), "Command aborted by user.");
}

TEST_F(HostCommandsTest, QuitClosesTheMainWindowUnlessInAResetScript) {
  int closes = 0;
  zdb::test::fakes().main_window_ui.on_close_main_window = [&] { ++closes; };
  bool in_reset_script = true;
  zdb::test::fakes().target_status.on_reset_script_running = [&] { return in_reset_script; };
  type("quit");
  EXPECT_EQ(last(), "Command (QUIT) not supported in reset scriptfile");
  EXPECT_EQ(closes, 0);
  in_reset_script = false;
  type("exit");
  EXPECT_EQ(closes, 1);
}

TEST_F(HostCommandsTest, SourcePathTakesTheRawRestOfTheLine) {
  type("sourcepath  /a b/src ; /c  ");
  EXPECT_EQ(app_state.source_path, "/a b/src");  // the comment was cut by the command window
  type("sourcepath");
  EXPECT_EQ(app_state.source_path, "");
}

TEST_F(HostCommandsTest, RegRefusedWhileRunning) {
  zdb::test::fakes().target_status.on_target_running = [] { return true; };
  type("reg");
  EXPECT_EQ(last(), "Cannot access register while processor is running.");
}

TEST_F(HostCommandsTest, DebugintCreatesTheTraceFileAndShowsBetaButtons) {
  int beta = 0;
  bool trace = false;
  zdb::test::fakes().main_window_ui.on_show_beta_buttons = [&] { ++beta; };
  zdb::test::fakes().debug_info.on_set_load_trace = [&](bool on) { trace = on; };
  type("debugint");
  EXPECT_TRUE(trace);
  EXPECT_EQ(beta, 1);
  program_end();
  EXPECT_EQ(slurp(root / "prog" / "ieee695.dat").substr(10), "    Done.\r\n");
}

TEST_F(HostCommandsTest, ShowpopupShowsTheRestOfTheLine) {
  type("showpopup Hello there");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "QVN Information Popup");
  EXPECT_EQ(dialogs.shown[0].text, "Hello there");
  EXPECT_EQ(dialogs.shown[0].request.filter, "OK");
}

}  // namespace
}  // namespace zdb::test
