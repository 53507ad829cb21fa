/*
 * Drives the command window through the shell fixture: type() enters a line as if from the edit
 * field, lines() and last() read the output, and view holds the field, the status text and the
 * poll timer. The tests cover the echo and the unknown-command answer; how exceptions are written
 * and how busy and the timer are restored; Enter pressed while a command runs; the history and its
 * keys; and routing to the target or host handler through the command_dispatch seam. They also
 * cover status text, the poll timer's report on a running target, and colour registration.
 * Services are swapped for fakes or for local structs installed through their seams.
 */
#include "shell_fixture.h"
#include "platform/version.h"
#include "shell/host_commands.h"

#include <algorithm>

using namespace zdb::shell;

namespace zdb::test {
namespace {

using CommandWindowTest = ShellTest;

// An unknown word is echoed and then answered. The field is emptied, the status goes back to
// Ready, and the line becomes history[1], the newest entry.
TEST_F(CommandWindowTest, TypedLineEchoesAndUnknownWordGivesMessage16) {
  type("frobnicate 12");
  EXPECT_EQ(lines(), (std::vector<std::string>{echo("frobnicate 12"), "Invalid command or parameter."}));
  EXPECT_EQ(view.field, "");
  EXPECT_EQ(view.status, "Ready");
  EXPECT_EQ(command_window.command_history[1], "frobnicate 12");
}

// REG asks the target status first: the fake makes the real handler fail there, once with any
// exception and once with a command's own.
TEST_F(CommandWindowTest, ExceptionsOfACommandAreWrittenAndStateRestored) {
  // The fake throws a plain std::runtime_error on the first call and a CommandException on the
  // second. The first is written with the "WARNING!!!! = " prefix, the second as its own text, and
  // the partial line from status_write is ended before either.
  int calls = 0;
  fakes().target_status.on_target_running = [&]() -> bool {
    ++calls;
    status_write("partial");
    if (calls == 1) throw std::runtime_error("boom");
    throw CommandException("stopped here");
  };
  // The timer runs at 200 ms before the command, so the test can check that it is enabled again
  // afterwards with the same interval.
  app_state.poll_interval = 200;
  start_poll_timer();
  type("reg");
  EXPECT_EQ(last(), "WARNING!!!! = boom");
  EXPECT_EQ(lines()[1], "partial");  // the partial line was ended first
  type("reg");
  EXPECT_EQ(last(), "stopped here");
  EXPECT_FALSE(app_state.busy);
  EXPECT_TRUE(view.timer_enabled);
  EXPECT_EQ(view.timer_interval, 200);
}

TEST_F(CommandWindowTest, EmptyLineRestoresBusyAndTimerWhenItsRunThrows) {
  // The recorder throws while the empty line is recorded. The line is still echoed, busy and the
  // timer come back, and a size of 1 shows that nothing was added to the history.
  struct failing_recorder final : macro_recorder_service {
    void record_macro_line(const std::string&) override { throw std::runtime_error("recorder failed"); }
  } recorder;
  macro_recorder.install(recorder);
  app_state.poll_interval = 200;
  start_poll_timer();
  type("   ; only a comment");
  EXPECT_EQ(lines().front(), echo("   ; only a comment"));
  EXPECT_EQ(last(), "WARNING!!!! = recorder failed");
  EXPECT_FALSE(app_state.busy);
  EXPECT_TRUE(view.timer_enabled);
  EXPECT_EQ(command_window.command_history.size(), 1u);  // not kept
}

TEST_F(CommandWindowTest, LineWhileBusyIsAStopRequest) {
  // While REG runs, the fake presses Enter in the field and runs a button's line. Both become a
  // stop request, and the inner line neither runs nor echoes.
  fakes().target_status.on_target_running = [&] {
    view.field = "rem inner";
    char key = key_enter;
    EXPECT_TRUE(Edit1KeyPress(key));  // Enter while a command runs
    execute_command("rem inner");     // a tool button's line while busy
    return false;
  };
  type("reg");
  EXPECT_TRUE(console_state.key_waiting);
  EXPECT_TRUE(app_state.stop_requested);
  const std::vector<std::string> said = lines();
  EXPECT_EQ(std::count(said.begin(), said.end(), echo("rem inner")), 0);  // the dropped line is not even echoed
  EXPECT_EQ(command_window.command_history[1], "reg");
}

TEST_F(CommandWindowTest, HistoryKeepsFortyEntriesDroppingEntryTwenty) {
  // 41 lines go into a history that stays at 40 slots, with the newest in slot 1. Slot 19 holds
  // rem 23 and slot 20 holds rem 20, so rem 21 and rem 22 are no longer held, while rem 20 down to
  // rem 1 sit in slots 20 to 39.
  for (int i = 1; i <= 41; ++i) type("rem " + std::to_string(i));
  const auto& h = command_window.command_history;
  ASSERT_EQ(h.size(), 40u);
  EXPECT_EQ(h[1], "rem 41");
  EXPECT_EQ(h[19], "rem 23");
  EXPECT_EQ(h[20], "rem 20");
  EXPECT_EQ(h[39], "rem 1");
}

TEST_F(CommandWindowTest, CommentIsCutFromHistoryButNotTrimmed) {
  // History keeps the line only up to its ';', including the blank before it.
  type("rem ;note");
  EXPECT_EQ(lines().front(), echo("rem ;note"));
  EXPECT_EQ(command_window.command_history[1], "rem ");
}

TEST_F(CommandWindowTest, UpSavesHalfTypedLineAndDownRestoresIt) {
  type("rem one");
  type("rem two");
  view.field = "half";
  // The first step back saves the half-typed field. Stepping forward past the newest entry brings
  // it back, and stepping back at the oldest entry leaves the field as it is.
  Edit1KeyDown(history_key::older);
  EXPECT_EQ(view.field, "rem two");
  Edit1KeyDown(history_key::older);
  EXPECT_EQ(view.field, "rem one");
  Edit1KeyDown(history_key::older);  // no older entry
  EXPECT_EQ(view.field, "rem one");
  Edit1KeyDown(history_key::newer);
  Edit1KeyDown(history_key::newer);
  EXPECT_EQ(view.field, "half");
}

TEST_F(CommandWindowTest, AWordOfBothTablesIsTheTargetCommand) {
  type("ver");  // the host table's row is never acted on
  // The answer is the target VER command's version line.
  EXPECT_EQ(last(), std::string("SOFTWARE  ZDBPPCNEXUS Debugger ") + platform::version_text);
}

// The command window's run of a line crosses to the handlers once, through the dispatch seam: a line
// the tables do not know, or one too long to tokenize, crosses not at all.
TEST_F(CommandWindowTest, EachLineReachesOneDispatcherOnceThroughTheSeam) {
  // This dispatcher replaces the handlers and records 'T' or 'H' with each code. Empty and
  // comment-only lines go to the target as empty_line. An unknown word, or a 303-character line
  // longer than 255 columns, reaches neither handler, yet every line is still echoed first.
  struct recording_dispatch final : command_dispatch_service {
    std::vector<std::pair<char, command_code>> calls;
    void dispatch_target_command(const command_line& line) override { calls.emplace_back('T', line.code()); }
    void dispatch_host_command(const command_line& line) override { calls.emplace_back('H', line.code()); }
  } dispatch;
  command_dispatch.install(dispatch);
  using call = std::pair<char, command_code>;
  const struct {
    std::string line;
    std::vector<call> calls;
  } cases[] = {
      {"go", {{'T', command_code::go}}},
      {"md 40000000", {{'H', command_code::md}}},
      {"rem a note ; and a comment", {{'H', command_code::rem}}},
      {"ver", {{'T', command_code::ver}}},  // a word of both tables is the target's
      {"", {{'T', command_code::empty_line}}},
      {"   ; only a comment", {{'T', command_code::empty_line}}},
      {"frobnicate 12", {}},
      {"md " + std::string(300, '0'), {}},
  };
  for (const auto& c : cases) {
    dispatch.calls.clear();
    clear_output();
    type(c.line);
    EXPECT_EQ(dispatch.calls, c.calls) << c.line;
    EXPECT_EQ(lines().front(), echo(c.line)) << c.line;
  }
}

TEST_F(CommandWindowTest, StatusTextShowsIdleTextForReady) {
  set_idle_status_text("Idle here");
  set_status_text(" ready ");
  EXPECT_EQ(view.status, "Idle here");
  set_status_text("Working");
  set_idle_status_text("");
  EXPECT_EQ(view.status, "Working");
  set_status_text("");
  EXPECT_EQ(view.status, "Ready");
}

TEST_F(CommandWindowTest, RunCommandTextPutsBackFieldAndStatus) {
  set_status_text("Before");
  view.field = "typing";
  run_command_text("rem from a button");
  EXPECT_EQ(lines().front(), echo("rem from a button"));
  EXPECT_EQ(view.field, "typing");
  EXPECT_EQ(view.status, "Before");
}

TEST_F(CommandWindowTest, ApplicationExceptionDisplayIsSilentOnlyForExit) {
  EXPECT_FALSE(exception_should_show("Exiting Application..."));
  EXPECT_TRUE(exception_should_show("Access violation"));
}

}  // namespace
}  // namespace zdb::test

