// Target and host commands reach named handlers registered by code; a code without one is an error
// the user sees, never a command that silently does nothing.
#include "shell_fixture.h"

#include "shell/target_commands.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using TargetCommandsTest = ShellTest;

TEST_F(TargetCommandsTest, EveryKeywordOfACodeReachesItsRegisteredHandler) {
  std::vector<std::string> ran;
  register_target_command(10, "step_command", [&](const command_line& line) { ran.push_back(line.word(1)); });
  for (const char* line : {"st", "step", "stepall", "t 3"}) type(line);
  EXPECT_EQ(ran, (std::vector<std::string>{"ST", "STEP", "STEPALL", "T"}));
  EXPECT_EQ(target_command_name(10), "step_command");
}

TEST_F(TargetCommandsTest, PlaceholdersAreNamedForTheirFirstCommandWordAndSayNoLinkExists) {
  EXPECT_EQ(target_command_name(0), "g_command");
  EXPECT_EQ(target_command_name(11), "bf_command");
  EXPECT_EQ(target_command_name(900), "scriptfile_command");
  EXPECT_EQ(gui_command_name(1213), "md_command");
  EXPECT_EQ(gui_command_name(1194), "var_b_command");
  EXPECT_EQ(gui_command_name(1245), "findvar_command");
  EXPECT_TRUE(target_codes_without_handler().empty());
  EXPECT_TRUE(host_codes_without_handler().empty());
  type("go");
  EXPECT_EQ(last(), no_target_link_text);
  type("md 100");
  EXPECT_EQ(last(), "Command not available in this build.");
  clear_output();
  type("");  // the empty line writes nothing
  EXPECT_EQ(lines(), (std::vector<std::string>{echo("")}));
}

TEST_F(TargetCommandsTest, ACodeWithoutAHandlerIsReportedNotIgnored) {
  clear_registered_target_commands();
  clear_registered_gui_commands();
  EXPECT_EQ(target_codes_without_handler().size(), 183u);  // and the empty line
  EXPECT_EQ(host_codes_without_handler().size(), 44u);
  type("go");
  EXPECT_EQ(last(), "WARNING!!!! = Internal error: the handler of target command code 0 is not installed.");
  type("md 100");
  EXPECT_EQ(last(), "WARNING!!!! = Internal error: the handler of host command code 1213 is not installed.");
  type("rem host built-ins need no registration");
  EXPECT_EQ(last(), echo("rem host built-ins need no registration"));
}

// A code takes one handler: a second registration is a wiring fault raised at once, in both
// dispatchers; a placeholder gives way to the real handler.
TEST_F(TargetCommandsTest, ASecondHandlerForACodeIsRefused) {
  std::vector<std::string> ran;
  register_target_command(10, "st_command", [&](const command_line&) { ran.push_back("st"); });
  register_gui_command(1249, "tr_command", [&](const command_line&) { ran.push_back("tr"); });
  try {
    register_target_command(10, "other_command", [&](const command_line&) { ran.push_back("other"); });
    ADD_FAILURE() << "a second target handler was taken";
  } catch (const duplicate_command_handler& e) {
    EXPECT_STREQ(e.what(), "Internal error: target command code 10 has two handlers, st_command and other_command.");
  }
  EXPECT_THROW(register_gui_command(1249, "_tr_command", [](const command_line&) {}), duplicate_command_handler);
  type("st");
  type("_tr");
  EXPECT_EQ(ran, (std::vector<std::string>{"st", "tr"}));
  EXPECT_EQ(target_command_name(10), "st_command");
}

// The dispatcher's rules wrap every real handler, however it was registered; placeholders need none.
TEST_F(TargetCommandsTest, EveryRealHandlerRunsInsideTheDispatchersRules) {
  struct counting_rules : target_command_rules_service {
    int runs = 0;
    void run_handler(const command_handler& h, const command_line& line) override {
      ++runs;
      h(line);
    }
  } rules;
  target_command_rules.install(rules);
  bool ran = false;
  register_target_command(36, "verify_command", [&](const command_line&) { ran = true; });
  type("verify x.s19");
  EXPECT_TRUE(ran);
  EXPECT_EQ(rules.runs, 1);
  type("go");  // a placeholder
  EXPECT_EQ(last(), no_target_link_text);
  EXPECT_EQ(rules.runs, 1);
}

TEST_F(TargetCommandsTest, AServiceNobodyInstalledIsNamedWhenUsed) {
  read_cache.uninstall();
  type("rem x");
  EXPECT_EQ(last(), "WARNING!!!! = Internal error: the read cache service is not installed.");
}

}  // namespace
}  // namespace zdb::test
