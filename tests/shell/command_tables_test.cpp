/*
 * Checks the packed command tables against a keyword fixture, the box that the table loader shows
 * and the program exit it causes for damaged data, and the tokenizer. Tables are loaded into
 * command_table_state and looked up by row number, starting at 1. tokenize_command splits a line
 * into upper-cased words, stores them 1-based in the global parsed_command along with the command
 * code found in the tables, and also returns a command_line. Both the line and each word stop at
 * 255 columns.
 */
#include "shell/parsed_line.h"
#include "core_test_support.h"

using namespace zdb;
using namespace zdb::shell;

namespace {

struct Row {
  std::string keyword;
  int code;
};

// The fixture lists every keyword with its code, in table order.
void read_fixture(std::vector<Row>& target, std::vector<Row>& host) {
  std::ifstream in(test::fixture_path("command_tables.txt"));
  ASSERT_TRUE(in) << "missing fixture";
  std::vector<Row>* cur = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "[target]") cur = &target;
    else if (line == "[host]") cur = &host;
    else {
      std::istringstream ls(line);
      Row r;
      // The keyword and the code are split on whitespace, so no keyword in the fixture may hold a
      // blank.
      ls >> r.keyword >> r.code;
      ASSERT_NE(cur, nullptr);
      cur->push_back(r);
    }
  }
}

class CommandTables : public test::TextLayerTest {};

// Every keyword comes back padded with blanks to 16 columns, and rows are numbered from 1. Row
// 238, one past the 237 target rows, gives a blank keyword and code 16384; row 131 of the host
// table gives the same code.
TEST_F(CommandTables, PackedTablesMatchTheKeywordList) {
  std::vector<Row> target, host;
  read_fixture(target, host);
  ASSERT_EQ(target.size(), 237u);
  ASSERT_EQ(host.size(), 130u);
  load_gui_command_table();
  load_target_command_table();
  EXPECT_EQ(command_table_state.target.row_count, 237);
  EXPECT_EQ(command_table_state.gui.row_count, 130);
  EXPECT_EQ(command_table_state.target.width, 20);
  for (size_t i = 0; i < target.size(); ++i) {
    int n = static_cast<int>(i) + 1;
    EXPECT_EQ(target_command_keyword(n), pad_right(target[i].keyword, 16)) << n;
    EXPECT_EQ(target_command_code(n), target[i].code) << target[i].keyword;
  }
  for (size_t i = 0; i < host.size(); ++i) {
    int n = static_cast<int>(i) + 1;
    EXPECT_EQ(gui_command_keyword(n), pad_right(host[i].keyword, 16)) << n;
    EXPECT_EQ(gui_command_code(n), host[i].code) << host[i].keyword;
  }
  // Past the last row.
  EXPECT_EQ(target_command_keyword(238), std::string(16, ' '));
  EXPECT_EQ(target_command_code(238), 16384);
  EXPECT_EQ(gui_command_code(131), 16384);
}

// Each row holds its keyword in the first 16 columns and its code after them. Codes may repeat but
// never fall from one row to the next, and each trimmed keyword appears once in its table.
TEST_F(CommandTables, CodesRiseAndKeywordsAreUniqueWithinEachTable) {
  load_gui_command_table();
  load_target_command_table();
  for (const constant_table* t : {&command_table_state.target, &command_table_state.gui}) {
    std::set<std::string> seen;
    int prev = -1;
    for (size_t i = 0; i < t->rows.size(); ++i) {
      int code = std::stoi(t->rows[i].substr(16));
      EXPECT_GE(code, prev) << t->rows[i];
      prev = code;
      EXPECT_TRUE(seen.insert(trim_blanks(t->rows[i].substr(0, 16))).second) << t->rows[i];
    }
  }
}

TEST_F(CommandTables, FlashProgrammerTableHasOneDummyRow) {
  // The loader also takes other data. The flash programmer's table holds a single row.
  load_target_command_table(flash_command_table_data);
  EXPECT_EQ(command_table_state.target.row_count, 1);
  EXPECT_EQ(target_command_keyword(1), pad_right("DUMMYCOMMAND", 16));
  EXPECT_EQ(target_command_code(1), 0);
}