namespace zdb::test {
namespace {

TEST_F(CommandWindowTest, PollTimerReportsARunningTargetAndHaltsItOnAKey) {
  // The target reports running until halt_core is called. The pump hook sets key_waiting on its
  // third call, so the first tick waits, sees the key, halts the core and ends its message with
  // "halted.".
  bool running = false, reset_seen = true, halted = false;
  int refreshes = 0, cpu = 0, causes = 0;
  struct running_target final : target_poll_service {
    bool *running, *reset_seen_flag, *halted;
    int* causes;
    bool counting_causes = false;
    bool continually_poll_device_status() override { return true; }
    void check_async_reset() override {}
    bool reset_seen() override { return *reset_seen_flag; }
    void set_reset_seen(bool v) override { *reset_seen_flag = v; }
    bool poll_core_stopped() override { return *halted; }
    void set_target_running(bool v) override { *running = v; }
    void halt_core() override { *halted = true; }
    void show_reset_cause() override {
      if (counting_causes) ++*causes;
    }
  } poll;
  poll.running = &running;
  poll.reset_seen_flag = &reset_seen;
  poll.halted = &halted;
  poll.causes = &causes;
  target_poll.install(poll);
  zdb::test::recording_windows windows;
  windows.cpu_window = true;
  windows.on_call = [&](const std::string& call) {
    if (call == "refresh_variables_windows") ++refreshes;
    if (call == "refresh_cpu_window") ++cpu;
  };
  window_refresh.install(windows);
  int pumps = 0;
  // The fake clock moves 20 000 µs per step, so the wait advances without real time passing.
  clock.set_step_us(20'000);
  platform::set_pump_events_hook([&] {
    if (++pumps == 3) console_state.key_waiting = true;
  });
  app_state.poll_interval = 200;
  start_poll_timer();
  Timer1Timer();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Target is currently running, press any key to halt...halted."}));
  EXPECT_TRUE(halted);
  EXPECT_FALSE(running);
  EXPECT_FALSE(app_state.busy);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(cpu, 2);
  // The first tick leaves reset_seen set. The second tick, with the core stopped, shows the reset
  // cause once and clears the flag. After polling_off, a tick does nothing even with the flag set
  // again.
  EXPECT_TRUE(reset_seen);  // the next tick checks again
  EXPECT_TRUE(view.timer_enabled);

  clear_output();
  poll.counting_causes = true;
  Timer1Timer();  // stopped now: the reset cause, once
  EXPECT_EQ(causes, 1);
  EXPECT_FALSE(reset_seen);

  polling_off();
  reset_seen = true;
  Timer1Timer();
  EXPECT_EQ(causes, 1);
}

TEST_F(CommandWindowTest, StatusColoursFollowTheColourDialog) {
  std::vector<std::string> names;
  // The fake records every registered name and, for item 0, calls set with 0x0000FF.
  // commands_color then holds that value, showing that the window takes its colour from the
  // callback.
  fakes().window_colors.on_register_window_color = [&](window_colors_service::set_color set, const std::string& n,
                                                       int item) {
    names.push_back(n);
    if (item == 0) set(0, 0x0000FF, 0);
  };
  command_window_create();
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(names[5], "Status Window - Status Bar");
  EXPECT_EQ(command_window.commands_color, 0x0000FFu);
}

// Until the colour dialog is built, COLORS says so instead of echoing and doing nothing; the list's
// selection starts in the list's own colour.
TEST_F(CommandWindowTest, ColorsWithoutAColourDialogSaysSoAndSelectionStartsInTheListColour) {
  no_window_colors none;
  // With no colour dialog installed, COLORS answers that it is not available. selection_background
  // is copied from list_color when the window is created.
  window_colors.install(none);
  command_window.list_color = 0x00C0C0C0;
  command_window_create();
  EXPECT_EQ(command_window.selection_background, 0x00C0C0C0u);
  type("colors");
  EXPECT_EQ(last(), "Command not available in this build.");
}

}  // namespace
}  // namespace zdb::test
