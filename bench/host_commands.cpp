// Host commands on the simulated board over the parallel cable: DUMP and UPLOAD_SREC of 64 KB, each
// against the bare target reads of the same bytes, so the host's share (formatting, the response list,
// the key checks) shows as host_share; and one idle tick of the UDP run-control channel.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "bench/sim_target.h"
#include "commands/dispatchers.h"
#include "isa/memory_commands.h"
#include "platform/udp_socket.h"
#include "ppc/read_cache.h"
#include "shell/command_tables.h"
#include "shell/host_commands.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/udp_channel.h"

using namespace zdb;

namespace {

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t kBytes = 64 * 1024;

struct Sink : shell::OutputSink {
  uint64_t changes = 0;
  void output_changed(const shell::ResponseList&) override { ++changes; }
} sink;

void connect() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::connect_sim_target("mpc5554");
  shell::reset_command_table_state();
  shell::load_target_command_table();
  shell::load_gui_command_table();
  shell::command_output.install(sink);
}

void run_line(const std::string& line) { commands::dispatch_host_command(shell::parse_command_line(line, line)); }

// CPU time of this thread: the board is simulated in process, so both sides are CPU work here, and other
// programs on a loaded machine do not count.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same target reads the command makes, without the text: bytes, or longs for DUMP.L.
double bare_reads(int size) {
  const double t0 = cpu_seconds();
  ppc::set_read_cache_enabled(false);
  for (uint32_t a = kSram; a < kSram + kBytes; a += uint32_t(size))
    benchmark::DoNotOptimize(size == 4 ? ppc::read_target_long(a) : ppc::read_target_byte(a));
  return cpu_seconds() - t0;
}

void measure(benchmark::State& state, const std::string& line, int size) {
  connect();
  double command = 0, bare = 0;
  for (auto _ : state) {
    shell::clear_command_output();
    const double t0 = cpu_seconds();
    run_line(line);
    command += cpu_seconds() - t0;
    state.PauseTiming();
    bare += bare_reads(size);
    state.ResumeTiming();
  }
  if (shell::output_state.output.size() < 100) state.SkipWithError("the command wrote too little");
  state.counters["host_share"] = command > 0 ? (command - bare) / command : 0;
  state.counters["command_s"] = command / double(state.iterations());
  state.counters["reads_s"] = bare / double(state.iterations());
}

void BM_Dump64K(benchmark::State& state) { measure(state, "dump 40000000 4000FFFF", 1); }
BENCHMARK(BM_Dump64K)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DumpL64K(benchmark::State& state) { measure(state, "dump.l 40000000 4000FFFF", 4); }
BENCHMARK(BM_DumpL64K)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UploadSrec64K(benchmark::State& state) { measure(state, "upload_srec 40000000 4000FFFF", 1); }
BENCHMARK(BM_UploadSrec64K)->Unit(benchmark::kMillisecond)->Iterations(2);

struct ChannelView final : shell::udp_channel_view {
  bool runs_timers() override { return true; }  // the loop below stands in for the window's timer
  void log_changed() override {}
  void set_timer1(bool) override {}
  void set_timer2(bool) override {}
  void show_window(bool) override {}
} view;

// Timer1 with nothing waiting on the socket: the cost of every 50 ms poll.
void BM_IdleUdpTick(benchmark::State& state) {
  static platform::PosixUdpStack stack;
  platform::set_udp_stack(&stack);
  shell::reset_udp_channel();
  shell::udp_channel_window.install(view);
  std::string error;
  auto probe = stack.open("127.0.0.1", 0, false, error);
  const uint16_t port = probe ? probe->local_port() : 0;
  probe.reset();
  shell::open_udp_channel(port);
  if (!shell::udp_channel().udp_socket) return state.SkipWithError("no loopback port");
  for (auto _ : state) shell::udp_timer1_tick();
  shell::reset_udp_channel();
}
BENCHMARK(BM_IdleUdpTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
