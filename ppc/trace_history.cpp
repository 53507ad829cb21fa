#include "ppc/trace_history.h"

#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::ppc {
namespace {
trace_state g_trace;
} // namespace

trace_state& trace() { return g_trace; }
void reset_trace_state() { g_trace = trace_state{}; }

bool trace_buffer_alloc() {
  g_trace.records.fill(trace_record{});
  g_trace.trace_write_index = 0;
  g_trace.allocated = true;
  return true;
}

void trace_buffer_free() { g_trace.allocated = false; }

void trace_record_pc(uint32_t pc) {
  g_trace.records[g_trace.trace_write_index] = trace_record{pc, true};
  g_trace.trace_write_index = uint16_t((g_trace.trace_write_index + 1) & 255);
}

std::string trace_distance_mark(int record) {
  const int d = (g_trace.trace_write_index - 1 - record) & 255;
  return d == 0 ? "; PC  " : ";-" + shell::hex_word(uint16_t(d));
}

std::vector<std::string> fill_trace_window(const trace_disassembler& disasm, int width) {
  std::vector<std::string> lines;
  lines.reserve(trace_record_count);
  g_trace.trace_lines_filled = 0;
  const size_t pad = width > 10 ? size_t(width - 10) : 0;
  for (int k = 0; k < trace_record_count; ++k) {
    const int r = (g_trace.trace_view_index + k) & 255;
    const auto& rec = g_trace.records[size_t(r)];
    if (!rec.valid) {
      lines.emplace_back(empty_trace_line);
      continue;
    }
    std::string text = disasm(rec.pc);
    if (text.size() < pad) text.resize(pad, ' ');
    lines.push_back(text + trace_distance_mark(r));
    ++g_trace.trace_lines_filled;
  }
  return lines;
}

trace_window_view show_trace_view(const trace_disassembler& disasm, int width, int lines_that_fit) {
  g_trace.trace_view_index = g_trace.trace_write_index; // the oldest record first
  trace_window_view v;
  v.lines = fill_trace_window(disasm, width);
  v.selected = g_trace.trace_lines_filled - 1;
  v.top_is_last = g_trace.trace_lines_filled > lines_that_fit;
  return v;
}

platform::service<trace_window_service> trace_window("ppc::trace_window", "the trace window");

void no_trace_window::show_trace(const trace_disassembler&) {
  shell::command_error("Command not available in this build.");
}

void show_trace_window(const trace_disassembler& disasm) { trace_window().show_trace(disasm); }

void dump_trace(const trace_disassembler& disasm) {
  shell::status_writeln("Dump of trace buffer.");
  int r = (g_trace.trace_write_index - 1) & 255;
  for (int n = 0; n < 255 && g_trace.records[size_t(r)].valid; ++n, r = (r - 1) & 255) {
    std::string line = disasm(g_trace.records[size_t(r)].pc) + trace_distance_mark(r);
    if (line.size() > 255) line.resize(255);
    shell::status_writeln_copy(line);
  }
}

} // namespace zdb::ppc
