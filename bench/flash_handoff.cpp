// The flash programmer hand-off, on the wall clock.
// - While the programmer runs, the debugger waits for it: goal under 2 % of a core. A child that
//   lives 2 s is waited for as the hand-off waits (a look every 100 ms, events pumped between);
//   "cpu_percent" is this process's CPU time over the wait, "late_ms" how long after the child's end
//   the wait noticed it.
// - The hand-off's own cost around the programmer: goal under 1 s. FLOAD's run of a programmer that
//   ends at once, on the simulated MPC5554 behind LPT1: the port let go and taken back, the settings
//   saved and reloaded, the target reset and identified again. "board_wait_ms" is the waiting the
//   design does on the board's clock (250 ms after the release, 500 ms before the reclaim): on a real
//   cable that is wall time too, so the figure to hold against the goal is real time + board_wait_ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_wiring.h"
#include "links/connection_dialog.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/ini_file.h"
#include "ppc/device_ident.h"
#include "ppc/target_context.h"
#include "shell/command_services.h"
#include "shell/run_program.h"
#include "sim/sim_cable.h"
#include "windows/load_dialog.h"
#include "windows/flash_load.h"

using namespace zdb;

namespace {

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_WaitWhileTheProgrammerRuns(benchmark::State& state) {
  int pumps = 0;
  platform::set_pump_events_hook([&] { ++pumps; });
  double cpu = 0, late = 0;
  for (auto _ : state) {
    const double c0 = cpu_seconds(), w0 = wall_seconds();
    const auto r = shell::run_to_end("/bin/sleep", {"2"});
    const double w = wall_seconds() - w0;
    cpu = (cpu_seconds() - c0) / w * 100.0;
    late = (w - 2.0) * 1000.0;
    if (r.how != platform::child_result::ending::exited || r.code != 0) state.SkipWithError("/bin/sleep did not run");
  }
  state.counters["cpu_percent"] = cpu;
  state.counters["late_ms"] = late;
  state.counters["pumps"] = pumps;
  platform::reset_event_hooks();
}
BENCHMARK(BM_WaitWhileTheProgrammerRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// Settings in a folder of the bench's own, never the real HOME.
struct private_settings {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zdb_bench_handoff_" + std::to_string(getpid()));
  private_settings() {
    std::filesystem::create_directories(dir);
    setenv("ZDB_HOME", dir.c_str(), 1);
    platform::reset_ini_cache();
  }
  ~private_settings() {
    platform::reset_ini_cache();
    std::filesystem::remove_all(dir);
  }
};

void BM_HandOffAroundAProgrammerThatEndsAtOnce(benchmark::State& state) {
  private_settings settings;
  bench::install_bench_wiring();
  // No windows, no read cache (the bench wiring's), no core prefix, no poll: the hand-off's own cost.
  static shell::no_core_prefix prefix;
  static shell::no_target_poll poll;
  shell::core_prefix.install(prefix);
  shell::target_poll.install(poll);
  static links::no_connection_extras extras;  // the connection reaches it: no options dialog, no saved extras
  links::connection_extras.install(extras);
  sim::reset_sim_boards();
  sim::register_sim_port_backend();
  setenv("ZDB_SIM", "mpc5554", 1);
  links::set_parport_source(nullptr);
  links::set_ethernet_discovery(false);  // no broadcast from a benchmark
  if (!links::select_port(1)) {
    state.SkipWithError(links::port_table().last_error.c_str());
    return;
  }
  links::write_port_register(uint16_t(links::port_link().port_base), 0xFC);
  ppc::identify_device();
  windows::set_programmer_path("/bin/true");
  windows::set_flash_algorithm("/alg/a.QAL");
  double board_wait = 0;
  for (auto _ : state) {
    const uint64_t b0 = platform::clock().now_us();
    const double w0 = wall_seconds();
    const bool ok = windows::run_flash_programmer();
    state.SetIterationTime(wall_seconds() - w0);
    board_wait = double(platform::clock().now_us() - b0) / 1000.0;
    if (!ok) state.SkipWithError("the hand-off failed");
  }
  state.counters["board_wait_ms"] = board_wait;
  links::close_port();
  sim::reset_sim_boards();
  unsetenv("ZDB_SIM");
}
BENCHMARK(BM_HandOffAroundAProgrammerThatEndsAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
