// TCK edges per second through the simulated cable: long CPUSCR scans (the shape of a download)
// and short OnCE commands. Goal: at least 10 million edges per second on one core.
#include "sim/board.h"
#include "sim/board_run.h"

#include <benchmark/benchmark.h>

using zdb::sim::Board;

namespace {

// One TCK cycle as the host shifts it: data with TCK low, TCK high (TDO read), TCK low.
inline void cycle(Board& b, bool tms, bool tdi) {
  uint8_t v = static_cast<uint8_t>(0x7C | (tms ? 0x80 : 0) | (tdi ? 1 : 0));
  b.write_data(v | 0x02);
  benchmark::DoNotOptimize(b.read_status());
  b.write_data(v);
}

// range(0) = 1: the board as the product sees it (run support attached, core halted by OCR.DR).
void BM_CpuscrScans(benchmark::State& state) {
  auto b = Board::create("mpc5554");
  if (state.range(0)) {
    zdb::sim::attach_run_support(*b);
    b->force_mode(0, zdb::sim::CoreMode::Debug);
  }
  for (bool t : {1, 1, 1, 1, 1, 0}) cycle(*b, t, false);
  for (bool t : {1, 1, 0, 0}) cycle(*b, t, false); // JTAGC: hand the port to the OnCE TAP
  for (int i = 0; i < 5; ++i) cycle(*b, i == 4, (0x11 >> i) & 1);
  for (bool t : {1, 0}) cycle(*b, t, false);
  for (bool t : {1, 1, 0, 0}) cycle(*b, t, false); // OnCE: select CPUSCR for writing
  for (int i = 0; i < 10; ++i) cycle(*b, i == 9, (0x010 >> i) & 1);
  for (bool t : {1, 0}) cycle(*b, t, false);
  uint64_t start = b->counters.tck_edges;
  for (auto _ : state) {
    for (bool t : {1, 0, 0}) cycle(*b, t, false); // Shift-DR
    for (int i = 0; i < 192; ++i) cycle(*b, i == 191, i & 1);
    for (bool t : {1, 0}) cycle(*b, t, false);
  }
  state.counters["tck_edges_per_s"] =
      benchmark::Counter(static_cast<double>(b->counters.tck_edges - start), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuscrScans)->Arg(0)->Arg(1);

void BM_OnceStatusPolls(benchmark::State& state) {
  auto b = Board::create("mpc5554");
  for (bool t : {1, 1, 1, 1, 1, 0}) cycle(*b, t, false);
  for (bool t : {1, 1, 0, 0}) cycle(*b, t, false);
  for (int i = 0; i < 5; ++i) cycle(*b, i == 4, (0x11 >> i) & 1);
  for (bool t : {1, 0}) cycle(*b, t, false);
  uint64_t start = b->counters.tck_edges;
  for (auto _ : state) {
    for (bool t : {1, 1, 0, 0}) cycle(*b, t, false);
    for (int i = 0; i < 10; ++i) cycle(*b, i == 9, (0x11 >> i) & 1);
    for (bool t : {1, 0}) cycle(*b, t, false);
  }
  state.counters["tck_edges_per_s"] =
      benchmark::Counter(static_cast<double>(b->counters.tck_edges - start), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnceStatusPolls);

}  // namespace

BENCHMARK_MAIN();
