// Cost of target access over the bit-banged parallel cable to the simulated board: JTAG frames per
// 32-bit word on the core and Nexus paths, host time per frame, a 64 KB block write and a 64 KB read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "links/port_link.h"
#include "sim/sim_cable.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "links/jtag_frames.h"
#include "ppc/target_context.h"
#include "bench/sim_target.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

constexpr uint32_t kSram = 0x40000000;

void connect(bool nexus) {
  bench::connect_sim_target("mpc5554");
  if (nexus) read_tlb_map();
}

void report(benchmark::State& state, uint64_t frames, uint64_t words) {
  state.counters["frames_per_word"] = double(frames) / double(words);
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["s_per_frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WordRead(benchmark::State& state) {
  connect(state.range(0) != 0);
  const uint64_t before = wire_traffic().frames;
  uint64_t words = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(core_read_long(kSram + 4 * (words & 0xFF)));
    ++words;
  }
  report(state, wire_traffic().frames - before, words);
}
BENCHMARK(BM_WordRead)->Arg(0)->Arg(1)->ArgNames({"nexus"});

void BM_WordWrite(benchmark::State& state) {
  connect(state.range(0) != 0);
  const uint64_t before = wire_traffic().frames;
  uint64_t words = 0;
  for (auto _ : state) {
    core_write_long(kSram + 4 * (words & 0xFF), uint32_t(words));
    ++words;
  }
  report(state, wire_traffic().frames - before, words);
}
BENCHMARK(BM_WordWrite)->Arg(0)->Arg(1)->ArgNames({"nexus"});

void BM_BlockWrite64K(benchmark::State& state) {
  connect(state.range(0) != 0);
  std::vector<uint8_t> block(65536);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  const uint64_t before = wire_traffic().frames;
  uint64_t blocks = 0;
  for (auto _ : state) {
    if (!write_target_block(kSram, int32_t(block.size()), block.data())) state.SkipWithError("block write failed");
    ++blocks;
  }
  report(state, wire_traffic().frames - before, blocks * block.size() / 4);
}
BENCHMARK(BM_BlockWrite64K)->Arg(0)->Arg(1)->ArgNames({"nexus"})->Unit(benchmark::kMillisecond)->Iterations(2);

// A 64 KB read of SRAM as DUMP and UM read: host bytes per second and bytes per second of board time.
void BM_BlockRead64K(benchmark::State& state) {
  connect(state.range(0) != 0);
  std::vector<uint8_t> block(65536);
  auto errors = std::make_unique<bool[]>(block.size());
  auto board = sim::sim_board("mpc5554");
  const uint64_t board_start = board->now_ns();
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (!core_read_block(kSram, int32_t(block.size()), 4, block.data(), errors.get()))
      state.SkipWithError("block read failed");
    bytes += block.size();
  }
  state.counters["host_bytes_per_s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
  state.counters["board_bytes_per_s"] = double(bytes) * 1e9 / double(board->now_ns() - board_start);
}
BENCHMARK(BM_BlockRead64K)->Arg(0)->Arg(1)->ArgNames({"nexus"})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
