#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/forms/qt_platform.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace zdb::platform;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope.
struct EnvGuard {
  std::string name;
  std::string old;
  bool had;
  EnvGuard(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (had) old = o;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvGuard() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(Paths, SettingsFolderChain) {
  fs::path base = fs::path(ZDB_BINARY_DIR) / "paths_settings";
  fs::remove_all(base);
  {
    EnvGuard h("ZDB_HOME", (base / "home").c_str());
    EXPECT_EQ(settings_folder(), base / "home");
    EXPECT_TRUE(fs::is_directory(base / "home"));
  }
  {
    EnvGuard h("ZDB_HOME", nullptr);
    EnvGuard x("XDG_CONFIG_HOME", (base / "xdg").c_str());
    EXPECT_EQ(settings_folder(), base / "xdg" / "zdbppc");
  }
  {
    EnvGuard h("ZDB_HOME", nullptr);
    EnvGuard x("XDG_CONFIG_HOME", nullptr);
    EnvGuard home("HOME", (base / "user").c_str());
    EXPECT_EQ(settings_folder(), base / "user" / ".config" / "zdbppc");
  }
}

TEST(Paths, DataFolderFromEnvironmentElseTheSourceTree) {
  {
    EnvGuard d("ZDB_DATA", "/some/where");
    EXPECT_EQ(data_folder(), fs::path("/some/where"));
  }
  EnvGuard d("ZDB_DATA", nullptr);
  EXPECT_TRUE(fs::exists(data_folder() / "PPVIDMOD.DEF"));
  // An installed program's data lies beside it; this test runs in the build tree, which has none there.
  EXPECT_EQ(installed_data_folder("/opt/z/bin"), fs::path("/opt/z/share/zdbppc"));
  EXPECT_EQ(data_folder(), fs::path(ZDB_SOURCE_DIR) / "data");
}

TEST(Paths, FindExistingPathConvertsSeparatorsAndIgnoresCase) {
  fs::path base = fs::path(ZDB_BINARY_DIR) / "paths_find";
  fs::remove_all(base);
  fs::create_directories(base / "Src" / "Sub");
  std::ofstream(base / "Src" / "Sub" / "Main.C") << "x";
  auto p = find_existing_path(base.string() + "\\SRC\\sub\\main.c");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, base / "Src" / "Sub" / "Main.C");
  auto rel = find_existing_path("src/SUB/MAIN.c", base);
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, base / "Src" / "Sub" / "Main.C");
  EXPECT_FALSE(find_existing_path(base.string() + "/src/none.c"));
  EXPECT_FALSE(find_existing_path(""));
  // Found, but too long to keep: not found rather than cut.
  EXPECT_FALSE(find_existing_path(base.string() + "/src/sub/main.c", {}, 10));
  EXPECT_EQ(convert_separators("a\\b\\c"), "a/b/c");
}

TEST(Clock, FakeClockPassesTimeWithoutWaiting) {
  FakeClock c(100);
  set_clock(&c);
  EXPECT_EQ(zdb::platform::clock().now_us(), 100u);
  zdb::platform::clock().pass_us(5'000'000);
  EXPECT_EQ(zdb::platform::clock().now_us(), 5'000'100u);
  EXPECT_EQ(c.passed_us(), 5'000'000u);
  c.set_step_us(10);
  uint64_t a = zdb::platform::clock().now_us();
  EXPECT_EQ(zdb::platform::clock().now_us(), a + 10);
  c.set_counter_frequency(2'000'000);
  c.set_step_us(0);
  EXPECT_EQ(zdb::platform::clock().counter(), 2 * zdb::platform::clock().now_us());
  set_clock(nullptr);
  uint64_t s1 = zdb::platform::clock().now_us();
  zdb::platform::clock().pass_us(1000);
  EXPECT_GE(zdb::platform::clock().now_us() - s1, 1000u);
}