// The first five strings are broken before the row (empty, a '#' where a '^' belongs, or "1a" in
// place of a number) and give error 0001. The last two get as far as the row but end wrongly (no
// closing '^', or a first number of 2 with only one row) and give error 0002.
TEST_F(CommandTables, DamagedTablesShowTheirBoxAndEndTheProgram) {
  struct Case {
    const char* data;
    const char* box;
  };
  const Case cases[] = {
      {"", "Error 0001 in loading a Constant Array! Call QVN"},
      {"#   1^  20^DUMMYCOMMAND       0^", "Error 0001 in loading a Constant Array! Call QVN"},
      {"^  1a^  20^DUMMYCOMMAND       0^", "Error 0001 in loading a Constant Array! Call QVN"},
      {"^   1#  20^DUMMYCOMMAND       0^", "Error 0001 in loading a Constant Array! Call QVN"},
      {"^   1^  20#DUMMYCOMMAND       0^", "Error 0001 in loading a Constant Array! Call QVN"},
      {"^   1^  20^DUMMYCOMMAND       0", "Error 0002 in loading a Constant Array! Call QVN"},
      {"^   2^  20^DUMMYCOMMAND       0^", "Error 0002 in loading a Constant Array! Call QVN"},
  };
  // This service replaces the real exit so the test process keeps running. It throws the same
  // CommandException, which is what EXPECT_THROW catches.
  struct counting_exit final : application_exit_service {
    int exits = 0;
    void exit_application() override {
      ++exits;
      throw CommandException(exiting_application_text);
    }
  } exit_part;
  // replace returns the service it displaced, and that service is restored after the loop.
  auto* previous_exit = application_exit.replace(exit_part);
  int& exits = exit_part.exits;
  for (const Case& c : cases) {
    dialogs.shown.clear();
    constant_table t;
    EXPECT_THROW(load_constant_array(c.data, t), CommandException) << c.data;
    ASSERT_EQ(dialogs.shown.size(), 1u) << c.data;
    EXPECT_EQ(dialogs.shown[0].text, c.box);
    EXPECT_EQ(dialogs.shown[0].buttons, platform::BtnOk);
    // A damaged table keeps none of the rows it had read.
    EXPECT_TRUE(t.rows.empty());
  }
  // Each of the seven cases ends the program exactly once.
  EXPECT_EQ(exits, 7);
  application_exit.restore(previous_exit);
}

class Tokenizer : public test::TextLayerTest {
protected:
  // Both tables are loaded before every tokenizer test, because looking up a word's command code
  // needs them.
  void SetUp() override {
    TextLayerTest::SetUp();
    load_gui_command_table();
    load_target_command_table();
  }
};

TEST_F(Tokenizer, SplitsWordsAndLooksUpTheCommand) {
  struct Case {
    const char* line;
    command_code code;
    std::vector<std::string> params;
  };
  // Blank, tab, ',', '=', '#', quotes, '<', '|', '{' and '}' all separate words. "VERSION" maps to
  // the same code as "ver", and a 17-letter word matches no command.
  const Case cases[] = {
      {"go 1000", command_code::go, {"GO", "1000"}},
      {"bf.w 100,200=ab", command_code::fill_word, {"BF.W", "100", "200", "ab"}},
      {"r", command_code::r, {"R"}},
      {"ver", command_code::ver, {"VER"}},
      {"VERSION", command_code::ver, {"VERSION"}},
      {"showcommands", command_code::showcommands, {"SHOWCOMMANDS"}},
      {"-scriptfile x.mac", command_code::scriptfile, {"-SCRIPTFILE", "x.mac"}},
      {"gox", command_code::unknown, {"GOX"}},
      {"\t go\t1000  ", command_code::go, {"GO", "1000"}},
      {"md a#b", command_code::md, {"MD", "a", "b"}},
      {"md a\"b'c", command_code::md, {"MD", "a", "b", "c"}},
      {"md a<b|c{d}", command_code::md, {"MD", "a", "b", "c", "d"}},
      {"r0l", command_code::r0, {"R0L"}},
      {"r31h", command_code::r31h, {"R31H"}},
      {"fr31", command_code::fr31, {"FR31"}},
      {"_varataddr", command_code::varataddr, {"_VARATADDR"}},
      {"abcdefghijklmnopq", command_code::unknown, {"ABCDEFGHIJKLMNOPQ"}},
  };
  for (const Case& c : cases) {
    tokenize_command(c.line);
    EXPECT_EQ(parsed_command.code, c.code) << c.line;
    ASSERT_EQ(parsed_command.count, static_cast<int>(c.params.size())) << c.line;
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(parsed_command.params[i + 1], c.params[i]) << c.line;
      EXPECT_EQ(parsed_command.lengths[i + 1], static_cast<int>(c.params[i].size())) << c.line;
    }
    // The stored line is padded to 255 columns in every case here, however short the input.
    EXPECT_EQ(parsed_command.line_length, 255);
    EXPECT_EQ(parsed_command.line.size(), 255u);
  }
}

