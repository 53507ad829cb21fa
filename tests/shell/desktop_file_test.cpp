#include "core_test_support.h"

#include "shell/desktop_file.h"
#include "platform/ini_file.h"
#include "platform/screen.h"

#include <cstdlib>
#include <fstream>
#include <tuple>

using namespace zdb;
using namespace zdb::shell;
using zdb::test::slurp;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Each test gets its own settings folder ($ZDB_HOME) and data folder ($ZDB_DATA).
class Desktop : public test::TextLayerTest {
protected:
  void SetUp() override {
    TextLayerTest::SetUp();
    reset_desktop_state();
    platform::reset_ini_cache();
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::path(ZDB_BINARY_DIR) / "desktop_tests" / info->name();
    fs::remove_all(root);
    home = root / "home";
    data = root / "data";
    fs::create_directories(home);
    fs::create_directories(data);
    setenv("ZDB_HOME", home.c_str(), 1);
    setenv("ZDB_DATA", data.c_str(), 1);
    platform::set_screen_metrics_provider([this] { return screen; });
    application_exit.install(counting_exit);
    saved_cwd = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    platform::set_screen_metrics_provider(nullptr);
    platform::reset_ini_cache();
    unsetenv("ZDB_HOME");
    unsetenv("ZDB_DATA");
    TextLayerTest::TearDown();
  }
  fs::path root, home, data, saved_cwd;
  platform::ScreenMetrics screen{1600, 1200, 96};
  int exits = 0;
  struct counting_exit_part final : application_exit_service {
    int& exits;
    explicit counting_exit_part(int& n) : exits(n) {}
    void exit_application() override {
      ++exits;
      throw CommandException(exiting_application_text);
    }
  } counting_exit{exits};
};

TEST_F(Desktop, TypedKeysReadDefaultsHexAndBooleans) {
  put(home / "t.dsk", "[Sec]\nHex=0x1F\nDollar=$1F\nBad=abc\nBool2=2\nText= some text \nneg=-12\n");
  EXPECT_EQ(read_ini_integer("t.dsk", "sec", "hex", 5, false), 31);
  EXPECT_EQ(read_ini_integer("t.dsk", "SEC", "DOLLAR", 5, false), 31);
  EXPECT_EQ(read_ini_integer("t.dsk", "sec", "bad", 5, false), 5);
  EXPECT_EQ(read_ini_integer("t.dsk", "sec", "missing", 5, false), 5);
  EXPECT_EQ(read_ini_integer("t.dsk", "sec", "neg", 5, false), -12);
  EXPECT_TRUE(read_ini_bool("t.dsk", "sec", "bool2", false, false));
  EXPECT_FALSE(read_ini_bool("t.dsk", "sec", "missing", false, false));
  EXPECT_EQ(read_ini_string("t.dsk", "sec", "text", "d", false), "some text");
  EXPECT_EQ(read_ini_string("t.dsk", "nosec", "text", "d", false), "d");

  write_ini_integer("t.dsk", "new", "count", -3, true);
  write_ini_bool("t.dsk", "sec", "flag", true, false);
  write_ini_string("t.dsk", "sec", "text", "changed", true);
  std::string f = slurp(home / "t.dsk");
  EXPECT_NE(f.find("Text=changed"), std::string::npos);
  EXPECT_NE(f.find("neg=-12\nFLAG=1\n"), std::string::npos) << f; // new key at the end of its section
  EXPECT_NE(f.find("[NEW]\nCOUNT=-3"), std::string::npos) << f;   // new section at the end
  EXPECT_EQ(read_ini_integer(home.string() + "/t.dsk", "new", "count", 0, true), -3);
}

TEST_F(Desktop, UnreadableFileWritesTheStatusLineAndKeepsValues) {
  fs::create_directories(home / "dir.dsk"); // a folder where the file should be
  std::string result = "earlier";
  read_ini_string("dir.dsk", "a", "b", "def", false, result);
  EXPECT_EQ(result, "earlier");
  EXPECT_EQ(read_ini_integer("dir.dsk", "a", "b", 9, false), 9);
  write_ini_integer("dir.dsk", "a", "b", 1, true);
  ASSERT_EQ(lines().size(), 3u);
  for (auto& l : lines()) EXPECT_EQ(l, "Error reading from INI File");
}

