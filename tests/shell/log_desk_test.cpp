#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using LogDeskTest = ShellTest;

TEST_F(LogDeskTest, LogfileOpensLogsAndTogglesClosed) {
  const std::string log = (root / "a.log").string();
  type("logfile " + log);
  EXPECT_TRUE(gui_status.log_open());
  type("test");
  type("logfile");
  EXPECT_FALSE(gui_status.log_open());
  EXPECT_EQ(last(), "Log file closed.");
  EXPECT_EQ(slurp(log), "Opening log file " + log + "\n>test\nSource Path = " + app_state.default_directory +
                            "\n>logfile\n");
}

TEST_F(LogDeskTest, ExistingLogAppendsReplacesOrAsks) {
  const fs::path log = write_file("b.log", "old\n");
  type("lf " + log.string() + " A");
  EXPECT_EQ(last(), "Appending to log file " + log.string());
  type("lf");
  EXPECT_EQ(slurp(log).rfind("old\n", 0), 0u);

  type("_lfr " + log.string());  // never asks
  EXPECT_TRUE(dialogs.shown.empty());
  type("lf");
  EXPECT_EQ(slurp(log).find("old"), std::string::npos);

  dialogs.choice_answers = {2};  // &Cancel
  type("logfile " + log.string());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "Logfile Already Exists!");
  EXPECT_EQ(last(), "Logfile command canceled. File not open.");
  EXPECT_FALSE(gui_status.log_open());

  dialogs.choice_answers = {0};  // &Overwrite
  type("logfile " + log.string());
  EXPECT_EQ(last(), "Opening log file " + log.string());
  type("logfile");
}

TEST_F(LogDeskTest, DuringPlaybackAnExistingLogIsOverwrittenWithoutAsking) {
  const fs::path log = write_file("c.log", "old\n");
  write_file("m.mac", "logfile " + log.string() + "\nrem in log\nlogfile\n");
  type("macro " + (root / "m.mac").string());
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(slurp(log), "Opening log file " + log.string() + "\n>rem in log\n>logfile\n");
}

TEST_F(LogDeskTest, UnwritableLogReportsTheFileError) {
  type("logfile " + (root / "none" / "x.log").string());
  EXPECT_FALSE(gui_status.log_open());
  EXPECT_TRUE(last().rfind("File Error : ", 0) == 0 || last().rfind("Error : Invalid Path.", 0) == 0 ||
              last() == "Logfile command canceled. File not open.")
      << last();
}

// A full disk closes the log; the next LOGFILE must open a new one rather than "close" the dead one.
TEST_F(LogDeskTest, LogThatFailsToWriteIsClosedAndLogfileOpensANewOne) {
  fs::create_symlink("/dev/full", root / "full.log");
  type("logfile " + (root / "full.log").string());
  EXPECT_FALSE(gui_status.log_open());
  EXPECT_TRUE(said("Error in Logfile - Closing"));
  const std::string log = (root / "next.log").string();
  type("logfile " + log);
  EXPECT_TRUE(gui_status.log_open());
  EXPECT_EQ(last(), "Opening log file " + log);
  type("logfile");
}

// A settings folder of two characters ("hh") is still a folder: LOGFILE x.log goes into it.
TEST_F(LogDeskTest, ShortDefaultFolderGetsASeparator) {
  fs::create_directories(root / "hh");
  const fs::path was = fs::current_path();
  fs::current_path(root);
  app_state.default_directory = "hh";
  type("logfile x.log");
  type("logfile");
  fs::current_path(was);
  EXPECT_TRUE(fs::exists(root / "hh" / "x.log"));
  EXPECT_FALSE(fs::exists(root / "hhx.log"));
}

// Names are found without regard to case; LOGFILE and MACROSTART then open the spelling found.
TEST_F(LogDeskTest, ExistingFileOfAnotherCaseIsTheOneOpened) {
  const fs::path log = write_file("Case.log", "old\n");
  type("lf " + (root / "case.log").string() + " A");
  type("lf");
  EXPECT_FALSE(fs::exists(root / "case.log"));
  EXPECT_EQ(slurp(log).rfind("old\nAppending to log file " + log.string(), 0), 0u) << slurp(log);

  const fs::path mac = write_file("Rec.mac", "rem old\n");
  type("macrostart " + (root / "rec.mac").string() + " A");
  type("macroend");
  EXPECT_FALSE(fs::exists(root / "rec.mac"));
  EXPECT_EQ(slurp(mac).rfind("rem old\n", 0), 0u);
  EXPECT_TRUE(said("Macro recording started. Appending to file."));
}

