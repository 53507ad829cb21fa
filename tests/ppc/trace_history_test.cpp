// The trace buffer's marks, the window's 256 lines oldest first and the dump newest first.
#include "ppc/trace_history.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "tests/ppc/target_fakes.h"

#include <gtest/gtest.h>

using namespace zdb;
using namespace zdb::ppc;

namespace {

std::string fake_disasm(uint32_t pc) { return "insn " + shell::hex_long(pc); }

class TraceHistory : public ::testing::Test {
protected:
  void SetUp() override {
    reset_trace_state();
    ASSERT_TRUE(trace_buffer_alloc());
    clear_output();
  }
  static void clear_output() {
    shell::reset_output_state();
    shell::command_output.install(testing_fakes::null_window());
  }
  void record(int n) {
    for (int k = 1; k <= n; ++k) trace_record_pc(uint32_t(k) * 4);
  }
};

TEST_F(TraceHistory, DumpListsNewestFirstWithDistanceMarks) {
  dump_trace(fake_disasm);
  EXPECT_EQ(testing_fakes::output_lines(), std::vector<std::string>{"Dump of trace buffer."});
  record(3);
  clear_output();
  dump_trace(fake_disasm);
  EXPECT_EQ(testing_fakes::output_lines(),
            (std::vector<std::string>{"Dump of trace buffer.", "insn 0000000C; PC  ", "insn 00000008;-0001",
                                      "insn 00000004;-0002"}));
}

TEST_F(TraceHistory, FullBufferDumpsAtMost255AndTheWindowShowsAll256OldestFirst) {
  record(256);
  EXPECT_EQ(trace().trace_write_index, 0);
  dump_trace(fake_disasm);
  const auto lines = testing_fakes::output_lines();
  ASSERT_EQ(lines.size(), 256u); // heading + 255
  EXPECT_EQ(lines[1], "insn 00000400; PC  ");
  EXPECT_EQ(lines.back(), "insn 00000008;-00FE");

  auto view = show_trace_view(fake_disasm, 30, 20);
  ASSERT_EQ(view.lines.size(), 256u);
  EXPECT_EQ(view.lines.front(), "insn 00000004       ;-00FF");
  EXPECT_EQ(view.lines.back(), "insn 00000400       ; PC  ");
  EXPECT_EQ(view.selected, 255);
  EXPECT_TRUE(view.top_is_last);

  record(44); // 300 in all: the oldest shown is the 45th
  view = show_trace_view(fake_disasm, 30, 20);
  EXPECT_EQ(view.lines.front().substr(0, 13), fake_disasm(45 * 4));
}

TEST_F(TraceHistory, EmptyRecordsShowTheirLine) {
  record(2);
  auto view = show_trace_view(fake_disasm, 30, 300);
  EXPECT_EQ(view.lines[0], empty_trace_line);
  EXPECT_EQ(view.lines[254], "insn 00000004       ;-0001");
  EXPECT_EQ(view.selected, 1);
  EXPECT_FALSE(view.top_is_last);
}

} // namespace