TEST_F(Desktop, PlacementWritesVideoModeThenTheNineKeysAndRoundTrips) {
  write_window_placement("p.dsk", "  STATUS ", 10, 300, 20, 200, 2, true, 7, 0, 0, true);
  std::string f = slurp(home / "p.dsk");
  EXPECT_EQ(f,
            "[VIDEO MODE]\nHEIGHT=1200\nWIDTH=1600\nFONTSIZE=96\n[STATUS]\nSTATUS_LEFT=10\nSTATUS_WIDTH=300\n"
            "STATUS_TOP=20\nSTATUS_HEIGHT=200\nSTATUS_STATE=2\nSTATUS_VISIBLE=1\nSTATUS_DATA1=7\nSTATUS_DATA2=0\n"
            "STATUS_DATA3=0\n");
  window_placement_record p;
  read_window_placement("p.dsk", " STATUS", p, true);
  EXPECT_EQ(p.left, 10);
  EXPECT_EQ(p.width, 300);
  EXPECT_EQ(p.top, 20);
  EXPECT_EQ(p.height, 200);
  EXPECT_EQ(p.state, 2);
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.data1, 7);
  window_placement_record q;
  q.left = 99;
  read_window_placement("p.dsk", "OTHER", q, false); // missing keys keep the current values
  EXPECT_EQ(q.left, 99);
}

struct FakeWindow : PlacedWindow {
  window_placement_record p;
  std::vector<window_placement_record> applied;
  window_placement_record placement() const override { return p; }
  void apply_placement(const window_placement_record& r) override { applied.push_back(r); }
};

TEST_F(Desktop, ExtraPlacementsRoundTripAndSkipAMissingStackWindow) {
  FakeWindow brk;
  brk.p = {1, 2, 3, 4, 0, true, 9, 9, 9};
  desktop_state.break_window = &brk;
  save_extra_placements("PPsetup.dsk");
  std::string f = slurp(home / "PPsetup.dsk");
  EXPECT_NE(f.find("BREAKWIN_DATA1=0"), std::string::npos);
  EXPECT_EQ(f.find("STACKZDBWIN"), std::string::npos);
  brk.p = {};
  load_extra_placements("PPsetup.dsk");
  ASSERT_EQ(brk.applied.size(), 1u);
  EXPECT_EQ(brk.applied[0].left, 1);
  EXPECT_EQ(brk.applied[0].height, 4);
}

class PrepareDesktop : public Desktop {
protected:
  void defaults(const std::string& text) { put(data / "PPVIDMOD.DEF", text); }
  void default_desktop(const std::string& name, int version, const std::string& extra = "") {
    put(data / name, "[SCREENTYPE]\nFILENAME=" + name + "\n[SETTINGS]\nINIFILEVERSION=" + std::to_string(version) +
                         "\n[CPU]\nCPU_LEFT=5\n" + extra);
  }
  std::string boxes() {
    std::string s;
    for (auto& b : dialogs.shown) s += b.text + "|";
    return s;
  }
  fs::path desk() { return home / "PPsetup.dsk"; }
};

TEST_F(PrepareDesktop, ScreenWidthAndDpiChooseTheDefaultDesktop) {
  struct Case {
    platform::ScreenMetrics screen;
    const char* expect;
  };
  defaults("[1600]\n120=A.DSK\n[1280]\nDEFAULT=B.DSK\n[1024]\nDEFAULT=C.DSK\n[DEFAULT]\nDEFAULT=D.DSK\n[800]\nDEFAULT=E.DSK\n");
  for (const char* n : {"A.DSK", "B.DSK", "C.DSK", "D.DSK", "E.DSK"}) default_desktop(n, 1);
  const Case cases[] = {
      {{1600, 1200, 120}, "A.DSK"}, // width and dpi
      {{1600, 1200, 96}, "B.DSK"},  // no entry for 1600: at least 1280 x 1024
      {{1100, 800, 96}, "C.DSK"},   // at least 1024 x 768
      {{1280, 900, 96}, "B.DSK"},   // section 1280 by width
      {{640, 480, 96}, "D.DSK"},    // nothing fits: DEFAULT
      {{800, 600, 96}, "E.DSK"},
  };
  for (const Case& c : cases) {
    fs::remove(desk());
    screen = c.screen;
    prepare_desktop_file("PPsetup.dsk");
    EXPECT_EQ(read_ini_string("PPsetup.dsk", "SCREENTYPE", "FILENAME", "", true), c.expect) << c.screen.width;
  }
  EXPECT_TRUE(dialogs.shown.empty()); // a missing desktop is copied without a box
}

