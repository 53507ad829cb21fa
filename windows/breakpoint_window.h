// The breakpoint window: the breakpoint listing's lines under a fixed header, and their snapshot.
#pragma once

#include <string>
#include <vector>

#include "debuginfo/source_map.h"
#include "platform/service.h"

namespace zdb::windows {

inline constexpr const char* breakpoint_window_caption = "Breakpoint Window";
inline constexpr const char* breakpoint_window_header = "Address        Count    Line #    Filename";

// What the form does when the lines change.
class breakpoint_window_view {
 public:
  virtual ~breakpoint_window_view() = default;
  virtual void set_item_count(int count) = 0;
};
// The form while it exists (TBreakWin1 puts itself in and the previous one back).
extern platform::service<breakpoint_window_view> breakpoint_window_form;
class no_breakpoint_window_form final : public breakpoint_window_view {
 public:
  void set_item_count(int) override {}
};

struct breakpoint_window_record {
  std::vector<std::string> breakpoint_window_lines;
  int columns = 0;  // the visible width in characters
};
breakpoint_window_record& breakpoint_window();
void reset_breakpoint_window();

// The form's item text: the line padded to the columns, a blank row past the last line.
std::string breakpoint_window_item(int row);
// SNAPSHOT's part: frame, caption line, then every line cut to 60 characters, boxed into the log.
void snapshot_breakpoint_window();

// The breakpoint listing's lines, then the form's rows.
void set_breakpoint_window_lines(const std::vector<std::string>& lines);
// Run control's breakpoint table as the source map reads it.
debuginfo::BreakpointTable& ppc_breakpoint_table();

}  // namespace zdb::windows
