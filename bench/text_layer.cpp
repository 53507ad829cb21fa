// Throughput of the text layer: response output into a full list, tokenizing, and INI reads from the cache.
#include "shell/command_tables.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/tokenizer.h"
#include "platform/ini_file.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zdb;

namespace {

struct NullSink : shell::OutputSink {
  void output_changed(const shell::ResponseList&) override {}
};

// A full 2,000-line list: each further line must cost the same as the first (no shifting).
void BM_StatusWritelnFullList(benchmark::State& state) {
  shell::reset_output_state();
  NullSink sink;
  auto* previous_output = shell::command_output.replace(sink);
  for (int i = 0; i < 2000; ++i) shell::status_writeln("warm-up line");
  for (auto _ : state) shell::status_writeln("0000FFF0: 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00");
  shell::command_output.restore(previous_output);
}
BENCHMARK(BM_StatusWritelnFullList);

void BM_TokenizeCommand(benchmark::State& state) {
  shell::load_gui_command_table();
  shell::load_target_command_table();
  for (auto _ : state) shell::tokenize_command("bf.w 100,200=ab ; fill");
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
        benchmark::DoNotOptimize(shell::read_ini_integer(
            "bench.dsk", "WIN" + std::to_string(s), "WIN" + std::to_string(s) + "_KEY" + std::to_string(k), 0, false));
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_IniReadsFromCache);

}  // namespace

BENCHMARK_MAIN();