// A 96-character path, typed or played from a macro, names that file; a line past 255 characters is
// refused with its length, never cut and run.
TEST_F(LogDeskTest, LongPathsReachTheCommandWholeAndOverlongLinesAreRefused) {
  const fs::path dir = root / std::string(96 - root.string().size() - 7, 'd');
  fs::create_directories(dir);
  const std::string log = (dir / "x.log").string();
  ASSERT_EQ(log.size(), 96u);
  write_file("m.mac", "logfile " + log + "\nlogfile\n");
  type("macro " + (root / "m.mac").string());
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(said("Opening log file " + log));

  clear_output();
  type("logfile " + log + " A");
  EXPECT_EQ(last(), "Appending to log file " + log);
  type("logfile");

  const std::string too_long = "logfile " + (dir / std::string(250, 'z')).string();
  clear_output();
  type(too_long);
  EXPECT_EQ(last(), "Command line too long (" + std::to_string(too_long.size()) + " characters, at most 255); not executed.");
  EXPECT_FALSE(gui_status.log_open());
}

TEST_F(LogDeskTest, SnapshotWritesWindowsInOrderThenAFrame) {
  zdb::test::recording_windows windows;
  window_refresh.install(windows);
  const std::string log = (root / "s.log").string();
  type("logfile " + log);
  type("snapshot");
  type("logfile");
  std::vector<std::string> order;
  for (const auto& call : windows.calls)
    if (call.rfind("snapshot_", 0) == 0) order.push_back(call);
  EXPECT_EQ(order, (std::vector<std::string>{"snapshot_cpu_window", "snapshot_breakpoint_window",
                                             "snapshot_stack_window", "snapshot_code_windows",
                                             "snapshot_memory_windows", "snapshot_variables_windows"}));
  EXPECT_NE(slurp(log).find(std::string(79, '*') + "\n"), std::string::npos);
}

// Windows as plain records: SAVEDESK then LOADDESK restores every placement and the ASCII flags.
TEST_F(LogDeskTest, SavedeskThenLoaddeskRestoresTheDesktop) {
  std::map<std::string, window_placement_record> win;
  std::map<int, bool> ascii;
  auto entry = [&](const std::string& section, int memory = 0) {
    desk_window d;
    d.section = section;
    d.get = [&win, section] { return win[section]; };
    d.apply = [&win, section](const window_placement_record& p) { win[section] = p; };
    d.memory_window = memory;
    return d;
  };
  zdb::test::fakes().desk.on_windows = [&] {
    return std::vector<desk_window>{entry("MEMORY1", 1), entry("CPU"), entry("STATUS"), entry("MAINWIN"),
                                    entry("CODE1")};
  };
  zdb::test::fakes().desk.on_memory_ascii = [&](int n) { return ascii[n]; };
  zdb::test::fakes().desk.on_set_memory_ascii = [&](int n, bool v) { ascii[n] = v; };
  zdb::test::recording_windows windows;
  window_refresh.install(windows);
  auto refreshes = [&] { return windows.count("refresh_variables_windows"); };

  win["CPU"] = {10, 300, 20, 200, 0, true, 0, 0, 0};
  win["STATUS"] = {0, 640, 130, 320, 2, true, 0, 0, 0};
  win["MAINWIN"] = {0, 1024, 0, 60, 0, true, 0, 0, 0};
  win["MEMORY1"] = {5, 400, 6, 300, 1, false, 0, 0, 0};
  win["CODE1"] = {7, 500, 8, 400, 0, true, 3, 0, 0};
  ascii[1] = true;
  const auto saved = win;
  type("savedesk");

  for (auto& [k, p] : win) p = window_placement_record{};
  ascii[1] = false;
  type("loaddesk");
  for (const auto& [k, p] : saved) {
    EXPECT_EQ(win[k].left, p.left) << k;
    EXPECT_EQ(win[k].width, p.width) << k;
    EXPECT_EQ(win[k].top, p.top) << k;
    EXPECT_EQ(win[k].height, p.height) << k;
    EXPECT_EQ(win[k].state, p.state) << k;
    EXPECT_EQ(win[k].visible, p.visible) << k;
  }
  EXPECT_TRUE(ascii[1]);
  EXPECT_EQ(refreshes(), 1);
  const std::string file = settings_file_path(app_state.desktop_file_name);
  EXPECT_EQ(read_ini_integer(file, "CODE1", "CODE1_DATA1", -1, true), 3);
}

}  // namespace
}  // namespace zdb::test
