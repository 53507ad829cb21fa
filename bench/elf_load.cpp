// Load time of a large ELF/DWARF program: object records, line rows, types and symbols into the store.
// The file comes from bench/gen_large_elf.py (ZDB_BENCH_ELF names it; bench/elf_load_compare.sh makes it).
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
  const char* path = std::getenv("ZDB_BENCH_ELF");
  if (!path || !std::filesystem::exists(path)) {
    state.SkipWithError("set ZDB_BENCH_ELF to a file made by bench/gen_large_elf.py");
    return;
  }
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
    bool ok = dbg::do_load(path, dbg::load_object_and_debug);
    if (!ok) state.SkipWithError("load failed");
  }
  state.counters["lines"] = dbg::get_line_record_count();
  state.counters["symbols"] = dbg::get_symbol_count();
  state.counters["types"] = dbg::get_type_record_count();
  state.counters["object_bytes"] = dbg::get_object_byte_count();
}
BENCHMARK(BM_ElfLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
