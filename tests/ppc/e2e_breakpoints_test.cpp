// Breakpoints and counter points against the simulated board: the table rules, the flash swap into
// a hardware slot, and code that is byte-identical after insertion and removal, failed or not.
#include "ppc/breakpoints.h"
#include "tests/ppc/sim_target.h"

#include <gtest/gtest.h>

using namespace zdb;
using namespace zdb::ppc;

namespace {

constexpr uint32_t kSram = 0x40000000, kFlash = 0x00004000, kWordOnly = 0xC3F80000;

class E2EBreakpoints : public ::testing::Test {
protected:
  void SetUp() override {
    t.connect("mpc5554");
    reset_breakpoint_state();
    for (uint32_t k = 0; k < 0x100; ++k) {
      uint8_t v = uint8_t(0x80 + k);
      t.board->load_bytes(kSram + k, &v, 1);
    }
    clear_output();
  }
  void TearDown() override {
    reset_breakpoint_state();
    t.close();
  }
  void clear_output() { testing_fakes::capture_output(); }
  std::vector<std::string> out() { return testing_fakes::output_lines(); }

  testing_fakes::SimTarget t;
};

TEST_F(E2EBreakpoints, CommandsRefuseBadInputAndChangeNothing) {
  struct Case { uint32_t address, count; const char* first_line; };
  const Case cases[] = {
      {kSram + 0x10, 0, "Count value must be between 1 and $FFFF."},
      {kSram + 0x10, 0x10000, "Count value must be between 1 and $FFFF."},
  };
  for (const Case& c : cases) {
    clear_output();
    breakpoint_command(c.address, true, c.count, true);
    ASSERT_FALSE(out().empty());
    EXPECT_EQ(out()[0], c.first_line);
    EXPECT_EQ(breakpoints().breakpoint_count, 0);
  }
  clear_output();
  breakpoint_command(kSram + 1, true, 1, false);
  counter_point_command(kSram + 2);
  counter_point_command(kSram + 0x20);
  breakpoint_command(kSram + 0x20, true, 1, false);
  const auto lines = out();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Attempt to set breakpoint on odd address."), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Attempt to set counter on odd address."), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("Attempt to set a breakpoint where a counter exists."), std::string::npos) << lines[2];
  EXPECT_EQ(breakpoints().breakpoint_count, 0);
  EXPECT_EQ(breakpoints().counter_point_count, 1);
  counter_point_command(kSram + 0x20); // again: removed
  EXPECT_EQ(breakpoints().counter_point_count, 0);
}

TEST_F(E2EBreakpoints, ListingPacksThreeEntriesALineAndAnEighthIsRefused) {
  for (uint32_t k = 0; k < 5; ++k) breakpoint_command(kSram + 4 * k, true, k + 1, true);
  clear_output();
  list_breakpoints();
  auto lines = out();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 75u);
  EXPECT_EQ(lines[0].substr(0, 25), "40000000 : 0001          ");
  EXPECT_EQ(lines[1], "4000000C : 0004          " "40000010 : 0005          ");
  breakpoint_command(kSram + 0x14, true, 1, false);
  breakpoint_command(kSram + 0x18, true, 1, false);
  breakpoint_command(kSram + 0x1C, true, 1, false);
  clear_output();
  breakpoint_command(kSram + 0x20, true, 1, false);
  ASSERT_FALSE(out().empty());
  EXPECT_NE(out()[0].find("Too many breakpoints set."), std::string::npos) << out()[0];
  EXPECT_EQ(breakpoints().breakpoint_count, 7);
  breakpoint_command(kSram + 0x4, true, 1, false); // an existing one: removed
  EXPECT_EQ(breakpoints().breakpoint_count, 6);
  EXPECT_EQ(breakpoints().table[2].address, kSram + 0x8);
}

TEST_F(E2EBreakpoints, FlashAddressTakesAWritableHardwareSlot) {
  enable_hardware_breakpoints();
  for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(add_breakpoint(kSram + 4 * k, 1));
  ASSERT_TRUE(add_breakpoint(kFlash, 2));
  EXPECT_EQ(breakpoints().table[1].address, kFlash);
  EXPECT_EQ(breakpoints().table[5].address, kSram);
  EXPECT_TRUE(is_hardware_breakpoint(kFlash));
  EXPECT_TRUE(is_software_breakpoint(kSram));

  reset_breakpoint_state();
  enable_hardware_breakpoints();
  for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(add_breakpoint(kFlash + 4 * k, 1));
  clear_output();
  EXPECT_FALSE(add_breakpoint(kFlash + 0x10, 1));
  const auto lines = out();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Could not write software breakpoint to memory.(Address=$00004010)");
  EXPECT_EQ(lines[1], "Use NOBR to clear current hardware breakpoints:");
  EXPECT_EQ(breakpoints().breakpoint_count, 4);
}

