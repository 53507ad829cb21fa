// .REG files: the reader's checks, field bits and texts, and the register window's keys on a fake
// block; the shipped SIU block against the simulated board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/shell_fixture.h"
#include "ppc/target_memory.h"
#include "tests/ppc/sim_target.h"
#include "windows/register_file.h"
#include "windows/register_window.h"
#include "windows/variables_window.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

const char* const block =
    "Test block\n"
    " not a register: skipped\n"
    "L C3F90004 CTRL - Control register\n"
    "  0000 a value line before the first field: ignored\n"
    " BVS TOP - Top nibble\n"
    "  0000 Off\n"
    "  0101 Five\n"
    "  NNNN Reserved\n"
    " RR  FLAG - read only bit\n"
    " BLJ MID - three bits\n"
    " BB0 LOW - twelve bits\n"
    "  $043 Scaled\n"
    " W9  WO - write only NOT IMPLEMENTED\n"
    "WA00000010 HALF - absolute half word\n"
    "XA00000020 SHOWN - shown only\n"
    "B 00000030 PLAIN - no fields\n";

// Parses the text with the given address mask and a zero third argument, failing the current test
// with the reader's line and reason if it refuses; the reg_file is returned even then.
reg_file parse(const std::string& text, uint32_t mask = 0xFFFFFFFF) {
  reg_file f;
  reg_error e;
  EXPECT_TRUE(parse_reg_file(text, mask, 0, f, e)) << e.line << ": " << e.reason;
  return f;
}

TEST(RegFile, RegistersFieldsAndValuesAsTheWindowShowsThem) {
  // The mask relocates each register address: C3F90004 & 00FFFFFF gives 00F90004. Only the four
  // lines with a width letter in column 0 become registers; the title line and the blank-led lines
  // do not count.
  const reg_file f = parse(block, 0x00FFFFFF);
  EXPECT_EQ(f.title, "Test block");
  ASSERT_EQ(f.registers.size(), 4u);
  EXPECT_EQ(f.registers[0].text, "L 00F90004 CTRL - Control register");  // relocated with the mask
  EXPECT_EQ(f.registers[1].text, "WA00000010 HALF - absolute half word");
  // Index 0 is CTRL. Its five field lines, the write-only one included, become five fields in file
  // order.
  const register_description d = load_register_description(f, 0);
  EXPECT_EQ(d.name, "CTRL");
  EXPECT_EQ(d.address, 0x00F90004u);
  ASSERT_EQ(d.fields.size(), 5u);
  // Bits are numbered from the most significant. 0x5 in the top nibble is TOP = %0101 ("Five").
  // 1<<27 is bit 4 (FLAG). 5<<19 sets bits 10 and 12 of MID. 0xABC fills the low twelve bits of
  // LOW.
  const uint32_t v = 0x50000ABCu | 1u << 27 | 5u << 19;
  EXPECT_EQ(field_row_text(d, d.fields[0], v), "00-03\tTOP - Top nibble\t%0101\t" + shell::pad_right("Five", 30));
  // A field with no value lines is labelled Unspecified Field, and each meaning is padded to 30
  // columns.
  EXPECT_EQ(field_row_text(d, d.fields[1], v), "04\tFLAG - read only bit\t%1\t" + shell::pad_right("Unspecified Field", 30));
  EXPECT_EQ(field_bits_text(d, d.fields[2]), "10-12");
  EXPECT_EQ(field_value_text(d.fields[2], 5), "%101");
  // 3 matches neither the 0000 nor the 0101 line, and the NNNN line does not take it either, so
  // TOP calls it illegal.
  EXPECT_EQ(field_meaning_text(d.fields[0], 3), shell::pad_right("Illegal Field Value", 30));
  // Twelve bits: "$" and three digits; the numeric form shows the value shifted by 4 in 3 digits.
  EXPECT_EQ(field_value_text(d.fields[3], 0xABC), "$ABC");
  // The meaning is padded, so it is trimmed first. 0xABC shifted by 4 is 0xABC0, and kept to three
  // digits it reads BC0.
  EXPECT_EQ(shell::trim_blanks(field_meaning_text(d.fields[3], 0xABC)), "Scaled $BC0");
  // The NOT IMPLEMENTED text on the W9 line marks that field. field_name keeps only the name
  // before the dash.
  EXPECT_TRUE(field_not_implemented(d.fields[4]));
  EXPECT_FALSE(field_not_implemented(d.fields[0]));
  EXPECT_EQ(field_name(d.fields[4]), "WO");
  // The value pick: N lines are listed but cannot be chosen.
  EXPECT_EQ(field_value_pick_rows(d.fields[0]),
            (std::vector<std::string>{"0000     Off", "0101     Five", "NNNN     Reserved"}));
  uint32_t chosen = 0;
  // Choices count from 0 in the listed rows: 1 is the 0101 line, giving 5, and 2 is the NNNN line,
  // which is refused.
  EXPECT_TRUE(field_value_choice(d.fields[0], 1, chosen));
  EXPECT_EQ(chosen, 5u);
  EXPECT_FALSE(field_value_choice(d.fields[0], 2, chosen));
}

