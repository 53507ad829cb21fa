// The programmer's script run headless: 100,000 lines (remarks and HE) read, echoed and dispatched,
// and the start of a run up to its first line, each with a target that answers at once (the reset
// of a board is not the programmer's own time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/paths.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/startup.h"
#include "tests/programmer/flash_fake.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

struct bench_folder {
  fs::path dir = fs::temp_directory_path() / ("zdb_bench_prog_" + std::to_string(::getpid()));
  bench_folder() {
    fs::create_directories(dir / "home");
    ::setenv("ZDB_HOME", (dir / "home").c_str(), 1);
  }
  ~bench_folder() { fs::remove_all(dir); }
};

int run_script_file(const std::string& path, size_t& printed) {
  static test::flash_fake target;  // answers at once
  programmer::programming_target.install(target);
  shell::install_text_layer_alone();  // no window: the transcript and the log take the lines
  shell::init_app_state(platform::settings_folder().string());
  shell::reset_desktop_state();
  programmer::programmer_environment env;
  env.offscreen = true;
  env.transcript = [&](std::string_view t) { printed += t.size(); };
  return programmer::programmer_main({path}, env);
}

void BM_HundredThousandScriptLines(benchmark::State& state) {
  bench_folder folder;
  const fs::path script = folder.dir / "big.cfg";
  {
    std::ofstream f(script);
    for (int i = 0; i < 100000; ++i) f << (i % 2 ? "HE\n" : "a remark line of the script\n");
  }
  size_t printed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(run_script_file(script.string(), printed));
  state.counters["lines"] = 100000;
  state.counters["bytes_out"] = double(printed) / double(state.iterations());
}
BENCHMARK(BM_HundredThousandScriptLines)->Unit(benchmark::kMillisecond);

// Start to first script line (and the end of a one-line run).
void BM_StartToFirstLine(benchmark::State& state) {
  bench_folder folder;
  const fs::path script = folder.dir / "one.cfg";
  std::ofstream(script) << "rem\n";
  size_t printed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(run_script_file(script.string(), printed));
}
BENCHMARK(BM_StartToFirstLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
