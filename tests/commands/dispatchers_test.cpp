// Every code of both command tables reaches exactly one folder's handler through the dispatchers; a
// code nobody owns says so rather than doing nothing.
#include "shell/shell_fixture.h"

#include <cctype>
#include <map>

#include "commands/dispatchers.h"
#include "shell/command_tables.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"

using namespace zdb::shell;

namespace zdb::test {
namespace {

using CommandOwnersTest = ShellTest;

// Each code of a packed table with the first command word of its rows.
struct command_word_row {
  command_code code;
  std::string word;
};
std::vector<command_word_row> first_command_words(std::string_view table) {
  constant_table t;
  load_constant_array(table, t);
  std::vector<command_word_row> out;
  for (int32_t n = 1; n <= t.row_count; ++n) {
    const command_code code{table_code(t, n)};
    if (out.empty() || out.back().code != code) out.push_back({code, trim_blanks(table_keyword(t, n))});
  }
  return out;
}

// A failure names the code's handler: "md_command" for "MD", "var_b_command" for "VAR.B".
std::string handler_name_for(const std::string& command_word) {
  std::string name;
  for (char c : command_word) {
    if (c == '.') c = '_';
    if (c == '_' && name.empty()) continue;
    if (c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name + "_command";
}

// Asking runs nothing: an owner whose switch ran a handler while asked would write, throw or change
// a window here.
TEST_F(CommandOwnersTest, EveryTableCodeHasExactlyOneOwnerAndAskingRunsNothing) {
  struct table {
    const char* dispatcher;
    std::string_view data;
    int (*owners)(const command_line&, command_pass);
  };
  const table tables[] = {
      {"target", target_command_table_data, commands::offer_target_command},
      {"host", gui_command_table_data, commands::offer_host_command},
  };
  clear_output();
  size_t codes = 0;
  for (const table& t : tables) {
    std::vector<command_word_row> rows = first_command_words(t.data);
    if (t.dispatcher == std::string("target")) rows.push_back({command_code::empty_line, ""});
    for (const command_word_row& row : rows) {
      const command_line line(row.code, {row.word}, row.word);
      EXPECT_EQ(t.owners(line, command_pass::ask), 1)
          << t.dispatcher << " code " << static_cast<int32_t>(row.code) << " (" << handler_name_for(row.word) << ")";
      ++codes;
    }
  }
  EXPECT_EQ(codes, 183u + 79u);  // every code of both tables, the empty line among them
  EXPECT_EQ(lines(), std::vector<std::string>{});
  EXPECT_FALSE(app_state.busy);
}

TEST_F(CommandOwnersTest, ACodeNobodyOwnsSaysSoInsteadOfDoingNothing) {
  commands::dispatch_target_command(command_line(command_code{950}, {"NOBODY"}, "nobody"));
  EXPECT_EQ(last(), no_target_link_text);
  commands::dispatch_host_command(command_line(command_code{1400}, {"NOBODY"}, "nobody"));
  EXPECT_EQ(last(), "Command not available in this build.");
}

TEST_F(CommandOwnersTest, HandlerNamesComeFromTheCommandWord) {
  const std::pair<const char*, const char*> names[] = {
      {"MD", "md_command"}, {"VAR.B", "var_b_command"}, {"-SCRIPTFILE", "scriptfile_command"}, {"_TR", "tr_command"}};
  for (const auto& [word, name] : names) EXPECT_EQ(handler_name_for(word), name) << word;
}

// A wiring that forgot the dispatchers says so for every line instead of doing nothing.
TEST_F(CommandOwnersTest, AServiceNobodyInstalledIsNamedWhenUsed) {
  command_dispatch.uninstall();
  type("rem y");
  EXPECT_EQ(last(), "WARNING!!!! = Internal error: the command dispatch service is not installed.");
  read_cache.uninstall();
  type("rem x");
  EXPECT_EQ(last(), "WARNING!!!! = Internal error: the read cache service is not installed.");
  EXPECT_FALSE(app_state.busy);
}

}  // namespace
}  // namespace zdb::test
