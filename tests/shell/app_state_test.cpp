/*
 * Tests the shell's application state. They cover the file lookups (find_file through the default
 * directory and then the program folder, and find_on_source_path through a ';'-separated list),
 * the error line from path_valid, the flags set by exit_application, gui_status setters that touch
 * controls only when a value changes, and the command_scope and quiet_scope guards that restore
 * busy, quiet and polling however a scope ends. The fixture builds a fresh temporary tree per
 * process with prog, dd and src1 folders, and points the program folder and the default directory
 * into it.
 */
#include "tests/common/test_wiring.h"
#include "common/fake_services.h"
#include "shell/desktop_file.h"
#include "shell/hint_popup.h"
#include "shell/app_state.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using namespace zdb::shell;

namespace {

struct AppStateTest : ::testing::Test {
  fs::path root;
  void SetUp() override {
    // The tree is removed first, so files left by a run that was killed cannot make a lookup
    // succeed.
    root = fs::temp_directory_path() / ("zdb_app_state_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prog");
    fs::create_directories(root / "dd");
    fs::create_directories(root / "src1");
    init_app_state((root / "prog").string());
    // default_directory is set after init_app_state. It is the first folder the lookups below
    // search.
    app_state.default_directory = (root / "dd").string();
  }
  void TearDown() override {
    fs::remove_all(root);
  }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
};

// When find_file finds a name, it rewrites its argument to the full path; otherwise it leaves the
// argument as it was given. dd is searched before prog.
TEST_F(AppStateTest, FindFileLooksInDefaultDirectoryThenProgramFolder) {
  touch(root / "dd" / "a.mac");
  touch(root / "prog" / "b.mac");
  std::string a = "a.mac", b = "b.mac", c = "c.mac";
  EXPECT_TRUE(find_file(a));
  EXPECT_EQ(a, (root / "dd" / "a.mac").string());
  EXPECT_TRUE(find_file(b));
  EXPECT_EQ(b, (root / "prog" / "b.mac").string());
  EXPECT_FALSE(find_file(c));
  EXPECT_EQ(c, "c.mac");
}

TEST_F(AppStateTest, FindFileWithFolderOnlyTestsThatPathAndKeepsName) {
  touch(root / "dd" / "a.mac");
  // This name has a folder part. It is not found, and it comes back exactly as typed.
  std::string rel = "sub\\a.mac";  // not there relative to the current folder
  EXPECT_FALSE(find_file(rel));
  EXPECT_EQ(rel, "sub\\a.mac");
  std::string full = (root / "dd" / "a.mac").string();
  EXPECT_TRUE(find_file(full));
}

TEST_F(AppStateTest, FindFileRefusesAFoundNameThatDoesNotFit) {
  touch(root / "dd" / "a.mac");
  std::string a = "a.mac";
  // The second argument is a length limit. The full path under the temporary folder is far longer
  // than 10 characters, so the match is refused and the name stays "a.mac".
  EXPECT_FALSE(find_file(a, 10));
  EXPECT_EQ(a, "a.mac");
}

// The folder part of the name asked for ("x\\y\\") is dropped, and only m.c is looked for. The
// missing "none" entry is passed over, and src1 wins over dd because it comes first in the list.
TEST_F(AppStateTest, FindOnSourcePathTakesFirstExistingEntry) {
  touch(root / "src1" / "m.c");
  touch(root / "dd" / "m.c");
  app_state.source_path = (root / "none").string() + ";" + (root / "src1").string() + ";" + (root / "dd").string();
  EXPECT_EQ(find_on_source_path("x\\y\\m.c"), (root / "src1" / "m.c").string());
  EXPECT_EQ(find_on_source_path("zz.c"), "");
  app_state.source_path = "";
  EXPECT_EQ(find_on_source_path("m.c"), "");
}

TEST_F(AppStateTest, EmptySourcePathEntryMeansTheCurrentFolder) {
  touch(root / "here.c");
  const fs::path old = fs::current_path();
  fs::current_path(root);
  // The ";;" makes an empty entry, which stands for the current folder. The match is given back as
  // the bare name "here.c", not as a full path.
  app_state.source_path = (root / "none").string() + ";;" + (root / "src1").string();
  EXPECT_EQ(find_on_source_path("dir\\here.c"), "here.c");
  fs::current_path(old);
}

TEST_F(AppStateTest, PathValidReportsMissingFolder) {
  struct Sink : OutputSink {
    void output_changed(const ResponseList&) override {}
  } sink;
  reset_output_state();
  // The sink ignores change notices; the test reads output_state directly.
  command_output.install(sink);
  EXPECT_TRUE(path_valid("plain.txt", true));
  EXPECT_TRUE(path_valid((root / "dd" / "x.txt").string(), true));
  EXPECT_FALSE(path_valid((root / "nope" / "x.txt").string(), true));
  ASSERT_EQ(output_state.output.size(), 1u);
  // The error line names the missing folder with a '/' after it.
  EXPECT_EQ(output_state.output.last(), "Error : Invalid Path.(" + (root / "nope").string() + "/)");
  // The test-wide no_window sink is put back, because the local sink goes out of scope when the
  // test ends.
  zdb::shell::command_output.install(zdb::test::no_window());
}

// Both calls throw with the exit text, but the message loop is asked to terminate only once.
TEST_F(AppStateTest, ExitApplicationSetsFlagsAndThrowsOnce) {
  int terminate_calls = 0;
  zdb::test::fakes().message_loop.on_request_terminate = [&] { ++terminate_calls; };
  for (int i = 0; i < 2; ++i) {
    try {
      exit_application();
      FAIL();
    } catch (const CommandException& e) {
      EXPECT_STREQ(e.what(), "Exiting Application...");
    }
  }
  EXPECT_EQ(terminate_calls, 1);
  EXPECT_TRUE(app_state.exiting && console_state.key_waiting && app_state.stop_requested &&
              app_state.macro_abort && hint_options().hints_disabled);
}

TEST_F(AppStateTest, GuiStatusSettersDriveControlsOnlyOnChange) {
  // The map keeps the last enabled value that each named control received.
  std::map<std::string, bool> c;
  int calls = 0;
  zdb::test::fakes().main_window_ui.on_set_control_enabled = [&](std::string_view n, bool e) { c[std::string(n)] = e; ++calls; };
  gui_status.set_log_open(false);
  // false is the state the log already has, so no control is touched.
  EXPECT_EQ(calls, 0);
  gui_status.set_log_open(true);
  EXPECT_FALSE(c["SpeedButton10"]);
  EXPECT_FALSE(c["OpenLogfile1"]);
  EXPECT_TRUE(c["SpeedButton15"]);
  EXPECT_TRUE(c["CloseLogfile1"]);

  gui_status.set_macro_recording(true);
  gui_status.set_macro_playing(true);
  EXPECT_FALSE(c["SpeedButton7"]);
  gui_status.set_macro_playing(false);  // recording keeps the stop button alive
  EXPECT_TRUE(c["SpeedButton14"]);
  EXPECT_TRUE(c["StopMacro1"]);
  EXPECT_TRUE(c["PlayMacro1"]);
  gui_status.set_macro_recording(false);
  EXPECT_FALSE(c["SpeedButton14"]);
  EXPECT_TRUE(c["RecordMacro1"]);
}

}  // namespace

