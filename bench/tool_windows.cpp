// The tool windows' host time: a 100,000-symbol list opened and painted, SHOWMMU with its MAS save and
// restore and a 200-entry SHOWSPR on the simulated cable, R picking the last register of a 10,000-line
// .REG file, and a 1 MB burst on the serial terminal's pseudo-terminal shown on the form.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench/bench_tool_windows
#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sim_target.h"
#include "debuginfo/debug_store.h"
#include "platform/serial_port.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/startup.h"
#include "sim/sim_cable.h"
#include "windows/forms/TTermwin1.h"
#include "windows/forms/Tgui_list_all_symbols_form.h"
#include "windows/mmu_map.h"
#include "windows/register_window.h"
#include "windows/spr_map.h"
#include "windows/symbol_list.h"
#include "windows/terminal_window.h"

using namespace zdb;
namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

namespace {

double seconds_since(bench_clock::time_point t0) {
  return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

// ---- symbol list ----

void BM_SymbolList100kOpensAndPaints(benchmark::State& state) {
  debuginfo::reset_debug_stores();
  debuginfo::set_debug_format(3);
  const int n = int(state.range(0));
  for (int k = 0; k < n; ++k)
    debuginfo::put_debug_symbol(8, 16, nullptr, 0, 0xFFFFFFFF, 0x40000000u + 4u * uint32_t(k),
                                "symbol_" + std::to_string(k), nullptr);
  Tgui_list_all_symbols_form form;
  form.resize(800, 400);
  for (auto _ : state) {
    form.FormShow();
    form.show();
    benchmark::DoNotOptimize(form.grab());  // one full paint
    form.hide();
  }
  state.counters["rows"] = windows::symbol_list(debuginfo::list_all).table.row_count() - 1;
  debuginfo::reset_debug_stores();
}
BENCHMARK(BM_SymbolList100kOpensAndPaints)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- MMU and SPR maps on the simulated cable ----

struct null_mmu_view : windows::mmu_map_view {
  void lines_changed() override {}
  void show_window() override {}
};

void BM_ShowMmuWithMasSaveAndRestore(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  null_mmu_view view;
  windows::set_mmu_map_view(&view);
  for (auto _ : state) windows::show_mmu_map();
  state.counters["entries"] = double(windows::mmu_map().lines.size());
  windows::set_mmu_map_view(nullptr);
}
BENCHMARK(BM_ShowMmuWithMasSaveAndRestore)->Unit(benchmark::kMillisecond);

struct null_spr_view : windows::spr_map_view {
  void lines_changed() override {}
  void show_window() override {}
  void select_line(int, int) override {}
};

void BM_ShowSpr200Entries(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  null_spr_view view;
  windows::reset_spr_map();
  windows::set_spr_map_view(&view);
  // The readable SPRs of the e200 (the debug registers, timers, MAS, IVORs), over and over to 200.
  static constexpr int sprs[] = {1, 8, 9, 22, 26, 27, 48, 58, 59, 62, 63, 256, 272, 273, 274, 275,
                                 284, 285, 286, 287, 304, 308, 309, 312, 313, 316, 317, 318, 319, 336,
                                 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413,
                                 414, 415, 512, 513, 514, 515, 516, 517, 528, 529, 530, 572, 573, 574,
                                 604, 624, 625, 626, 627, 628, 630, 688, 689, 1008, 1009, 1010, 1013, 1015};
  for (int k = 0; k < 200; ++k) {
    const int n = sprs[size_t(k) % std::size(sprs)];
    windows::add_spr_map_entry("SPR" + std::to_string(n), n, "entry " + std::to_string(k));
  }
  for (auto _ : state) windows::show_spr_map();
  state.counters["lines"] = double(windows::spr_map().lines.size());
  windows::set_spr_map_view(nullptr);
  windows::reset_spr_map();
}
BENCHMARK(BM_ShowSpr200Entries)->Unit(benchmark::kMillisecond);

// ---- R on a 10,000-line register block ----

// Lines of a block whose last register sits in SRAM.
fs::path big_register_block(int registers) {
  const fs::path dir = fs::temp_directory_path() / ("zdb_bench_reg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream f(dir / "5554_BIG.reg", std::ios::binary);
  f << "MPC5554 big block\n";
  char line[64];
  for (int k = 0; k < registers; ++k) {
    std::snprintf(line, sizeof line, "LA%08X R%05d - Register %d\n", 0x40000000u + 4u * unsigned(k), k, k);
    f << line << " BVS TOP - Top nibble\n  0101 Five\n BB0 LOW - Low twelve bits\n  $043 Scaled\n";
  }
  return dir;
}

struct last_register_dialogs : windows::register_window_dialogs_service {
  bench_clock::time_point picked;
  bool answered = false;
  bool pick(const std::vector<std::string>& rows, const std::string&, int& choice) override {
    if (answered) return false;  // Esc in the lists that follow
    answered = true;
    choice = int(rows.size());
    picked = bench_clock::now();
    return true;
  }
  bool confirm_write() override { return false; }
  void message_box(const std::string&) override {}
};

struct timed_view : windows::register_window_view {
  bench_clock::time_point shown;
  void show_register() override { shown = bench_clock::now(); }
  void rows_changed() override {}
  void hide_window() override {}
  void bring_forward() override {}
};

// From the register list's answer to the register shown (its description, a target read, the rows);
// the whole R with the block read from disk is the second figure.
void BM_RegisterPickLastOf10000Lines(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  static shell::no_read_cache read_cache;  // R refreshes the windows when it ends: there are none here
  static shell::no_windows windows;
  shell::read_cache.install(read_cache);
  shell::window_refresh.install(windows);
  const fs::path dir = big_register_block(2000);  // 1 + 2000 x 5 lines
  ::setenv("ZDB_DATA", dir.c_str(), 1);
  timed_view view;
  last_register_dialogs dialogs;
  windows::register_window_dialogs.install(dialogs);
  windows::reset_register_window();
  windows::set_register_window_view(&view);
  double whole = 0;
  for (auto _ : state) {
    dialogs.answered = false;
    const auto t0 = bench_clock::now();
    windows::modify_peripheral_register("5554*.reg", 0xFFFFFFFF, "5554_BIG.reg", 0);
    whole += std::chrono::duration<double>(view.shown - t0).count();
    state.SetIterationTime(std::chrono::duration<double>(view.shown - dialogs.picked).count());
    windows::register_window_key(windows::key_reg_escape);  // leaves R: the lists answer Esc
  }
  state.counters["caption_ok"] = windows::register_window().caption.find("R01999") != std::string::npos;
  state.counters["whole_R_ms"] = whole * 1000.0 / double(state.iterations());
  windows::set_register_window_view(nullptr);
  windows::register_window_dialogs.uninstall();
  ::unsetenv("ZDB_DATA");
  fs::remove_all(dir);
}
BENCHMARK(BM_RegisterPickLastOf10000Lines)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the terminal ----

// 1 MB of target output (lines of text with a few control and non-ASCII bytes) written into the
// pseudo-terminal by another thread while the form reads and repaints at most every 10 ms.
void BM_TerminalShows1MBBurst(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return state.SkipWithError("no pseudo-terminal");
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  const fs::path home = fs::temp_directory_path() / ("zdb_bench_term_" + std::to_string(::getpid()));
  fs::create_directories(home);
  shell::init_app_state(home.string());
  shell::write_ini_string(shell::app_state.desktop_file_name, "PORT", "COM1", name, true);
  platform::TermiosSerialStack serial;
  platform::set_serial_stack(&serial);
  windows::reset_terminal_window();
  windows::store_serial_parameters({1, 115200, 'N', 8, 1});
  windows::serialon_command();
  TTermwin1 form;
  form.show();
  std::string chunk;
  for (int k = 0; chunk.size() < 4096; ++k)
    chunk += "tick " + std::to_string(k) + " \x1b[1mstate\x1b[0m caf\xc3\xa9 \x01\r\n";
  const size_t total = 1 << 20;
  int paints = 0;
  for (auto _ : state) {
    const auto t0 = bench_clock::now();
    std::thread writer([&] {
      for (size_t sent = 0; sent < total;) {
        const size_t n = std::min(chunk.size(), total - sent);
        const ssize_t w = ::write(master, chunk.data(), n);
        if (w > 0) sent += size_t(w);
      }
    });
    size_t got = 0;
    auto last_paint = bench_clock::now();
    while (got < total) {
      const size_t n = windows::terminal_read_port();
      got += n;
      if (n && (got == total || bench_clock::now() - last_paint > std::chrono::milliseconds(10))) {
        form.Terminal1->repaint();
        last_paint = bench_clock::now();
        ++paints;
      }
    }
    writer.join();
    state.SetIterationTime(seconds_since(t0));
  }
  state.counters["paints_per_MB"] = double(paints) / double(state.iterations());
  windows::serialoff_command();
  platform::set_serial_stack(nullptr);
  ::close(master);
  ::close(slave);
  fs::remove_all(home);
}
BENCHMARK(BM_TerminalShows1MBBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
