// Load time of a large ELF/DWARF program: object records, line rows, types and symbols into the store.
// The file comes from bench/gen_large_elf.py (bench/bench_input.h).
#include "bench/bench_input.h"
#include "bench/bench_wiring.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "platform/pages.h"
#include "readers/elf_reader.h"

namespace dbg = zdb::debuginfo;

static void BM_ElfLoad(benchmark::State& state) {
  const std::string file = zdb::bench::bench_elf();
  if (file.empty()) {
    state.SkipWithError("the program could not be made (bench/gen_large_elf.py)");
    return;
  }
  const char* path = file.c_str();
  zdb::platform::settle_heap();  // as the programs do at start-up
  zdb::bench::install_bench_wiring();
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  zdb::readers::reset_elf_reader_state();
  zdb::readers::register_elf_reader();
  for (auto _ : state) {
    // Each load goes into a fresh store: the first load of a session.
    state.PauseTiming();
    dbg::reset_debug_stores();
    dbg::init_debug_stores();
    state.ResumeTiming();
    if (const dbg::load_verdict v = dbg::do_load(path, dbg::load_object_and_debug); !v.loaded)
      state.SkipWithError(v.cause.c_str());
  }
  state.counters["lines"] = dbg::get_line_record_count();
  state.counters["symbols"] = dbg::get_symbol_count();
  state.counters["types"] = dbg::get_type_record_count();
  state.counters["object_bytes"] = dbg::get_object_byte_count();
}
BENCHMARK(BM_ElfLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
