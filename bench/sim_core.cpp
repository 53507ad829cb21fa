// Simulated instructions per second of one e200 core running a loop of arithmetic, loads, stores
// and branches from SRAM (goal: at least 20 million per second).
#include "sim/e200_run.h"
#include "sim/flat_env.h"

#include <benchmark/benchmark.h>

using namespace zdb::sim;

namespace {

void setup(FlatEnv& env, E200Core& core, bool vle) {
  env.add_ram(0x40000000, 0x20000);
  static const uint32_t booke[] = {
      0x39200000, // li r9,0
      0x3D404000, // lis r10,0x4000
      0x614A8000, // ori r10,r10,0x8000
      // loop:
      0x7D295214, // add r9,r9,r10
      0x912A0000, // stw r9,0(r10)
      0x816A0000, // lwz r11,0(r10)
      0x556B083C, // rlwinm r11,r11,1,0,30
      0x7C0B4840, // cmplw r11,r9
      0x394A0004, // addi r10,r10,4
      0x554A04BE, // rlwinm r10,r10,0,18,31 (stay inside 16 KB)
      0x3D4A4001, // addis r10,r10,0x4001 (data at 0x40010000, away from the code)
      0x4BFFFFE0, // b loop
  };
  uint32_t a = 0x40000000;
  if (!vle) {
    for (uint32_t w : booke) { env.store(a, 4, w); a += 4; }
  } else {
    // se_li r4,0 ; e_lis r5,0x4000 ; se_li r3,0
    // loop: se_add r3,r4 ; se_addi r4,1 ; e_stw r3,0x800(r5) ; e_lwz r6,0x800(r5) ; se_cmpl r3,r6 ; se_b loop
    static const uint16_t code[] = {0x4804, 0x70A8, 0xE000, 0x4803, 0x0443, 0x2004,
                                    0x5465, 0x0800, 0x50C5, 0x0800, 0x0D63, 0xE8F9};
    for (uint16_t h : code) { env.store(a, 2, h); a += 2; }
    env.add_vle_range(0x40000000, 0x100);
  }
  core.state.pc = 0x40000000;
  core.debug.dbcr0 = kDbcr0Edm;
}

void BM_CoreRun(benchmark::State& st, bool vle) {
  FlatEnv env;
  E200Core core;
  setup(env, core, vle);
  uint64_t total = 0;
  for (auto _ : st) {
    RunResult r = e200_run(core, env, 1000000);
    if (r.reason != StopReason::Budget) st.SkipWithError("the loop stopped");
    total += r.executed;
  }
  st.counters["insn_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_CoreRun, booke, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CoreRun, vle, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
