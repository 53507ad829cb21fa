#pragma once
// The last 256 program counters TRACE passed, and their listings: the trace window's lines, oldest
// first, and the command window's dump, newest first. Each line is the disassembly of the recorded
// address with a mark that tells how many records were written after it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::ppc {

struct trace_record {
  uint32_t pc = 0;
  bool valid = false;
};

constexpr int trace_record_count = 256;
inline constexpr const char* empty_trace_line = "      ********* No Trace Record *********     ";

struct trace_state {
  std::array<trace_record, trace_record_count> records{};
  bool allocated = false;
  uint16_t trace_write_index = 0;
  uint16_t trace_view_index = 0;
  uint16_t trace_lines_filled = 0;
};

trace_state& trace();
void reset_trace_state();

bool trace_buffer_alloc();
void trace_buffer_free();
void trace_record_pc(uint32_t pc);
std::string trace_distance_mark(int record);

// The disassembly line of an address (the disassembler sits above the target layer).
using trace_disassembler = std::function<std::string(uint32_t)>;

// The window's 256 lines from trace_view_index on, each valid one padded to width - 10 characters
// before its mark; counts trace_lines_filled.
std::vector<std::string> fill_trace_window(const trace_disassembler& disasm, int width);
// What the window shows when opened: the lines oldest first, the item to select and whether the
// list starts at its last line (more lines than fit).
struct trace_window_view {
  std::vector<std::string> lines;
  int selected = -1;
  bool top_is_last = false;
};
trace_window_view show_trace_view(const trace_disassembler& disasm, int width, int lines_that_fit);
// SHOWTRACE: the program's trace window shows show_trace_view.
class trace_window_service {
 public:
  virtual ~trace_window_service() = default;
  virtual void show_trace(const trace_disassembler& disasm) = 0;
};
extern platform::service<trace_window_service> trace_window;
// A build without the window: the command says so.
class no_trace_window final : public trace_window_service {
 public:
  void show_trace(const trace_disassembler&) override;
};
void show_trace_window(const trace_disassembler& disasm);
// DUMP_TRACE: the heading and the valid records newest first, at most 255.
void dump_trace(const trace_disassembler& disasm);

} // namespace zdb::ppc