TEST(RegFile, ARegisterWithoutFieldsIsOneUnspecifiedFieldOfItsWidth) {
  // LONG has no field lines, so one Unspecified field covers bits 00-31 and shows the whole value
  // in hex. BYTE's single field ends at bit 7.
  const reg_file f = parse("T\nL 00000000 LONG\nB 00000001 BYTE\n");
  const register_description d = load_register_description(f, 0);
  ASSERT_EQ(d.fields.size(), 1u);
  EXPECT_EQ(field_row_text(d, d.fields[0], 0x1234ABCD),
            "00-31\tUnspecified\t1234ABCD\t" + shell::pad_right("Unspecified Field", 30));
  EXPECT_EQ(load_register_description(f, 1).fields[0].high, 7u);
}

TEST(RegFile, RegisterValueLabelByWidth) {
  // Each label is binary, $hex and a decimal with a T suffix whose digit count grows with the
  // width. The top bit is taken as the sign of the remaining bits: 0x85 is -5 and 0x80000001 is
  // -1.
  EXPECT_EQ(register_value_text('B', 0x85), "10000101  $85  -005T");
  EXPECT_EQ(register_value_text('W', 0x0102), "0000000100000010  $0102   00258T");
  EXPECT_EQ(register_value_text('L', 0x80000001), "10000000000000000000000000000001  $80000001  -0000000001T");
}