// The throttle follows the host's time: a simulated board's clock, which stands still while nothing uses
// the board, never holds the events back.
TEST(Events, PumpIsThrottledByTheHostsTimeAndBeepGoesThroughItsHook) {
  FakeClock c(0), board(0);
  set_host_clock(&c);
  board.set_step_us(0);
  set_clock(&board);
  int pumps = 0, beeps = 0;
  pump_events(); // no hook: nothing
  set_pump_events_hook([&] { ++pumps; });
  pump_events();
  pump_events();
  EXPECT_EQ(pumps, 1);
  c.advance_ms(pump_interval_ms);
  pump_events();
  EXPECT_EQ(pumps, 2);
  pump_events_now();
  EXPECT_EQ(pumps, 3);
  // A hook that pumps again does not recurse.
  set_pump_events_hook([&] {
    ++pumps;
    pump_events_now();
  });
  pump_events_now();
  EXPECT_EQ(pumps, 4);
  system_beep();
  set_beep_hook([&] { ++beeps; });
  system_beep();
  EXPECT_EQ(beeps, 1);
  reset_event_hooks();
  set_clock(nullptr);
  set_host_clock(nullptr);
}

TEST(Dialogs, ScriptedAnswersAndRecordedBoxes) {
  ScriptedDialogs s;
  set_dialogs(&s);
  s.message_answers = {BtnNo};
  EXPECT_EQ(dialogs().message_box("T", "q?", MsgIcon::Question, BtnYes | BtnNo), unsigned(BtnNo));
  EXPECT_EQ(dialogs().message_box("T", "again", MsgIcon::Question, BtnYes | BtnNo | BtnCancel), unsigned(BtnCancel));
  EXPECT_EQ(dialogs().message_box("T", "ok", MsgIcon::Error, BtnOk), unsigned(BtnOk));
  s.choice_answers = {1};
  EXPECT_EQ(dialogs().choice_box("T", "Logfile Already Exists!", MsgIcon::Warning, {"&Overwrite", "&Append", "&Cancel"}), 1);
  EXPECT_EQ(dialogs().choice_box("T", "x", MsgIcon::None, {"a"}), -1);
  std::string v = "proposal";
  s.input_answers = {{true, "typed"}};
  EXPECT_TRUE(dialogs().input_box("T", "Value", v));
  EXPECT_EQ(v, "typed");
  EXPECT_FALSE(dialogs().input_box("T", "Value", v));
  EXPECT_EQ(v, "typed");
  FileDialogRequest r;
  r.file_name = "a.elf";
  s.file_answers = {{true, "/x/b.elf"}};
  EXPECT_TRUE(dialogs().open_file(r));
  EXPECT_EQ(r.file_name, "/x/b.elf");
  EXPECT_FALSE(dialogs().save_file(r));
  ASSERT_EQ(s.shown.size(), 9u);
  EXPECT_EQ(s.shown[0].text, "q?");
  EXPECT_EQ(s.shown[3].request.filter, "&Overwrite|&Append|&Cancel");
  EXPECT_EQ(s.shown[7].request.file_name, "a.elf");
  EXPECT_EQ(s.shown[8].kind, "save");
  set_dialogs(nullptr);
  // The headless service answers with the safe default, and says which on stderr (a take-over question
  // of the programmer link is closed without a choice).
  testing::internal::CaptureStderr();
  EXPECT_EQ(dialogs().message_box("T", "headless", MsgIcon::None, BtnYes | BtnNo), unsigned(BtnYes));
  EXPECT_EQ(dialogs().choice_box("Vortexa", "take over?", MsgIcon::Question, {"&Yes", "&No"}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[T] headless\n[T] nobody to answer, Yes taken.\n"
            "[Vortexa] take over?\n[Vortexa] nobody to answer, closed without a choice.\n");
  EXPECT_FALSE(dialogs().open_file(r));
}

TEST(QtDialogs, FilterTranslation) {
  EXPECT_EQ(qt_filter_from("Macro/Script File (*.mac) | *.mac;*.zdb;*.scr"),
            "Macro/Script File (*.mac) (*.mac *.zdb *.scr)");
  EXPECT_EQ(qt_filter_from("A|*.a|B|*.b"), "A (*.a);;B (*.b)");
  EXPECT_EQ(qt_filter_from("no pattern"), "");
}

}  // namespace