// A full line of one-letter words (128 in 255 columns) keeps every word: none is dropped unsaid.
TEST_F(Tokenizer, EveryWordOfAFullLineIsAParameter) {
  // 128 one-letter words with 127 blanks between them fill exactly 255 columns. For 128 words the
  // last is 'a' + 127 % 26, which is 'x'.
  for (int words : {41, 45, 128}) {
    std::string line;
    for (int i = 0; i < words; ++i) line += std::string(i ? " " : "") + static_cast<char>('a' + i % 26);
    const command_line parsed = tokenize_command(line);
    EXPECT_EQ(parsed_command.count, words);
    EXPECT_EQ(parsed.count(), words);
    EXPECT_EQ(parsed.word(words), std::string(1, 'a' + (words - 1) % 26));
  }
}

TEST_F(Tokenizer, SeparatorsOnlyGiveNoParameters) {
  for (const char* line : {"", "        ", " ,= ;\t<\"{}|", "=,=,=,"}) {
    tokenize_command(line);
    EXPECT_EQ(parsed_command.count, 0) << line;
    EXPECT_EQ(parsed_command.code, command_code::unknown) << line;
  }
}

TEST_F(Tokenizer, ParametersAndTheLineHold255Characters) {
  // A 96-character path stays one whole parameter.
  const std::string path = "/home/user/projects/" + std::string(76, 'p') + "/x.log";  // 96 characters
  tokenize_command("logfile " + path);
  ASSERT_EQ(parsed_command.count, 2);
  EXPECT_EQ(parsed_command.params[2], path);
  tokenize_command("md " + std::string(300, 'x'));
  EXPECT_EQ(parsed_command.count, 2);
  // "md " takes 3 columns, so 255 - 3 = 252 x's are left.
  EXPECT_EQ(parsed_command.params[2], std::string(252, 'x'));  // the line itself stops at column 255
  tokenize_command(std::string(290, 'y'));
  EXPECT_EQ(parsed_command.count, 1);
  // A single 290-letter word is cut to the 255 columns of the line.
  EXPECT_EQ(parsed_command.lengths[1], 255);
}

// Tokenizing clears nothing above count. params[2] still holds "1000", but its length is 0, and
// param_text(2) goes by that length and gives "".
TEST_F(Tokenizer, EntriesAboveCountKeepEarlierText) {
  tokenize_command("go 1000");
  tokenize_command("go");
  EXPECT_EQ(parsed_command.count, 1);
  EXPECT_EQ(parsed_command.params[2], "1000");
  EXPECT_EQ(parsed_command.lengths[2], 0);
  EXPECT_EQ(param_text(2), "");
}

TEST_F(Tokenizer, ParseCommandLineCutsTheCommentAndKeepsTheRawLine) {
  // The text from ';' on is cut before tokenizing. raw_line keeps the whole line, and echo_text
  // keeps the second argument.
  parse_command_line("go 1000 ; run it", "Z1 go 1000 ; run it");
  EXPECT_EQ(parsed_command.count, 2);
  EXPECT_EQ(parsed_command.raw_line, "go 1000 ; run it");
  EXPECT_EQ(parsed_command.echo_text, "Z1 go 1000 ; run it");
  parse_command_line(";go", "");
  EXPECT_EQ(parsed_command.count, 1); // a ";" in column 1 is only a separator
  EXPECT_EQ(parsed_command.params[1], "GO");
}

TEST_F(Tokenizer, CommandLineWordReadsRawText) {
  // Column 5 is the first blank after "load"; the word returned starts at the next non-blank and
  // runs to the next blank, keeping the commas, the '=' and the case. Column 23 is past the line's
  // end and gives "".
  tokenize_command("load  c:\\a,b=c.elf  x");
  EXPECT_EQ(command_line_word(5), "c:\\a,b=c.elf");
  EXPECT_EQ(command_line_word(1), "load");
  EXPECT_EQ(command_line_word(23), "");
}

}  // namespace