TEST(RegFile, DamagedFilesAreRefusedWithTheirLine) {
  const struct {
    std::string text;
    size_t line;
  } cases[] = {
      {"T\nL 00000000 R\n" + std::string(256, 'x') + "\n", 3},
      {"T\nQ 00000000 R\n", 2},
      {"T\nL 0000000G R\n", 2},
      {"T\nL 1234 R\n", 2},
      {"T\nL 00000000 R\n Bw0 F\n", 3},
      {"T\nL 00000000 R\n B01 F\n", 3},
      {"T\nB 00000000 R\n B8  F\n", 3},
      {"T\n just a field\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    reg_file f;
    reg_error e;
    EXPECT_FALSE(parse_reg_file(c.text, 0xFFFFFFFF, 0, f, e));
    EXPECT_EQ(e.line, c.line) << e.reason;
    EXPECT_FALSE(e.reason.empty());
  }
}

// The block list's title comes from the first line alone, whatever follows.
TEST(RegFile, TitleIsTheFirstLineCutTo120) {
  // A 200-character line is cut to 120, but one of 256 gives no title at all. The CR of a CRLF
  // ending is not kept.
  const struct {
    std::string text, title;
  } cases[] = {
      {"MPC5554 SIU\r\nL 00000000 R\n", "MPC5554 SIU"},
      {"Only a title", "Only a title"},
      {std::string(200, 't') + "\nQ bad register line\n", std::string(120, 't')},
      {std::string(256, 't') + "\n", ""},  // too long: the list shows the file's name
      {"\nL 00000000 R\n", ""},
      {"", ""},
  };
  // There is one temporary file per process id, rewritten for each case.
  const std::string p = ::testing::TempDir() + "title" + std::to_string(::getpid()) + ".reg";
  for (const auto& c : cases) {
    std::ofstream(p, std::ios::binary) << c.text;
    EXPECT_EQ(read_reg_file_title(p), c.title) << c.text.substr(0, 20);
  }
  // Once the file is gone, the title read gives an empty string rather than failing.
  std::filesystem::remove(p);
  EXPECT_EQ(read_reg_file_title(p), "");
}

TEST(RegFile, AFileOver16MBIsRefusedUnread) {
  const auto p = std::filesystem::temp_directory_path() / ("zdb-big-" + std::to_string(::getpid()) + ".reg");
  std::ofstream(p, std::ios::binary) << "Big block\n";
  // This is 16 MiB plus one byte, just over the limit, so the size alone refuses the file.
  std::filesystem::resize_file(p, (16u << 20) + 1);
  reg_file f;
  reg_error err;
  EXPECT_FALSE(read_reg_file(p.string(), 0xFFFFFFFF, 0, f, err));
  EXPECT_EQ(err.reason, "file too large");
  std::filesystem::remove(p);
  // Once the file is removed, the same path fails with a different reason.
  EXPECT_FALSE(read_reg_file(p.string(), 0xFFFFFFFF, 0, f, err));
  EXPECT_EQ(err.reason, "cannot be read");
}

TEST(RegFile, ShippedBlocksAreClean) {
  size_t n = 0;
  // Every file under the source tree's data folder whose extension is .REG in any case must parse
  // with the full mask. At least one must exist, so the loop cannot pass on an empty folder.
  for (const auto& e : std::filesystem::directory_iterator(std::string(ZDB_SOURCE_DIR) + "/data")) {
    if (shell::upcase_str(e.path().extension().string()) != ".REG") continue;
    reg_file f;
    reg_error err;
    EXPECT_TRUE(read_reg_file(e.path().string(), 0xFFFFFFFF, 0, f, err)) << e.path() << ":" << err.line << " " << err.reason;
    ++n;
  }
  EXPECT_GE(n, 1u);
}

// The pick lists answer from a queue (0: Esc); the write question from a flag.
struct FakeRegisterDialogs : register_window_dialogs_service {
  // Each pick takes the front of the queue. An empty queue answers like a zero, so a test that
  // runs out of picks ends with Esc.
  std::deque<int> picks;
  std::vector<std::string> titles, messages;
  std::vector<std::vector<std::string>> lists;
  bool answer_yes = true;
  int questions = 0;
  // Every list shown is recorded with its title, including the ones answered with Esc. A nonzero
  // answer is returned as the 1-based choice.
  bool pick(const std::vector<std::string>& rows, const std::string& title, int& choice) override {
    titles.push_back(title);
    lists.push_back(rows);
    const int p = picks.empty() ? 0 : picks.front();
    if (!picks.empty()) picks.pop_front();
    if (!p) return false;
    choice = p;
    return true;
  }
  bool confirm_write() override {
    ++questions;
    return answer_yes;
  }
  void message_box(const std::string& text) override { messages.push_back(text); }
};

struct FakeRegisterView : register_window_view {
  int shows = 0, hides = 0, changes = 0;
  void show_register() override { ++shows; }
  void rows_changed() override { ++changes; }
  void hide_window() override { ++hides; }
  void bring_forward() override {}
};

struct FakeVariables : register_variables_service {
  std::vector<std::tuple<int, std::string, int>> added;
  std::shared_ptr<register_description> last;
  // Records the window number, name and field index. The description pointer is kept so tests can
  // read the shared object.
  void add_register_field_variable(uint8_t w, const std::string& name, const std::shared_ptr<register_description>& d,
                                   uint8_t field) override {
    added.emplace_back(w, name, field);
    last = d;
  }
};

struct E2ERegisterWindow : ShellTest {
  testing_fakes::SimTarget t;
  FakeRegisterDialogs dlg;
  FakeRegisterView view;
  FakeVariables vars;
  // ZDB_DATA points at the source tree's data folder so the block lists find the shipped SIU file.
  // The window is reset before the fake view and services go in.
  void SetUp() override {
    ShellTest::SetUp();
    ::setenv("ZDB_DATA", (std::string(ZDB_SOURCE_DIR) + "/data").c_str(), 1);
    t.connect("mpc5554");
    reset_register_window();
    register_window().view = &view;
    register_window_dialogs.install(dlg);
    register_variables.install(vars);
  }
  // Everything is undone, so the next test starts with no services installed and the environment
  // variable gone.
  void TearDown() override {
    register_window_dialogs.uninstall();
    register_variables.uninstall();
    reset_register_window();
    register_window().view = nullptr;
    ::unsetenv("ZDB_DATA");
    t.close();
    ShellTest::TearDown();
  }
  // The register list's row of a register of the shipped SIU block.
  static int row_of(const std::string& name) {
    reg_file f;
    reg_error e;
    EXPECT_TRUE(read_reg_file(std::string(ZDB_SOURCE_DIR) + "/data/5554_SIU.reg", 0xFFFFFFFF, 0, f, e));
    for (size_t k = 0; k < f.registers.size(); ++k)
      if (f.registers[k].text.find(" " + name + " ") != std::string::npos) return int(k) + 1;
    return 0;
  }
};

TEST_F(E2ERegisterWindow, MidrReadsTheBoardsPartNumberAndTheFieldVariablesShareOneDescription) {
  dlg.picks = {1, 1, 1};  // block, MIDR, its first field
  // The last argument is the variables window number, which comes back as the first element of
  // each recorded addition.
  choose_register_block("5554*.reg", 0xFFFFFFFF, "", 0, 2);
  ASSERT_EQ(vars.added.size(), 1u);
  EXPECT_EQ(vars.added[0], std::make_tuple(2, std::string("MIDR->PARTNUM"), 1));
  EXPECT_EQ(register_field_text(*vars.last, 1), "Part number $5554($5554)");
  // The field list is the third list shown, and its last row adds every field.
  EXPECT_EQ(dlg.lists[2].back(), "Add ALL Fields.");
  // All fields: the reserved one is left out.
  vars.added.clear();
  // Pick 5 is that last row, after MIDR's four field rows.
  dlg.picks = {1, 1, 5};
  choose_register_block("5554*.reg", 0xFFFFFFFF, "", 0, 1);
  EXPECT_EQ(vars.added.size(), 3u);
  EXPECT_FALSE(register_window().busy);
}

struct WatchView : variables_window_view {
  bool window_visible() override { return true; }
  void show_window() override {}
  void lines_changed() override {}
};

// _TR through the variables windows: each field a line "<REG>-><FIELD>" read from the board now, all
// sharing the one description, which an R on another register leaves alone and the last line frees.
TEST_F(E2ERegisterWindow, FieldVariablesWatchTheBoardThroughTheVariablesWindow) {
  // The real field-variables service replaces SetUp's fake, so picks now add lines to the window
  // created below.
  register_variables.install(variables_register_fields());
  reset_variables_windows();
  WatchView wv;
  const auto desk = std::filesystem::path(::testing::TempDir()) / ("trvars" + std::to_string(::getpid()) + ".dsk");
  variables_window_record& w = create_variables_window(&wv, desk.string());
  dlg.picks = {1, 1, 5};  // block, MIDR, Add ALL Fields
  choose_register_block("5554*.reg", 0xFFFFFFFF, "", 0, 1);
  std::vector<std::string> lines;
  for (const auto& v : w.variables) lines.push_back(v->display_line);
  ASSERT_EQ(lines.size(), 4u);  // three fields and the blank line
  EXPECT_EQ(lines[0], "MIDR->PARTNUM : Part number $5554($5554)");
  EXPECT_EQ(lines[1], "MIDR->MAJOR_MASK : Major revision $0(%0000)");
  // A weak pointer watches the description without keeping it alive, so its expiry later proves
  // the variables held the only owners.
  const std::weak_ptr<register_description> shared = w.variables[0]->register_description;
  EXPECT_EQ(w.variables[2]->register_description, shared.lock());
  EXPECT_EQ(shared.lock()->name, "MIDR");

  // The register window's next register is its own: the watched lines still read MIDR.
  dlg.picks = {row_of("PCR3")};
  // The block file is named here, so one pick (the register row) is enough. Esc then closes the
  // register window.
  modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "5554_siu.REG", 0);
  register_window_key(key_reg_escape);
  refresh_variables_windows();
  EXPECT_EQ(w.variables[0]->display_line, lines[0]);
  EXPECT_EQ(shared.lock()->name, "MIDR");

  clear_all_variables(w);
  EXPECT_TRUE(shared.expired());
  reset_variables_windows();
  std::filesystem::remove(desk);
}

