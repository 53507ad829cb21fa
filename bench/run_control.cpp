// Run control on the simulated board over the bit-banged parallel cable: frames and host time per
// single step, block reads of a 256-byte window refresh through the read cache, a 256 KB image
// through the block engine against the same block writes made directly, and an unattended GO on a
// program stuck in `b .` until its run limit (board time) ends it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "links/jtag_frames.h"
#include "bench/sim_target.h"
#include "ppc/target_operations.h"
#include "ppc/read_cache.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/target_context.h"
#include "readers/image_block.h"
#include "sim/sim_cable.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

constexpr uint32_t kSram = 0x40000000;
constexpr uint32_t kSramBytes = 0x10000; // the mpc5554's
constexpr uint32_t kImageBytes = 256 * 1024;

// li r3,0 ; loop: addi r3,r3,1 ; b loop
void put_loop() {
  const uint8_t code[] = {0x38, 0x60, 0, 0, 0x38, 0x63, 0, 1, 0x4B, 0xFF, 0xFF, 0xFC};
  sim::sim_board("mpc5554")->load_bytes(kSram, code, sizeof code);
  set_target_pc(kSram);
}

void BM_Step(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  put_loop();
  const uint64_t before = wire_traffic().frames;
  uint64_t steps = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(step_core(core_id::core1));
    ++steps;
  }
  state.counters["frames_per_step"] = double(wire_traffic().frames - before) / double(steps);
  state.counters["s_per_1000_steps"] =
      benchmark::Counter(double(steps) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Step);

// A code window of 256 bytes read byte by byte during one refresh.
void BM_CachedRefresh256(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  set_read_cache_enabled(true);
  int fills = 0;
  for (auto _ : state) {
    invalidate_read_cache();
    for (uint32_t a = 0; a < 256; ++a) benchmark::DoNotOptimize(read_target_byte(kSram + 0x108 + a));
    fills = read_cache().last_filled_line + 1;
  }
  set_read_cache_enabled(false);
  state.counters["block_reads"] = fills;
}
BENCHMARK(BM_CachedRefresh256);

std::vector<uint8_t> image() {
  std::vector<uint8_t> v(kImageBytes);
  for (size_t k = 0; k < v.size(); ++k) v[k] = uint8_t(k * 13 + 7);
  return v;
}

// 256 KB into SRAM (64 KB on this device, so four passes over it), as LOAD downloads it.
void BM_Load256K(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  use_memory_map();
  const auto bytes = image();
  const bool engine = state.range(0) != 0;
  for (auto _ : state) {
    if (engine) readers::begin_image_load(false);
    for (uint32_t off = 0; off < kImageBytes; off += kSramBytes) {
      if (engine) {
        readers::set_image_address(kSram);
        readers::add_image_bytes(bytes.data() + off, kSramBytes);
      } else {
        for (uint32_t b = 0; b < kSramBytes; b += 4096)
          if (!write_memory_block(kSram + b, bytes.data() + off + b, 4096)) return state.SkipWithError("write failed");
      }
    }
    if (engine) readers::flush_image_block();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_Load256K)->Arg(0)->Arg(1)->ArgNames({"engine"})->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_UnattendedGoOnBranchToSelf(benchmark::State& state) {
  bench::connect_sim_target("mpc5554");
  const uint8_t branch_to_self[] = {0x48, 0, 0, 0};
  auto board = sim::sim_board("mpc5554");
  board->load_bytes(kSram, branch_to_self, 4);
  set_unattended_run_limit_ms(30000);
  double host = 0, board_s = 0;
  for (auto _ : state) {
    const double cpu = process_cpu_seconds();
    const uint64_t start_ns = board->now_ns();
    go_command(run_params{true, kSram, false, 0});
    host = process_cpu_seconds() - cpu;
    board_s = double(board->now_ns() - start_ns) / 1e9;
  }
  if (board->core(0).mode != sim::CoreMode::Debug) state.SkipWithError("the run did not end");
  state.counters["host_cpu_s"] = host;
  state.counters["board_s"] = board_s;
}
BENCHMARK(BM_UnattendedGoOnBranchToSelf)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
