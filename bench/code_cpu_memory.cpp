// The code, CPU, memory and stack windows on the simulated MPC5554 with the RAM fixture loaded and
// stopped in add(): each window's refresh as after a step, with the wire work it costs.
//
// "host" benchmarks refresh with every line they need already in the read cache (or the source file
// already read), so no JTAG frame is shifted: the window's own work. The others start from an empty
// cache and include the simulated cable's frames. Counters: fills = read-cache lines filled per refresh
// (cold), scans = JTAG Update-DRs per refresh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/sim_target.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_target.h"
#include "isa/disasm_hooks.h"
#include "ppc/read_cache.h"
#include "ppc/target_context.h"
#include "ppc/target_operations.h"
#include "readers/register_readers.h"
#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "sim/board.h"
#include "sim/elf_mini.h"
#include "windows/breakpoint_window.h"
#include "windows/code_window.h"
#include "windows/cpu_window.h"
#include "windows/memory_window.h"

namespace dbg = zdb::debuginfo;
namespace ppc = zdb::ppc;
namespace w = zdb::windows;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAdd = 0x40000000, kLine12 = 0x40000014;  // add(): lines 11 and 12 of main.c

struct CodeView : w::code_window_view {
  int client_rows() override { return 60; }
  int client_columns() override { return 80; }
  int snapshot_rows() override { return 60; }
  void state_changed() override {}
  void repaint_rows() override {}
  bool visible() override { return true; }
};
struct MemView : w::memory_window_view {
  int list_client_width() override { return 616; }   // 16 bytes with ASCII
  int list_client_height() override { return 602; }  // 40 rows of 15 px
  double char_width() override { return 8; }
  int row_height() override { return 15; }
  bool visible() override { return true; }
  void state_changed() override {}
  void repaint_rows() override {}
};
struct StackView : w::stack_window_view {
  int row_count() override { return 40; }
  int row_width() override { return 16; }
  bool visible() override { return true; }
  void repaint_row(int) override {}
};
struct CpuView : w::cpu_window_view {
  void layout_changed() override {}
  void values_changed() override {}
};
CodeView code_view;
MemView mem_view;
StackView stack_view;
CpuView cpu_view;
std::shared_ptr<zdb::sim::Board> board;

int valid_lines() {
  int n = 0;
  for (const auto& l : ppc::read_cache().lines) n += l.line_valid ? 1 : 0;
  return n;
}

// The fixture loaded into the store and onto the board, PC at add(), R1 in SRAM.
bool stopped_in_add() {
  static int state = 0;
  if (state) return state == 1;
  state = 2;
  zdb::bench::connect_sim_target("mpc5554");
  board = zdb::sim::sim_board("mpc5554");
  static zdb::shell::no_window_colors colors;
  zdb::shell::window_colors.install(colors);
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  zdb::readers::register_debug_readers();
  dbg::init_debug_stores();
  dbg::source_map_windows.install(w::code_window_source_map());
  static w::no_breakpoint_window_form no_breakpoint_window;  // the listing's lines reach no form
  w::breakpoint_window_form.install(no_breakpoint_window);
  dbg::set_map_mode(1);
  std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  zdb::sim::ElfProgram program;
  std::string error;
  if (!board || !zdb::sim::elf_read_file(elf, program, error)) return false;
  // SRAM initialised, as a reset script does (uninitialised SRAM answers with ECC errors).
  const std::vector<uint8_t> zeros(0x8000);
  if (!board->load_bytes(0x40000000, zeros.data(), zeros.size())) return false;
  for (const auto& s : program.segments)
    if (!board->load_bytes(s.paddr, s.bytes.data(), s.bytes.size())) return false;
  // The LOAD command's way in, the file name taken as given.
  struct given_file final : dbg::loadall_host_service {
    dbg::no_loadall_host none;  // no register enumerations
    bool get_file_name(std::string&, const std::string&, const std::string&, bool&) override { return true; }
    bool load_register_enumerations() override { return none.load_register_enumerations(); }
  } static host;
  dbg::loadall_host.install(host);
  if (!dbg::load_file(elf, dbg::load_object_and_debug).loaded) return false;
  zdb::isa::disasm_target.install(dbg::named_disasm_target());  // cached reads, address names
  board->core(0).cpu.gpr[1] = 0x40007E00;                       // the core is stopped: its registers are the board's
  ppc::set_target_pc(kAdd);                                     // a Book E page, as the context already says
  ppc::set_read_cache_enabled(true);
  state = 1;
  return true;
}

void BM_CodeWindow60RowsCold(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::reset_code_windows();
  auto& win = w::create_code_window(code_view);
  w::ShowDisassemblyOnly2Click(win);
  int fills = 0;
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) {
    ppc::invalidate_read_cache();
    w::recentre_code_windows();
    w::refresh_code_window(win);
    w::visible_code_rows(win, win.top_row, 60);
    fills = valid_lines();
  }
  state.counters["fills"] = fills;
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  w::reset_code_windows();
}
BENCHMARK(BM_CodeWindow60RowsCold)->Unit(benchmark::kMillisecond);