TEST_F(E2ERegisterWindow, YesWritesTheEditedPadConfigurationNoAndEscWriteNothing) {
  // This is PCR3's address on the board. It is zeroed first so each edit below can be traced from
  // 0.
  const uint32_t pcr3 = 0xC3F90046;
  ppc::core_write_word(pcr3, 0x0000);
  const int row = row_of("PCR3");
  ASSERT_GT(row, 0);
  dlg.picks = {row};
  modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "5554_siu.REG", 0);
  ASSERT_TRUE(register_window().open);
  EXPECT_EQ(view.shows, 1);
  // The caption carries the register name from character 10.
  EXPECT_EQ(register_window().caption.substr(10, 5), " PCR3");
  register_window_select(1);  // OBE
  register_window_key(key_reg_right);
  register_window_select(0);  // PA: digits keep the field's width
  register_window_key('3');
  // The OBE step and the digit 3 in PA together give 0x0E00, whose decimal in the label is 3584.
  EXPECT_EQ(register_window().edited_value, 0x0E00u);
  EXPECT_EQ(register_window().value_label, "0000111000000000  $0E00   03584T");
  dlg.answer_yes = false;
  dlg.picks = {row};
  register_window_key(key_reg_escape);  // No: nothing written; the register list comes again
  EXPECT_EQ(ppc::core_read_word(pcr3), 0u);
  ASSERT_TRUE(register_window().open);
  register_window_select(6);  // SRC: two bits wrap
  register_window_key(key_reg_left);
  // No wrote nothing, so the register was read again as 0. SRC stepped left from 0 wraps to 3,
  // which is 0xC in the register.
  EXPECT_EQ(register_window().edited_value, 0x000Cu);
  dlg.answer_yes = true;
  register_window_key(key_reg_escape);  // Yes; then Esc in both lists ends R
  EXPECT_EQ(ppc::core_read_word(pcr3), 0x000Cu);
  // Each Esc with a changed value asked once.
  EXPECT_EQ(dlg.questions, 2);
  EXPECT_FALSE(register_window().busy);

  // Unchanged: no question.
  dlg.picks = {row};
  modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "5554_siu.REG", 0);
  // Esc with no edit writes and asks nothing. The empty queue then answers Esc and ends the
  // command.
  register_window_key(key_reg_escape);
  EXPECT_EQ(dlg.questions, 2);
}