// Insertion plants the opcode and sets the IAC enables; removal puts back exactly what it changed,
// also when an insertion failed part way (the word-only block takes no half-word writes).
TEST_F(E2EBreakpoints, CodeIsByteIdenticalAfterInsertionAndRemoval) {
  const auto before = t.peek(kSram, 0x100);
  const uint32_t word_only_before = 0x12345678;
  ASSERT_EQ(t.board->bus_write(kWordOnly, 4, word_only_before), sim::MemFault::None);
  enable_hardware_breakpoints();
  for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(add_breakpoint(kSram + 0x40 + 4 * k, 1));
  breakpoints().table[5] = breakpoint_record{kSram + 0x10};
  breakpoints().table[6] = breakpoint_record{kWordOnly};
  breakpoints().table[7] = breakpoint_record{kSram + 0x22};
  breakpoints().breakpoint_count = 7;
  ASSERT_TRUE(add_counter_point(kSram + 0x80));
  clear_output();
  insert_breakpoints();
  insert_counter_points();
  EXPECT_EQ(breakpoints().dbcr0_base, 0x00F00000u);
  EXPECT_EQ(t.board->core(0).once.iac[2], kSram + 0x48);
  EXPECT_EQ(t.peek(kSram + 0x10, 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(t.peek(kSram + 0x80, 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(t.peek(kSram + 0x22, 4), std::vector<uint8_t>(before.begin() + 0x22, before.begin() + 0x26));
  ASSERT_EQ(out().size(), 1u);
  EXPECT_NE(out()[0].find("Could not write breakpoint to hardware."), std::string::npos) << out()[0];
  remove_breakpoints();
  remove_counter_points();
  EXPECT_EQ(breakpoints().dbcr0_base, 0u);
  EXPECT_EQ(t.peek(kSram, 0x100), before);
  uint32_t word_only_after = 0;
  ASSERT_EQ(t.board->bus_read(kWordOnly, 4, word_only_after), sim::MemFault::None);
  EXPECT_EQ(word_only_after, word_only_before);
  remove_breakpoints(); // nothing inserted: nothing written
  EXPECT_EQ(t.peek(kSram, 0x100), before);
}

TEST_F(E2EBreakpoints, PassCountsReloadWhenTheyRunOut) {
  ASSERT_TRUE(add_breakpoint(kSram, 3));
  EXPECT_FALSE(count_down_breakpoint(kSram));
  EXPECT_FALSE(count_down_breakpoint(kSram));
  EXPECT_TRUE(count_down_breakpoint(kSram));
  EXPECT_EQ(breakpoints().table[1].count, 3);
  EXPECT_TRUE(count_down_breakpoint(kSram + 4)); // none there: stop
}

} // namespace

namespace {

// The page a fetch takes its VLE attribute from: the lowest valid entry whose TS is MSR[IS], whose TID is
// 0 or PID0, and whose 1 KB << 2 * TSIZE page holds the address.
TEST(CodePages, TheLowestEntryAFetchWouldMatchDecides) {
  constexpr uint32_t v = 0x80000000, ts = 0x1000, vle = 0x20;
  code_pages p;
  p.known = true;
  p.pid = 5;
  // 0: TS 1; 1: TID 7; 2: 1 KB VLE at 0x40000000; 3: TID 5, 4 KB VLE at 0x40001000; 4: 256 KB Book E.
  p.mas1 = {v | ts | 0x0400, v | 0x070000 | 0x0400, v | 0x0000, v | 0x050000 | 0x0100, v | 0x0400};
  p.mas2 = {0x40000000 | vle, 0x40002000 | vle, 0x40000000 | vle, 0x40001000 | vle, 0x40000000};
  struct row {
    uint32_t address;
    page_kind kind;
  };
  for (const row& r :
       {row{0x40000000, page_kind::vle}, row{0x400003FE, page_kind::vle}, row{0x40000400, page_kind::book_e},
        row{0x40001FFC, page_kind::vle}, row{0x40002000, page_kind::book_e}, row{0x4003FFFC, page_kind::book_e},
        row{0x40040000, page_kind::unmapped}}) {
    SCOPED_TRACE(r.address);
    EXPECT_EQ(code_page(p, r.address), r.kind);
  }
  p.msr = 0x20;  // MSR[IS]: only entry 0 matches
  EXPECT_EQ(code_page(p, 0x40000000), page_kind::vle);
  EXPECT_EQ(code_page(p, 0x40001000), page_kind::vle);
  EXPECT_EQ(code_page(p, 0x40100000), page_kind::unmapped);
  p.translation_off = true;
  EXPECT_EQ(code_page(p, 0x40000000), page_kind::book_e);
  p.known = false;
  EXPECT_EQ(code_page(p, 0x40000000), page_kind::unknown);
}

// Read from the board: the reset's TLB maps SRAM as Book E code and nothing at 0x50000000.
TEST_F(E2EBreakpoints, TheTlbIsReadFromTheTarget) {
  const code_pages p = read_code_pages({kSram + 0x10, 0x50000000});
  ASSERT_TRUE(p.known);
  EXPECT_EQ(code_page(p, kSram + 0x10), page_kind::book_e);
  EXPECT_EQ(code_page(p, 0x50000000), page_kind::unmapped);
  std::string why;
  EXPECT_FALSE(half_word_form(kSram + 0x10, 0, p, why));
  EXPECT_TRUE(half_word_form(kSram + 0x12, 0, p, why));
  EXPECT_EQ(why, "");
}

}  // namespace
