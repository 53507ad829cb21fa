// Throughput of the text layer: response output into a full list, tokenizing, and INI reads from the cache.
#include "core/command_tables.h"
#include "core/desktop_file.h"
#include "core/messages.h"
#include "core/tokenizer.h"
#include "platform/ini_file.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zdb;

namespace {

struct NullSink : core::OutputSink {
  void output_changed(const core::ResponseList&) override {}
};

// A full 2,000-line list: each further line must cost the same as the first (no shifting).
void BM_StatusWritelnFullList(benchmark::State& state) {
  core::reset_output_state();
  NullSink sink;
  core::set_command_window(&sink);
  for (int i = 0; i < 2000; ++i) core::status_writeln("warm-up line");
  for (auto _ : state) core::status_writeln("0000FFF0: 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00");
  core::set_command_window(nullptr);
}
BENCHMARK(BM_StatusWritelnFullList);

void BM_TokenizeCommand(benchmark::State& state) {
  core::load_gui_command_table();
  core::load_target_command_table();
  for (auto _ : state) core::tokenize_command("bf.w 100,200=ab ; fill");
}
BENCHMARK(BM_TokenizeCommand);

// 400 keys read one by one through the typed routine: the file is read once, not per key.
void BM_IniReadsFromCache(benchmark::State& state) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zdb_ini_bench";
  std::filesystem::create_directories(dir);
  setenv("ZDB_HOME", dir.c_str(), 1);
  {
    std::ofstream out(dir / "bench.dsk");
    for (int s = 0; s < 40; ++s) {
      out << "[WIN" << s << "]\n";
      for (int k = 0; k < 10; ++k) out << "WIN" << s << "_KEY" << k << "=" << k << "\n";
    }
  }
  platform::reset_ini_cache();
  for (auto _ : state)
    for (int s = 0; s < 40; ++s)
      for (int k = 0; k < 10; ++k)
        benchmark::DoNotOptimize(core::read_ini_integer(
            "bench.dsk", "WIN" + std::to_string(s), "WIN" + std::to_string(s) + "_KEY" + std::to_string(k), 0, false));
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_IniReadsFromCache);

} // namespace

BENCHMARK_MAIN();