TEST_F(PrepareDesktop, VideoModeChangeOverwritesKeysButKeepsExtraSections) {
  defaults("[DEFAULT]\nDEFAULT=PP1280.DSK\n");
  default_desktop("PP1280.DSK", 1);
  put(desk(), "[SCREENTYPE]\nFILENAME=OTHER.DSK\n[CPU]\nCPU_LEFT=77\nCPU_TOP=3\n[MINE]\nX=1\n");
  prepare_desktop_file("PPsetup.dsk");
  EXPECT_EQ(boxes(), "Video mode has Changed. Loading default desktop file.|");
  EXPECT_EQ(dialogs.shown[0].icon, platform::MsgIcon::Information);
  EXPECT_EQ(read_ini_integer("PPsetup.dsk", "CPU", "CPU_LEFT", 0, true), 5);
  EXPECT_EQ(read_ini_integer("PPsetup.dsk", "CPU", "CPU_TOP", 0, true), 3);
  EXPECT_EQ(read_ini_integer("PPsetup.dsk", "MINE", "X", 0, true), 1);
  EXPECT_EQ(read_ini_string("PPsetup.dsk", "SCREENTYPE", "FILENAME", "", true), "PP1280.DSK");
}

TEST_F(PrepareDesktop, VersionUpgradeRefreshesOnlyWhenTheDefaultsAreNewer) {
  defaults("[DEFAULT]\nDEFAULT=pp1280.dsk\n");
  struct Case {
    int desk_version, default_version;
    bool refreshed;
  };
  for (Case c : {Case{3, 4, true}, Case{3, 0, false}, Case{4, 4, false}, Case{5, 4, false}}) {
    dialogs.shown.clear();
    default_desktop("pp1280.dsk", c.default_version);
    put(desk(), "[SCREENTYPE]\nFILENAME=PP1280.DSK \n[SETTINGS]\nINIFILEVERSION=" + std::to_string(c.desk_version) +
                    "\n[CPU]\nCPU_LEFT=77\n");
    prepare_desktop_file("PPsetup.dsk");
    EXPECT_EQ(read_ini_integer("PPsetup.dsk", "CPU", "CPU_LEFT", 0, true), c.refreshed ? 5 : 77) << c.desk_version;
    EXPECT_EQ(boxes(), c.refreshed ? "The default desktop files have been upgraded to a newer version. Loading "
                                     "default desktop file.|"
                                   : "")
        << c.desk_version << " " << c.default_version;
  }
}

TEST_F(PrepareDesktop, MissingFilesEndTheProgramWithTheirBox) {
  EXPECT_THROW(prepare_desktop_file("PPsetup.dsk"), CommandException);
  EXPECT_EQ(boxes(), "ZDBPPCNEXUS Debugger Error - Can't find default desktop files. Halting.|");
  dialogs.shown.clear();
  defaults("[DEFAULT]\nDEFAULT=GONE.DSK\n");
  EXPECT_THROW(prepare_desktop_file("PPsetup.dsk"), CommandException);
  EXPECT_EQ(boxes(), "Can't find default desktop files. Halting.|");
  dialogs.shown.clear();
  defaults("[1280]\nDEFAULT=\n");
  EXPECT_THROW(prepare_desktop_file("PPsetup.dsk"), CommandException);
  EXPECT_EQ(boxes(), "Can't find default desktop files. Halting.|");
  EXPECT_EQ(exits, 3);
  EXPECT_EQ(dialogs.shown[0].icon, platform::MsgIcon::Error);
}

TEST_F(PrepareDesktop, UnwritableDesktopHalts) {
  defaults("[DEFAULT]\nDEFAULT=A.DSK\n");
  default_desktop("A.DSK", 1);
  const fs::path desk_file = home / "nofolder" / "PPsetup.dsk";
  testing::internal::CaptureStderr();
  EXPECT_THROW(prepare_desktop_file(desk_file.string()), CommandException);
  // The box names no file; the line after it names the file and the reason.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(desk_file.string() + ": No such file or directory"),
            std::string::npos);
  EXPECT_EQ(boxes(), "Error in desktop files. Halting.|");
}