namespace {

// A command's busy flag comes back as it was however the scope ends: at its end, early, or by an
// exception, and whatever a nested scope did inside it.
TEST(CommandScope, PutsBusyBackOnEveryWayOut) {
  // Each way of leaving runs inside command_scope::running(), which sets busy. After the try, busy
  // must be back to the value it had before.
  struct way_out {
    const char* name;
    bool busy_before;
    std::function<void()> inside;
  };
  const auto throws = [] { throw CommandException("stop"); };
  const std::vector<way_out> ways = {
      {"end of scope", false, [] {}},
      {"exception", false, throws},
      {"exception inside a running command", true, throws},
      {"nested lines, then an exception", true,
       [&] {
         // Inside the nested-lines scope busy is false. The outer scope still puts back
         // busy_before (true) after the throw.
         const auto nested = command_scope::nested_lines();
         EXPECT_FALSE(app_state.busy);
         throws();
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    // The state is reset before each way, so what an earlier way left behind doesn't count.
    reset_app_state();
    app_state.busy = w.busy_before;
    try {
      const auto command = command_scope::running();
      EXPECT_TRUE(app_state.busy);
      w.inside();
    } catch (const CommandException&) {}
    EXPECT_EQ(app_state.busy, w.busy_before);
  }
}

TEST(CommandScope, EndsEarlyOnceAndKeepsItsStopRequest) {
  reset_app_state();
  auto command = command_scope::running();
  request_stop();
  EXPECT_TRUE(command.stop_requested());
  // end() restores busy early. The second end() does nothing, which is why the busy flag set for a
  // later command survives it.
  command.end();
  EXPECT_FALSE(app_state.busy);
  app_state.busy = true;  // a later command's
  command.end();
  EXPECT_TRUE(app_state.busy);
  // clear_stop_request clears the global stop flag that request_stop set.
  command.clear_stop_request();
  EXPECT_FALSE(app_state.stop_requested);
  app_state.busy = false;
}

TEST(CommandScope, AsNowPutsBackWhatChangedInside) {
  reset_app_state();
  app_state.busy = true;
  {
    // as_now keeps busy as it is (true) and changes nothing. Leaving the scope restores the value
    // it found.
    const auto kept = command_scope::as_now();
    EXPECT_TRUE(app_state.busy);
    app_state.busy = false;
  }
  EXPECT_TRUE(app_state.busy);
  app_state.busy = false;
}

TEST(QuietScope, PutsQuietAndPollingBackWhateverRanInside) {
  // All eight combinations of quiet, hold and throwing are run. Each time, quiet_scope sets quiet
  // and turns polling off when hold is set. Afterwards both flags must be back to what
  // reset_app_state left, even after the set_quiet(true) inside the scope.
  for (const bool quiet : {false, true})
    for (const bool hold : {false, true})
      for (const bool thrown : {false, true}) {
        SCOPED_TRACE(std::to_string(quiet) + std::to_string(hold) + std::to_string(thrown));
        reset_app_state();
        try {
          const quiet_scope scope(quiet, hold);
          EXPECT_EQ(app_state.quiet, quiet);
          EXPECT_EQ(app_state.polling_allowed, !hold);
          set_quiet(true);  // QUIET ON in a reset script
          if (thrown) throw CommandException("stop");
        } catch (const CommandException&) {}
        EXPECT_FALSE(app_state.quiet);
        EXPECT_TRUE(app_state.polling_allowed);
      }
}

}  // namespace