void BM_CodeWindow60RowsHost(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::reset_code_windows();
  auto& win = w::create_code_window(code_view);
  w::ShowDisassemblyOnly2Click(win);
  ppc::invalidate_read_cache();
  w::recentre_code_windows();
  w::refresh_code_window(win);
  w::visible_code_rows(win, win.top_row, 60);
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) {
    w::recentre_code_windows();  // the list is rebuilt, the lines come from the cache
    w::refresh_code_window(win);
    benchmark::DoNotOptimize(w::visible_code_rows(win, win.top_row, 60));
  }
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  w::reset_code_windows();
}
BENCHMARK(BM_CodeWindow60RowsHost)->Unit(benchmark::kMicrosecond);

// A step from line 11 to line 12 of the file already shown: the source view moves its PC mark.
void BM_SourceViewAfterAStep(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::reset_code_windows();
  auto& win = w::create_code_window(code_view);
  w::ShowSourceOnly2Click(win);
  w::recentre_code_windows();
  w::refresh_code_window(win);
  if (!w::code_window_held(win.window_number)) return state.SkipWithError("no source view");
  const uint64_t scans = board->counters.dr_scans;
  bool other = false;
  for (auto _ : state) {
    other = !other;
    ppc::set_target_pc(other ? kLine12 : kAdd);  // the context is not rewritten: host time only
    w::recentre_code_windows();
    w::refresh_code_window(win);
    benchmark::DoNotOptimize(w::visible_code_rows(win, win.top_row, 60));
  }
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  ppc::set_target_pc(kAdd);
  w::reset_code_windows();
}
BENCHMARK(BM_SourceViewAfterAStep)->Unit(benchmark::kMicrosecond);

void BM_Read100000LineSource(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / ("zdb_bench_" + std::to_string(::getpid()) + ".c");
  {
    std::ofstream out(file);
    for (int i = 0; i < 100000; ++i) out << "\tint v" << i << " = " << i << ";\t/* line " << i + 1 << " */\n";
  }
  size_t lines = 0;
  for (auto _ : state) lines = w::read_source_lines(file.string())->size();
  state.counters["lines"] = double(lines);
  fs::remove(file);
}
BENCHMARK(BM_Read100000LineSource)->Unit(benchmark::kMillisecond);

// One scroll of 1,000 rows of 16 bytes, the rows read from the board.
void BM_MemoryScroll1000Rows(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::reset_memory_windows();
  auto& mw = w::create_memory_window(mem_view);
  w::memory_form_resize(mw);
  w::set_memory_window_address(1, 0x40000000);
  const uint64_t first = mw.top_line;
  int fills = 0;
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) {
    const uint64_t top = mw.top_line == first ? first + 1000 : first;  // within SRAM
    ppc::invalidate_read_cache();
    w::memory_top_index_changed(mw, top);
    fills = valid_lines();
  }
  state.counters["fills"] = fills;
  state.counters["rows"] = double(mw.row_lines.size());
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  w::reset_memory_windows();
}
BENCHMARK(BM_MemoryScroll1000Rows)->Unit(benchmark::kMillisecond);

// The same rebuild of 40 rows with the lines in the cache: the window's own work in a scroll.
void BM_MemoryScrollHost(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::reset_memory_windows();
  auto& mw = w::create_memory_window(mem_view);
  w::memory_form_resize(mw);
  w::set_memory_window_address(1, 0x40000000);
  const uint64_t first = mw.top_line, scans = board->counters.dr_scans;
  for (auto _ : state) w::memory_top_index_changed(mw, mw.top_line == first ? first + 1 : first);
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  w::reset_memory_windows();
}
BENCHMARK(BM_MemoryScrollHost)->Unit(benchmark::kMicrosecond);

void BM_StackWindow40Rows(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::stack_form_create(stack_view);
  int fills = 0;
  for (auto _ : state) {
    ppc::invalidate_read_cache();
    w::stack_form_resize();  // every row differs: a full rebuild and repaint
    w::refresh_stack_window();
    fills = valid_lines();
  }
  state.counters["fills"] = fills;
  w::stack_form_destroy();
}
BENCHMARK(BM_StackWindow40Rows)->Unit(benchmark::kMillisecond);

// The wire's share: one cache line of 64 bytes filled from the board, and one register read.
void BM_WireOneLineFill(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) {
    ppc::invalidate_read_cache();
    benchmark::DoNotOptimize(ppc::read_target_long(0x40000100));
  }
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
}
BENCHMARK(BM_WireOneLineFill)->Unit(benchmark::kMicrosecond);

void BM_WireOneRegisterRead(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) benchmark::DoNotOptimize(ppc::read_current_gpr(3));
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
}
BENCHMARK(BM_WireOneRegisterRead)->Unit(benchmark::kMicrosecond);

// The General tab: top block and R0..R31 read from the core.
void BM_CpuWindowRefresh(benchmark::State& state) {
  if (!stopped_in_add()) return state.SkipWithError("fixture not loaded");
  w::cpu_form_create(cpu_view);
  const uint64_t scans = board->counters.dr_scans;
  for (auto _ : state) w::refresh_cpu_window();
  state.counters["scans"] = double(board->counters.dr_scans - scans) / double(state.iterations());
  w::reset_cpu_window();
}
BENCHMARK(BM_CpuWindowRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
