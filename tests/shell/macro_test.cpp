#include "shell_fixture.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using MacroTest = ShellTest;

TEST_F(MacroTest, NestedScriptPlaysThenOuterResumes) {
  write_file("inner.mac", "rem inner 1\nrem inner 2\n");
  write_file("outer.mac", "rem outer 1\nscript " + (root / "inner.mac").string() + "\nrem outer 2\n");
  type("script " + (root / "outer.mac").string());
  std::vector<std::string> rems;
  for (const auto& l : lines())
    if (l.find(">\x01rem") == 0) rems.push_back(l.substr(2));
  EXPECT_EQ(rems, (std::vector<std::string>{"rem outer 1", "rem inner 1", "rem inner 2", "rem outer 2"}));
  EXPECT_EQ(macro_state.level, 0);
  EXPECT_FALSE(gui_status.macro_playing());
  EXPECT_EQ(view.status, "Ready");
  EXPECT_EQ(command_window.command_history.size(), 2u);  // played lines are not kept
}

TEST_F(MacroTest, EscapeDuringPlaybackAbortsAllFiles) {
  write_file("m.mac", "rem 1\nrem 2\nrem 3\n");
  int pumps = 0;
  clock.set_step_us(20'000);  // the event pump runs at most every 15 ms of the host's time
  platform::set_host_clock(&clock);
  platform::set_pump_events_hook([&] {
    if (++pumps == 2) {
      char esc = key_escape;
      Edit1KeyPress(esc);
    }
  });
  type("macro " + (root / "m.mac").string());
  platform::set_host_clock(nullptr);
  EXPECT_TRUE(said("Macro file execution terminated by user."));
  EXPECT_FALSE(said(echo("rem 3")));
  EXPECT_EQ(macro_state.level, 0);
}

TEST_F(MacroTest, EleventhFileIsRefusedWhoeverPushesIt) {
  write_file("x.mac", "rem\n");
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(open_macro_file((root / "x.mac").string()));
  EXPECT_FALSE(open_macro_file((root / "x.mac").string()));
  EXPECT_EQ(last(), "Too many script files nested ... Command ignored");
  EXPECT_EQ(macro_state.level, 10);
  close_all_macro_files();
}

TEST_F(MacroTest, FailedOpenLeavesLevelUnchanged) {
  write_file("x.mac", "rem\n");
  ASSERT_TRUE(open_macro_file((root / "x.mac").string()));
  EXPECT_FALSE(open_macro_file((root / "missing.mac").string()));
  EXPECT_EQ(last().rfind("Macro File Error : ", 0), 0u);
  EXPECT_EQ(macro_state.level, 1);
  close_all_macro_files();
}

TEST_F(MacroTest, LongLinesAreKeptWholeAndCrLfIsTrimmed) {
  const std::string line = "rem " + std::string(300, 'x');
  write_file("m.mac", line + "\r\n");
  ASSERT_TRUE(open_macro_file((root / "m.mac").string()));
  EXPECT_EQ(read_macro_line(), line);
  EXPECT_EQ(read_macro_line(), "");
  EXPECT_EQ(macro_state.level, 0);
}

TEST_F(MacroTest, ScriptMessages) {
  type("script " + (root / "nope.mac").string());
  EXPECT_EQ(last(), "Macro aborted - File not found.");
  gui_status.set_macro_playing(true);
  execute_command("script");
  EXPECT_EQ(last(), "Parameter invalid (required during MACRO playback).");
}

TEST_F(MacroTest, RecordThenReplay) {
  const std::string rec = (root / "rec.mac").string();
  type("macrostart " + rec);
  EXPECT_EQ(last(), "Macro recording started.(" + rec + ")");
  EXPECT_TRUE(gui_status.macro_recording());
  type("rem first");
  type("test ; with a comment");
  type("macrostart again");
  EXPECT_EQ(last(), "Macro recording already in progress.");
  type("macroend");
  EXPECT_EQ(last(), "Macro recording ended.");
  EXPECT_EQ(slurp(rec), "rem first\ntest \nmacrostart again\n\n");

  type("macroend");
  EXPECT_EQ(last(), "Error : Macro recording not in progress.");
  write_file("rec.mac", "rem first\ntest\n");
  clear_output();
  type("macro " + rec);
  EXPECT_TRUE(said("Source Path = " + app_state.default_directory));
}

TEST_F(MacroTest, ExistingRecordingFileAppendsReplacesOrAsks) {
  const fs::path f = write_file("rec.mac", "old\n");
  type("macrostart " + f.string() + " a");
  EXPECT_EQ(last(), "Macro recording started. Appending to file.");
  type("macroend");
  EXPECT_EQ(slurp(f).rfind("old\n", 0), 0u);

  type("macrostart " + f.string() + " R");
  type("macroend");
  EXPECT_EQ(slurp(f).find("old"), std::string::npos);
  EXPECT_TRUE(dialogs.shown.empty());

  dialogs.choice_answers = {1};  // &Append
  type("macrostart " + f.string());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "Macro Already Exists!");
  EXPECT_EQ(dialogs.shown[0].request.filter, "&Overwrite|&Append|&Cancel");
  EXPECT_EQ(last(), "Macro recording started. Appending to file.");
  type("macroend");

  dialogs.choice_answers = {-1};  // Esc
  type("macrostart " + f.string());
  EXPECT_EQ(last(), "Macro recording canceled. File not open.");
  EXPECT_FALSE(gui_status.macro_recording());
}

TEST_F(MacroTest, MacrostartRefusedInsideAMacroFile) {
  write_file("m.mac", "macrostart " + (root / "r.mac").string() + "\n");
  type("macro " + (root / "m.mac").string());
  EXPECT_TRUE(said("Macrostart not allowed in a macro file."));
  EXPECT_FALSE(fs::exists(root / "r.mac"));
}

TEST_F(MacroTest, MacrostopClosesEverything) {
  write_file("x.mac", "rem\n");
  open_macro_file((root / "x.mac").string());
  open_macro_file((root / "x.mac").string());
  stop_macros();
  EXPECT_EQ(macro_state.level, 0);
  EXPECT_FALSE(gui_status.macro_playing());
}

}  // namespace
}  // namespace zdb::test
