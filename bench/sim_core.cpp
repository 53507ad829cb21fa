// Simulated instructions per second of one e200 core running a loop of arithmetic, loads, stores
// and branches from SRAM (goal: at least 20 million per second), on a plain environment and on the
// board (TLB translation, memory map, run hook).
#include "sim/board_run.h"
#include "sim/e200_run.h"
#include "sim/flat_env.h"

#include <benchmark/benchmark.h>

using namespace zdb::sim;

namespace {

constexpr uint32_t kBase = 0x40000000;

// Data goes to kBase + 0x10000..0x13FFF, away from the code.
const uint32_t kBookE[] = {
    0x39200000, // li r9,0
    0x3D404000, // lis r10,0x4000
    0x614A8000, // ori r10,r10,0x8000
    0x7D295214, // loop: add r9,r9,r10
    0x912A0000, // stw r9,0(r10)
    0x816A0000, // lwz r11,0(r10)
    0x556B083C, // rlwinm r11,r11,1,0,30
    0x7C0B4840, // cmplw r11,r9
    0x394A0004, // addi r10,r10,4
    0x554A04BE, // rlwinm r10,r10,0,18,31
    0x3D4A4001, // addis r10,r10,0x4001
    0x4BFFFFE0, // b loop
};

// se_li r4,0 ; e_lis r5,0x4000 ; se_li r3,0
// loop: se_add r3,r4 ; se_addi r4,1 ; e_stw r3,0x800(r5) ; e_lwz r6,0x800(r5) ; se_cmpl r3,r6 ; se_b loop
const uint16_t kVle[] = {0x4804, 0x70A8, 0xE000, 0x4803, 0x0443, 0x2004,
                         0x5465, 0x0800, 0x50C5, 0x0800, 0x0D63, 0xE8F9};

void BM_CoreRun(benchmark::State& st, bool vle) {
  FlatEnv env;
  env.add_ram(kBase, 0x20000);
  uint32_t a = kBase;
  if (vle) {
    for (uint16_t h : kVle) { env.store(a, 2, h); a += 2; }
    env.add_vle_range(kBase, 0x100);
  } else {
    for (uint32_t w : kBookE) { env.store(a, 4, w); a += 4; }
  }
  E200Core core;
  core.state.pc = kBase;
  core.debug.dbcr0 = kDbcr0Edm;
  uint64_t total = 0;
  for (auto _ : st) {
    RunResult r = e200_run(core, env, 1000000);
    if (r.reason != StopReason::Budget) st.SkipWithError("the loop stopped");
    total += r.executed;
  }
  st.counters["insn_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void BM_BoardCoreRun(benchmark::State& st) {
  auto board = Board::create("mpc5566"); // 128 KB of SRAM holds code and data
  attach_run_support(*board);
  uint8_t code[sizeof kBookE];
  for (size_t k = 0; k < std::size(kBookE); ++k)
    for (unsigned j = 0; j < 4; ++j) code[4 * k + j] = uint8_t(kBookE[k] >> (24 - 8 * j));
  board->load_bytes(kBase, code, sizeof code);
  Core& c = board->core(0);
  c.cpu = CoreState{};
  c.cpu.pc = kBase;
  c.once.dbcr0 = kDbcr0Edm;
  c.mode = CoreMode::Running;
  uint64_t before = board->counters.run_instructions;
  for (auto _ : st) {
    run_board_core(*board, c, 1000000);
    if (c.mode != CoreMode::Running) st.SkipWithError("the loop stopped");
  }
  st.counters["insn_per_s"] =
      benchmark::Counter(double(board->counters.run_instructions - before), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_CoreRun, booke, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CoreRun, vle, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardCoreRun)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
