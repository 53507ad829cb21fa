// The breakpoint, MMU and SPR windows' models: lines, snapshots, dumps and the commands that fill them.
#include <gtest/gtest.h>

#include "common/command_capture.h"
#include "shell/shell_fixture.h"
#include "debuginfo/source_map.h"
#include "ppc/breakpoints.h"
#include "ppc/core_context.h"
#include "ppc/once_jtag.h"
#include "ppc/once_regs.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"
#include "tests/ppc/sim_target.h"
#include "windows/breakpoint_window.h"
#include "windows/code_window.h"
#include "windows/mmu_map.h"
#include "windows/spr_map.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

// Log sink that appends each piece the shell writes to a string the test owns. write reports
// success every time and close does nothing, so the text stays readable after the snapshot has
// run.
struct StringLog : shell::LogSink {
  std::string* text;
  explicit StringLog(std::string* t) : text(t) {}
  bool write(std::string_view s) override {
    text->append(s);
    return true;
  }
  void close() override {}
};

struct CountingView final : breakpoint_window_view {
  // Starts at -1, so a test can tell a form that set the count to 0 from one that never set it.
  int count = -1;
  void set_item_count(int n) override { count = n; }
};

struct BreakpointWindowTest : ShellTest {
  CountingView view;
  std::string log;
  // Global window, breakpoint and source-map state is reset before anything is installed, so
  // nothing from an earlier test shows through. The shell log is then routed into `log`, where the
  // snapshot's lines end up.
  void SetUp() override {
    ShellTest::SetUp();
    reset_breakpoint_window();
    ppc::reset_breakpoint_state();
    debuginfo::reset_source_map_state();
    breakpoint_window_form.install(view);
    debuginfo::source_map_windows.install(code_window_source_map());
    debuginfo::breakpoint_table.install(ppc_breakpoint_table());
    shell::attach_log(std::make_unique<StringLog>(&log));
  }
  // Resets the same global state the set-up installed before the base fixture tears down, so the
  // next test starts with no breakpoints and no source map.
  void TearDown() override {
    debuginfo::reset_source_map_state();
    reset_breakpoint_window();
    ppc::reset_breakpoint_state();
    ShellTest::TearDown();
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::istringstream in(log);
    // Splits the log on newlines and strips trailing carriage returns, so "\r\n" and "\n" endings
    // compare alike. For "abc\r", find_last_not_of gives 2 and the kept text is "abc". For a line
    // of only "\r" it gives npos, and npos + 1 wraps to 0, leaving an empty line.
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(0, l.find_last_not_of("\r") + 1));
    return out;
  }
};

TEST_F(BreakpointWindowTest, ListingFillsRowsPaddedToTheWidthAndSnapshotCutsAt60) {
  auto& bp = ppc::breakpoints();
  // The table is filled from index 1, and with a count of 2 its entries 1 and 2 become lines[0]
  // and lines[1] of the window.
  bp.breakpoint_count = 2;
  bp.table[1] = {.address = 0x40001234, .count = 3};
  bp.table[2] = {.address = 0x40000010, .source_file = 0, .source_line = 0, .count = 1};
  debuginfo::fill_breakpoint_lines();
  ASSERT_EQ(view.count, 2);
  const auto& lines = breakpoint_window().breakpoint_window_lines;
  // Without debug information the address text stands in the first 15 columns, then the count.
  EXPECT_EQ(lines[0].substr(15), "3T       ");
  EXPECT_EQ(shell::trim_blanks(lines[0].substr(0, 15)), debuginfo::address_text(0x40001234));
  // With a width of 30, each item is its line padded to 30 columns. Index 5 is past the two lines
  // and still gives a full-width blank row rather than failing.
  breakpoint_window().columns = 30;
  EXPECT_EQ(breakpoint_window_item(0), shell::pad_right(lines[0], 30));
  EXPECT_EQ(breakpoint_window_item(5), std::string(30, ' '));

  // A 70-character row is added after filling, to show that the snapshot cuts each row at 60. The
  // frame is 79 wide: a star, 77 columns of text, then a star.
  breakpoint_window().breakpoint_window_lines.push_back(std::string(70, 'x'));
  snapshot_breakpoint_window();
  const auto l = log_lines();
  // Five lines: the star rule, the caption, then the three rows. The empty case below gives only
  // the first two.
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], std::string(79, '*'));
  EXPECT_EQ(l[1], "*" + shell::pad_right("Breakpoint Window - SNAPSHOT", 77) + "*");
  EXPECT_EQ(l[4], "*" + shell::pad_right(std::string(60, 'x'), 77) + "*");
}

