/*
 * Keeps the breakpoint window's lines in one file-scope record and serves them to the form as rows
 * padded to the visible width. Each time the lines are replaced, the new count goes to whichever
 * form the breakpoint_window_form service holds. ppc_table lets the source map read run control's
 * breakpoint table one entry at a time and store a source file and line against an entry.
 */
#include "windows/breakpoint_window.h"

#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "ppc/breakpoints.h"

namespace zdb::windows {

namespace {

breakpoint_window_record g_window;

// Entries 1..count of run control's table; the listing asks for nothing beyond it.
class ppc_table final : public debuginfo::BreakpointTable {
 public:
  uint32_t breakpoint_count() override { return ppc::breakpoints().breakpoint_count; }
  uint32_t breakpoint_address(uint32_t n) override { return entry(n).address; }
  uint32_t breakpoint_hits(uint32_t n) override { return entry(n).count; }
  uint32_t breakpoint_file(uint32_t n) override { return entry(n).source_file; }
  uint32_t breakpoint_line(uint32_t n) override { return entry(n).source_line; }
  void set_breakpoint_source(uint32_t n, uint32_t file, uint32_t line) override {
    if (n < 1 || n > ppc::max_breakpoints) return;
    entry(n).source_file = file;
    entry(n).source_line = uint16_t(line);
  }

 private:
  static ppc::breakpoint_record& entry(uint32_t n) {
    static ppc::breakpoint_record none;
    // An index outside 1..max_breakpoints gets a static scratch record that is zeroed on every
    // such call. Reads of it therefore return 0, and a write to it leaves the real table
    // unchanged.
    if (n < 1 || n > ppc::max_breakpoints) return none = {};
    return ppc::breakpoints().table[n];
  }
};

}  // namespace

platform::service<breakpoint_window_view> breakpoint_window_form("windows::breakpoint_window_form",
                                                                 "the breakpoint window form");

breakpoint_window_record& breakpoint_window() { return g_window; }
void reset_breakpoint_window() { g_window = {}; }

void set_breakpoint_window_lines(const std::vector<std::string>& lines) {
  g_window.breakpoint_window_lines = lines;
  // The new line count goes to the form, so it asks for exactly that many rows.
  breakpoint_window_form().set_item_count(int(lines.size()));
}

std::string breakpoint_window_item(int row) {
  if (shell::app_state.exiting) return {};
  const auto& lines = g_window.breakpoint_window_lines;
  // A negative row or a row past the last line comes out as an empty string, which the padding
  // turns into a row of blanks.
  const std::string line = row >= 0 && size_t(row) < lines.size() ? lines[size_t(row)] : std::string();
  return shell::pad_right(line, g_window.columns);
}

void snapshot_breakpoint_window() {
  shell::log_boxed_line(std::string(78, '*'));
  shell::log_boxed_line(std::string(breakpoint_window_caption) + " - SNAPSHOT");
  // Lines are cut to 60 characters, while the frame line above them is 78 asterisks wide.
  for (const auto& line : g_window.breakpoint_window_lines) shell::log_boxed_line(line.substr(0, 60));
}

debuginfo::BreakpointTable& ppc_breakpoint_table() {
  static ppc_table table;
  return table;
}

}  // namespace zdb::windows