// A 1 GB one-line desktop once took minutes and gigabytes: over 16 MB it is refused as damaged.
TEST_F(PrepareDesktop, DesktopOver16MBIsRefusedAsDamaged) {
  defaults("[DEFAULT]\nDEFAULT=A.DSK\n");
  default_desktop("A.DSK", 1);
  {
    std::ofstream out(desk(), std::ios::binary);
    out << "[SCREENTYPE]\nFILENAME=";
    out.seekp(17 * 1024 * 1024);
    out << "A.DSK\n";
  }
  testing::internal::CaptureStderr();
  EXPECT_THROW(prepare_desktop_file("PPsetup.dsk"), CommandException);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(desk().string() + ": larger than 16 MB, refused as damaged"),
            std::string::npos);
  EXPECT_EQ(boxes(), "Error in desktop files. Halting.|");
}

// Placements from a damaged desktop are limited to the screen before any window is made that size.
TEST(DesktopPlacement, LimitToScreen) {
  struct Case {
    window_placement_record in, out;
    bool changed;
  };
  const int32_t big = 2147483647, low = -2147483647 - 1;
  const Case cases[] = {
      {{10, 300, 20, 200, 0}, {10, 300, 20, 200, 0}, false},
      {{0, 100000, 0, 100000, 0}, {0, 1280, 0, 1024, 0}, true},
      {{big, big, big, big, 2}, {1230, 1280, 974, 1024, 2}, true},
      {{low, 300, low, 200, 0}, {-250, 300, 0, 200, 0}, true},
      {{5000, 300, 4000, 200, 0}, {1230, 300, 974, 200, 0}, true},
      {{-20, 300, 10, 200, 0}, {-20, 300, 10, 200, 0}, false},  // partly off screen is fine
      {{10, -5, 10, -5, 7}, {10, 0, 10, 0, 0}, true},
  };
  for (const Case& c : cases) {
    window_placement_record p = c.in;
    EXPECT_EQ(limit_to_screen(p, 1280, 1024), c.changed) << c.in.left << " " << c.in.width;
    EXPECT_EQ(std::tie(p.left, p.width, p.top, p.height, p.state),
              std::tie(c.out.left, c.out.width, c.out.top, c.out.height, c.out.state))
        << c.in.left << " " << c.in.width << " -> " << p.left << " " << p.width << " " << p.top << " " << p.height;
  }
}