TEST_F(E2ERegisterWindow, ReadOnlyFieldsDoNotChangeAndABadBlockIsNamedWithItsLine) {
  // With no file name given, the first pick chooses the block file and the second chooses RSR's
  // row.
  dlg.picks = {1, row_of("RSR")};
  modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "", 0);
  ASSERT_TRUE(register_window().open);
  const uint32_t before = register_window().edited_value;
  register_window_key(key_reg_right);
  EXPECT_EQ(register_window().edited_value, before);
  EXPECT_EQ(register_window().access_label, "Read Only ");
  register_window_key(key_reg_escape);

  std::ofstream(root / "prog" / "5554_bad.reg") << "Bad block\nL 00000000 R\n BZ  F\n";
  dlg.picks = {2};  // the data folder's file comes first, then the user's
  modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "", 0);
  EXPECT_EQ(dlg.lists[dlg.lists.size() - 1].size(), 2u);
  ASSERT_FALSE(dlg.messages.empty());
  EXPECT_NE(dlg.messages.back().find("5554_bad.reg line 3"), std::string::npos);
  EXPECT_TRUE(said(dlg.messages.back()));
  EXPECT_FALSE(register_window().busy);

  dlg.messages.clear();
  // No file matches this pattern, so only the fixed message appears.
  modify_peripheral_register("9999*.reg", 0xFFFFFFFF, "", 0);
  EXPECT_EQ(dlg.messages, std::vector<std::string>{no_register_files_text});
}

}  // namespace
}  // namespace zdb::test