TEST_F(BreakpointWindowTest, NoBreakpointsGiveAnEmptyListAndASnapshotOfFrameAndCaption) {
  // The stale row shows that filling replaces old rows even when there are no breakpoints. The
  // count is set to 0 rather than left at -1.
  breakpoint_window().breakpoint_window_lines = {"old"};
  debuginfo::fill_breakpoint_lines();
  EXPECT_EQ(view.count, 0);
  snapshot_breakpoint_window();
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST(MmuLine, EntriesAsTheWindowShowsThem) {
  // Valid, 256KB, VLE; cache-inhibit and write-through clear.
  EXPECT_EQ(tlb_entry_line(0, 0x80000400, 0x40000020, 0x40000000),
            "TLB0    Valid     $40000000-$4003FFFF    $40000000-$4003FFFF    256KB  Yes   Yes      No     ");
  // When the second word's top bit is clear the entry is Invalid, and its line stops after the
  // state column with no ranges or flags.
  EXPECT_EQ(tlb_entry_line(12, 0x00000400, 0, 0), "TLB12   Invalid   ");
  EXPECT_EQ(tlb_entry_line(3, 0x80000900, 0xF000001A, 0x00000000),
            "TLB3    Valid     $F0000000-$FFFFFFFF    $00000000-$0FFFFFFF    256MB  No    No       Yes    ");
  // A size the MMU does not have ends one below the start and shows no size text.
  EXPECT_EQ(tlb_entry_line(1, 0x80000F00, 0x1000, 0x2000).substr(18, 23), "$00001000-$00000FFF    ");
}

struct FakeMmuView : mmu_map_view {
  int changes = 0, shows = 0;
  void lines_changed() override { ++changes; }
  void show_window() override { ++shows; }
};

// SetUp is left empty so that each test can call start with its own part name. The simulated
// target connects as that part before the map is reset and the fake view attached.
struct E2EMmuMap : ShellTest {
  testing_fakes::SimTarget t;
  FakeMmuView view;
  void start(const char* device) {
    ShellTest::SetUp();
    t.connect(device);
    reset_mmu_map();
    mmu_map().view = &view;
  }
  void SetUp() override {}
  void TearDown() override {
    reset_mmu_map();
    t.close();
    ShellTest::TearDown();
  }
  // The four MAS registers are written, and read back, as consecutive SPR numbers from spr_mas0 in
  // order.
  static void write_mas(const uint32_t (&v)[4]) {
    for (uint32_t k = 0; k < 4; ++k) ppc::write_spr(ppc::current_context(), ppc::spr_mas0 + k, v[k]);
  }
  static std::array<uint32_t, 4> read_mas() {
    std::array<uint32_t, 4> v{};
    for (uint32_t k = 0; k < 4; ++k) v[k] = ppc::read_spr(ppc::current_context(), ppc::spr_mas0 + k);
    return v;
  }
};

TEST_F(E2EMmuMap, ShowmmuListsEveryEntryShowsOneWrittenByTlbweAndPutsMasBack) {
  start("mpc5554");
  // Entry 5: 64KB at 0x12340000 -> 0x40000000, write-through, cache inhibited.
  write_mas({0x10050000, 0x80000300, 0x12340018, 0x4000003F});
  ppc::core_access_now(0x7C0007A4, 0, 0, false, false, 0);  // tlbwe
  // Distinct values are placed in the MAS registers after tlbwe. SHOWMMU must read the table
  // through these registers, and the last check proves it restores them afterwards.
  const uint32_t marks[4] = {0x10020000, 0x00000100, 0xABCDE000, 0x00012000};
  write_mas(marks);
  type("SHOWMMU");
  EXPECT_EQ(view.shows, 1);
  // The mpc5554 gives 32 lines, one per entry, and no label.
  ASSERT_EQ(mmu_map().lines.size(), 32u);
  EXPECT_FALSE(mmu_map().label_visible);
  EXPECT_EQ(mmu_map().lines[5],
            "TLB5    Valid     $12340000-$1234FFFF    $40000000-$4000FFFF    64KB   No    No       Yes    ");
  EXPECT_EQ(read_mas(), (std::array<uint32_t, 4>{marks[0], marks[1], marks[2], marks[3]}));

  dump_mmu_map();
  const auto out = lines();
  // The dump writes its header, then one trimmed line per entry. The header is therefore 33 lines
  // from the end, and entry 5 sits at out.size() - 32 + 5.
  ASSERT_GE(out.size(), 33u);
  EXPECT_EQ(out[out.size() - 33], mmu_dump_header);
  EXPECT_EQ(out[out.size() - 32 + 5], shell::trim_blanks(mmu_map().lines[5]));
}

TEST_F(E2EMmuMap, DualCoreWalksZ1AndTellsWhetherMmucsr0BypassesTheMap) {
  // On the mpc5516, selecting core 2 walks an 8-entry table. The label reports the enabled text,
  // not greyed out.
  start("mpc5516");
  debuginfo::set_current_core(2);
  fill_mmu_map();
  EXPECT_EQ(mmu_map().lines.size(), 8u);
  EXPECT_TRUE(mmu_map().label_visible);
  EXPECT_EQ(mmu_map().label, mmu_enabled_text);
  EXPECT_FALSE(mmu_map().grey);
  EXPECT_EQ(debuginfo::selected_core(), 2);  // the walk ran on Z1 and gave the core back
}

TEST(MmuMap, NothingWithoutTheWindow) {
  // After a reset no view is attached, so filling and dumping do nothing and no target is needed.
  reset_mmu_map();
  fill_mmu_map();  // would touch the target
  dump_mmu_map();
  EXPECT_TRUE(mmu_map().lines.empty());
}

struct FakeSprView : spr_map_view {
  // All three counters start at -1 or 0, so a test can tell whether select_line was ever called.
  int shows = 0, selected = -1, top = -1;
  void lines_changed() override {}
  void show_window() override { ++shows; }
  void select_line(int i, int t) override {
    selected = i;
    top = t;
  }
};

struct SprMapTest : ShellTest {
  FakeSprView view;
  void SetUp() override {
    ShellTest::SetUp();
    reset_spr_map();
    spr_map().view = &view;
    // Error display is switched on so that refused commands leave their error text where last()
    // reads it.
    shell::output_state.error_display_on = true;
  }
  void TearDown() override {
    reset_spr_map();
    ShellTest::TearDown();
  }
};

TEST_F(SprMapTest, AddsprCutsSymbolAndDescriptionAndRefusesNumbersPastTenBits) {
  // An entry is the symbol padded to 30 columns, the description padded to 33, then the number
  // padded to 10. The 40-character description fills exactly its 33 columns, and an entry without
  // a description leaves them blank.
  type("ADDSPR MAS0 624T : MMU assist register 0");
  type("ADDSPR AVERYLONGSYMBOLNAME01 3F0 : " + std::string(40, 'd'));
  type("ADDSPR PID0 30T");
  const auto& e = spr_map().spr_map_entries;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], shell::pad_right("MAS0", 30) + shell::pad_right("MMU assist register 0", 33) + "624       ");
  EXPECT_EQ(e[1].substr(0, 15), "AVERYLONGSYMBOL");
  EXPECT_EQ(e[1].substr(30, 33), std::string(33, 'd'));
  EXPECT_EQ(e[2].substr(30, 33), std::string(33, ' '));
  // 1024 needs eleven bits; the others are negative, not a number, or missing. Each one shows
  // error_table[1] and adds no entry.
  for (const char* bad : {"ADDSPR X 1024T", "ADDSPR X -1", "ADDSPR X NOTANUMBER", "ADDSPR X"}) {
    SCOPED_TRACE(bad);
    // With the last error number set to 255 before each case, the same error text is shown again
    // instead of being filtered as a repeat.
    shell::output_state.last_error_number = 255;  // no repeat filter between the cases
    type(bad);
    EXPECT_EQ(e.size(), 3u);
    EXPECT_EQ(last(), shell::error_table[1]);
  }
  // `e` is a reference to the live list, so it sees CLEARSPR empty it.
  type("CLEARSPR");
  EXPECT_TRUE(e.empty());
}

