#include "shell_fixture.h"
#include "shell/hint_popup.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, ButtonsAndMenuItemsIssueTheirCommandTexts) {
  zdb::test::fakes().main_window_actions.on_last_loaded_file = [] { return std::string("app.elf"); };
  bool dual = false;
  zdb::test::fakes().main_window_actions.on_dual_core_device = [&] { return dual; };
  const std::pair<int, const char*> buttons[] = {
      {1, "loadall"}, {2, "loadall app.elf"}, {3, "reset"}, {4, "step"}, {5, "stepfor"}, {6, "go"},
      {7, " "}, {9, "macrostart"}, {10, "Logfile"}, {13, "Help"}, {16, "R"}, {71, "TRIGGER"}, {72, "ARM"},
      {73, "SHOWDATA"}, {80, "HLOADDIALOG"}, {81, "HST"}, {82, "HSTEPFOR"}, {83, "HGO"},
      {84, "HLOADMAPDIALOG"}, {91, "SHOWSPR"}, {92, "SHOWMMU"}};
  for (const auto& [tag, text] : buttons) {
    const ui_action a = speed_button_action(tag);
    EXPECT_EQ(a.kind, ui_action_kind::command) << tag;
    EXPECT_EQ(a.command, text) << tag;
  }
  dual = true;
  const std::pair<int, const char*> dual_buttons[] = {{4, "stepall"}, {5, "stepforall"}, {6, "goall"},
                                                      {81, "HSTEPALL"}, {82, "HSTEPFORALL"}, {83, "HGOALL"}};
  for (const auto& [tag, text] : dual_buttons) EXPECT_EQ(speed_button_action(tag).command, text) << tag;

  const std::pair<int, const char*> items[] = {
      {11, "HLoad"}, {12, "HLoad app.elf"}, {14, "macrostart"}, {16, "Logfile"}, {17, "Logfile"},
      {18, "Quit"}, {21, "Reset"}, {22, "Step"}, {23, "Stepfor"}, {24, "Go"}, {25, "Stop"},
      {27, "ShowTrace"}, {81, "SETUP"}, {69, "Colors"}, {48, "Loaddesk"}, {49, "Savedesk"},
      {92, "SHOWMMU"}, {91, "SHOWSPR"}, {51, "Help"}};
  for (const auto& [tag, text] : items) {
    const ui_action a = menu_action(tag);
    EXPECT_EQ(a.kind, ui_action_kind::command) << tag;
    EXPECT_EQ(a.command, text) << tag;
  }
  EXPECT_EQ(menu_action(13).kind, ui_action_kind::play_macro);
  EXPECT_EQ(menu_action(15).kind, ui_action_kind::stop_macro);
  EXPECT_EQ(menu_action(144).window, "TVarWatch1");
}

TEST_F(MainWindowTest, StopMacroButtonStopsPlaybackOrEndsRecording) {
  write_file("x.mac", "rem\n");
  open_macro_file((root / "x.mac").string());
  gui_status.set_macro_playing(true);
  perform_action(speed_button_action(14));
  EXPECT_EQ(macro_state.level, 0);
  EXPECT_EQ(last(), "Macro aborted by user.");
  perform_action(speed_button_action(14));
  EXPECT_EQ(last(), "Error : Macro recording not in progress.");
}

TEST_F(MainWindowTest, StopAndRepeatLastCommand) {
  perform_action(menu_action(19));  // empty history: nothing
  EXPECT_TRUE(lines().empty());
  perform_action(menu_action(25));
  EXPECT_EQ(last(), "Invalid command or parameter.");
  type("test");
  clear_output();
  perform_action(menu_action(19));
  EXPECT_EQ(lines().front(), echo("test"));
}

TEST_F(MainWindowTest, CloseAsksUnlessPlayingOrConfirmationOff) {
  dialogs.message_answers = {platform::BtnNo};
  EXPECT_FALSE(form_close_query());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Exit Application?");
  dialogs.message_answers = {platform::BtnYes};
  EXPECT_TRUE(form_close_query());  // a refused close does not block the next one
  EXPECT_TRUE(console_state.key_waiting);
  EXPECT_FALSE(form_close_query());  // already closing

  reset_main_window();
  gui_status.set_macro_playing(true);
  EXPECT_TRUE(form_close_query());
  EXPECT_EQ(dialogs.shown.size(), 2u);

  reset_main_window();
  gui_status.set_macro_playing(false);
  int closes = 0;
  zdb::test::fakes().main_window_ui.on_close_main_window = [&] {
    ++closes;
    EXPECT_TRUE(form_close_query());
  };
  perform_action(menu_action(118));
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(main_window.exit_confirmation);
  EXPECT_EQ(dialogs.shown.size(), 2u);  // no question
}

TEST_F(MainWindowTest, HintTogglesSayTheyChanged) {
  perform_action(menu_action(122));
  EXPECT_TRUE(hint_options().show_as_popup);
  EXPECT_EQ(last(), "Hint: settings have changed. Use the SAVEDESK command to save changes.");
  perform_action(menu_action(121));
  EXPECT_TRUE(hint_options().hints_disabled);
}

TEST_F(MainWindowTest, KeyTypedElsewhereGoesToTheCommandField) {
  std::vector<char> sent;
  zdb::test::fakes().key_delivery.on_start = [] { return true; };
  zdb::test::fakes().key_delivery.on_deliver = [&](const key_event& e) {
    if (e.message == WM_KEYDOWN && e.ch) sent.push_back(e.ch);
  };
  char key = 'x';
  redirect_key_to_command_window(key);
  while (playback_step()) {
  }
  EXPECT_EQ(sent, std::vector<char>{'x'});
  EXPECT_EQ(key, 0);
  key = key_escape;  // Esc only focuses the field
  redirect_key_to_command_window(key);
  EXPECT_FALSE(key_player.playing);
}

}  // namespace
}  // namespace zdb::test