TEST_F(PrepareDesktop, ShippedDefaultsAreComplete) {
  unsetenv("ZDB_DATA");
  setenv("ZDB_DATA", (fs::path(ZDB_SOURCE_DIR) / "data").c_str(), 1);
  for (platform::ScreenMetrics s : {platform::ScreenMetrics{1920, 1080, 96}, platform::ScreenMetrics{1280, 1024, 96},
                                    platform::ScreenMetrics{1024, 768, 96}, platform::ScreenMetrics{800, 600, 96}}) {
    fs::remove(desk());
    screen = s;
    prepare_desktop_file("PPsetup.dsk");
    std::string type = read_ini_string("PPsetup.dsk", "SCREENTYPE", "FILENAME", "", true);
    EXPECT_FALSE(type.empty());
    EXPECT_GT(read_ini_integer("PPsetup.dsk", "SETTINGS", "INIFILEVERSION", 0, true), 0);
    window_placement_record p;
    read_window_placement("PPsetup.dsk", "MAINWIN", p, true);
    EXPECT_GT(p.width, 0);
    EXPECT_LE(p.width, s.width < 1024 ? 1024 : s.width);
    // The second variables window opens beside the first, not on top of it.
    window_placement_record v1, v2;
    read_window_placement("PPsetup.dsk", "VARIABLES", v1, true);
    read_window_placement("PPsetup.dsk", "VARIABLES2", v2, true);
    EXPECT_FALSE(v1.left == v2.left && v1.top == v2.top) << type;
    // A second start on the same screen keeps the desktop.
    prepare_desktop_file("PPsetup.dsk");
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(PrepareDesktop, ProgrammerUsesItsOwnIndexAndRefreshesQuietly) {
  use_programmer_desktop();
  EXPECT_THROW(prepare_desktop_file("CFLSHPPCZ.dsk"), CommandException);
  EXPECT_EQ(boxes(), "CFLSHPPCZ Programmer Error - Can't find default desktop files. Halting.|");
  dialogs.shown.clear();
  put(data / "CFLSVIDM.DEF", "[DEFAULT]\nDEFAULT=F.DSK\n");
  default_desktop("F.DSK", 2);
  put(home / "CFLSHPPCZ.dsk", "[SCREENTYPE]\nFILENAME=OTHER.DSK\n");
  prepare_desktop_file("CFLSHPPCZ.dsk");
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(read_ini_string("CFLSHPPCZ.dsk", "SCREENTYPE", "FILENAME", "", true), "F.DSK");
  // The shipped index names desktops that exist.
  setenv("ZDB_DATA", (fs::path(ZDB_SOURCE_DIR) / "data").c_str(), 1);
  fs::remove(home / "CFLSHPPCZ.dsk");
  prepare_desktop_file("CFLSHPPCZ.dsk");
  EXPECT_GT(read_ini_integer("CFLSHPPCZ.dsk", "MAINWIN", "MAINWIN_WIDTH", 0, true), 0);
}

// ---- file-name prompts ----

class Prompts : public Desktop {
protected:
  void SetUp() override {
    Desktop::SetUp();
    work = root / "work";
    dflt = root / "dflt";
    fs::create_directories(work);
    fs::create_directories(dflt);
    fs::current_path(work);
    dir = dflt.string();
  }
  bool get(std::string& name, const std::string& filter = "Elf file (*.elf) | *.elf") {
    return get_file_name(name, 255, "Title", filter, dir, 255, true);
  }
  fs::path work, dflt;
  std::string dir;
};

TEST_F(Prompts, FilterExtensionAndDialogNames) {
  EXPECT_EQ(filter_extension("Macro/Script File (*.mac) | *.mac;*.zdb;*.scr"), "mac");
  EXPECT_EQ(filter_extension("no bar *.mac"), "");
  EXPECT_EQ(filter_extension("All (*.*)|*.*"), "");
  EXPECT_EQ(filter_extension("x|noext"), "");
  EXPECT_EQ(resolve_dialog_name("/a/main.$_~", "Elf (*.elf) | *.elf"), "/a/main.elf");
  EXPECT_EQ(resolve_dialog_name("/a/main.x", "Elf (*.elf) | *.elf"), "/a/main.x");
  EXPECT_EQ(resolve_dialog_name("/a/b/../main.x", "Elf (*.elf) | *.elf"), "/a/b/");
}

TEST_F(Prompts, BareNameIsLookedForInCurrentThenDefaultThenProgramFolder) {
  put(dflt / "main.elf", "x");
  std::string name = "main";
  EXPECT_TRUE(get(name));
  EXPECT_EQ(name, (dflt / "main.elf").string());
  EXPECT_EQ(desktop_state.file_dialog_status, 0);
  EXPECT_EQ(dir, dflt.string());

  put(work / "main.elf", "x");
  name = "main";
  EXPECT_TRUE(get(name));
  EXPECT_EQ(fs::path(name), fs::path("main.elf"));
  EXPECT_EQ(dir, work.string()); // update_directory takes the folder of the file found

  dir = dflt.string();
  put(home / "prog.elf", "x");
  name = "PROG";
  EXPECT_TRUE(get(name));
  EXPECT_EQ(name, (home / "prog.elf").string()); // case-insensitive match in the program folder

  name = "none";
  EXPECT_FALSE(get(name));
  EXPECT_EQ(desktop_state.file_dialog_status, 2);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Prompts, InvalidFolderFailsWithItsStatusLine) {
  std::string name = (root / "nofolder" / "x.elf").string();
  EXPECT_FALSE(get(name));
  EXPECT_EQ(desktop_state.file_dialog_status, 2);
  EXPECT_EQ(lines().back(), "Error : Invalid Path.(" + (root / "nofolder").string() + ")");
}

TEST_F(Prompts, InvalidDefaultFolderSwitchesToTheProgramFolder) {
  dir = (root / "gone").string();
  put(home / "a.elf", "x");
  std::string name = "a";
  EXPECT_TRUE(get(name));
  EXPECT_EQ(lines()[0], "Default directory path is invalid.(" + (root / "gone").string() + ")");
  EXPECT_EQ(lines()[1], "Switching to working directory.");
  EXPECT_EQ(fs::current_path(), home);
  EXPECT_EQ(name, (home / "a.elf").string());
}

TEST_F(Prompts, DialogRetriesUntilAnExistingFileOrCancel) {
  put(work / "main.elf", "x");
  dialogs.file_answers = {{true, (work / "nothere.elf").string()}, {true, (work / "main.$_~").string()}};
  std::string name = (work.string() + "/");
  EXPECT_TRUE(get(name));
  EXPECT_EQ(name, (work / "main.elf").string());
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[0].kind, "open");
  EXPECT_EQ(dialogs.shown[0].request.initial_dir, work.string());
  EXPECT_EQ(dialogs.shown[0].request.file_name, " *.elf"); // the filter's first pattern, blanks kept
  EXPECT_EQ(dialogs.shown[0].request.default_ext, "$_~");
  EXPECT_EQ(dialogs.shown[1].text, "Error - File " + (work / "nothere.elf").string() + " does not exist.");
  EXPECT_EQ(dialogs.shown[2].request.file_name, " *.elf");

  name = "";
  EXPECT_FALSE(get(name)); // no answer queued: cancelled
  EXPECT_EQ(desktop_state.file_dialog_status, 1);
  EXPECT_EQ(dialogs.shown.back().request.initial_dir, dir);

  desktop_state.force_dialog = true;
  name = "main.elf";
  EXPECT_FALSE(get(name));
  EXPECT_FALSE(desktop_state.force_dialog);
  EXPECT_EQ(dialogs.shown.back().request.file_name, "main.elf");
}

TEST_F(Prompts, OverlongNamesAreNotFoundRatherThanCut) {
  std::string longdir = (work / std::string(200, 'd')).string();
  put(fs::path(longdir) / (std::string(60, 'f') + ".elf"), "x");
  std::string name = longdir + "/" + std::string(60, 'f');
  EXPECT_FALSE(get(name));
  EXPECT_EQ(desktop_state.file_dialog_status, 2);
  dialogs.file_answers = {{true, longdir + "/" + std::string(60, 'f') + ".elf"}};
  name = "*";
  EXPECT_FALSE(get(name)); // refused, then cancelled
  EXPECT_EQ(dialogs.shown[1].text.rfind("Error - File ", 0), 0u);
}

// The built-in rules with a macro playing.
struct PlayingLookup final : FileLookup {
  builtin_file_lookup rules;
  bool find_file(std::string& name, const std::string& dd) override { return rules.find_file(name, dd); }
  bool path_valid(const std::string& path, bool verbose) override { return rules.path_valid(path, verbose); }
  std::string program_folder() override { return rules.program_folder(); }
  bool macro_playing() override { return true; }
};

TEST_F(Prompts, NewFileName) {
  std::string name = "out";
  EXPECT_TRUE(get_new_file_name(name, 255, "Save", "Log (*.log) | *.log", dir, 255, false));
  EXPECT_EQ(name, dflt.string() + "/out.log");
  EXPECT_TRUE(dialogs.shown.empty());

  name = "";
  dialogs.file_answers = {{true, (work / "new.$_~").string()}};
  EXPECT_TRUE(get_new_file_name(name, 255, "Save", "Log (*.log) | *.log", dir, 255, true));
  EXPECT_EQ(name, (work / "new.log").string());
  EXPECT_EQ(dialogs.shown.back().kind, "save");
  EXPECT_EQ(dir, work.string());

  PlayingLookup playing;
  auto* previous = file_lookup.replace(playing);
  name = "";
  size_t shown = dialogs.shown.size();
  EXPECT_FALSE(get_new_file_name(name, 255, "Save", "Log (*.log) | *.log", dir, 255, false));
  EXPECT_EQ(desktop_state.file_dialog_status, 1);
  EXPECT_EQ(dialogs.shown.size(), shown);
  file_lookup.restore(previous);

  name = (root / "nofolder" / "x").string();
  EXPECT_FALSE(get_new_file_name(name, 255, "Save", "Log (*.log) | *.log", dir, 255, false));
  EXPECT_EQ(desktop_state.file_dialog_status, 2);
}

}  // namespace