struct E2ESprMap : SprMapTest {
  testing_fakes::SimTarget t;
  void SetUp() override {
    SprMapTest::SetUp();
    t.connect("mpc5554");
  }
  void TearDown() override {
    t.close();
    SprMapTest::TearDown();
  }
};

TEST_F(E2ESprMap, ValuesWhileStoppedStateTextWhileRunningAndADoubleClickIssuesSpr) {
  // The value is written before the entry exists. SHOWSPR then reads it from the stopped core into
  // the row as the symbol padded to 15 columns followed by "$" and eight hex digits padded to 15.
  ppc::write_spr(ppc::current_context(), 624, 0x1234ABCD);
  type("ADDSPR MAS0 624T : MMU assist register 0");
  type("ADDSPR SPRG0 272T");
  type("SHOWSPR");
  EXPECT_EQ(view.shows, 1);
  ASSERT_EQ(spr_map().lines.size(), 2u);
  EXPECT_EQ(spr_map().lines[0].substr(0, 30), shell::pad_right("MAS0", 15) + shell::pad_right("$1234ABCD", 15));

  std::string issued;
  // The capture accepts only spr command lines and keeps their raw text, so `issued` stays empty
  // unless a double click produces an spr command.
  test::command_capture spr([&](const shell::command_line& line) {
    if (line.code() == shell::command_code::spr) issued = line.raw();
    return line.code() == shell::command_code::spr;
  });
  // A scripted dialog answer: accepted, with the new value. The double click builds "spr 624T
  // 0000ABCD" from row 0's number and the typed text, titles the dialog with the row's symbol, and
  // selects row 0.
  dialogs.input_answers.push_back({true, "0000ABCD"});
  spr_map_double_click(0, 0);
  EXPECT_EQ(shell::trim_blanks(issued), "spr 624T 0000ABCD");
  EXPECT_EQ(dialogs.shown.back().title, "Change MAS0 Value");
  EXPECT_EQ(view.selected, 0);
  // A typed control character issues nothing.
  issued.clear();
  dialogs.input_answers.push_back({true, "1\rGO"});
  spr_map_double_click(0, 0);
  EXPECT_EQ(issued, "");

  // Once the core runs, filling shows "Running" in the value column in place of a value read from
  // the target.
  ppc::start_core();
  fill_spr_map();
  EXPECT_EQ(spr_map().lines[1].substr(15, 15), "Running        ");
}

}  // namespace
}  // namespace zdb::test
