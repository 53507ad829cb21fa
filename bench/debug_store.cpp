// The debug-information store on a large program delivered in file order: 200,000 symbols and
// 500,000 line records stored and indexed (goal: under 2 s), then single lookups (goal: under
// 50 microseconds each).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"

using namespace zdb::debuginfo;

namespace {

constexpr uint32_t functions = 20000;
constexpr uint32_t lines_per_function = 25;        // 500,000 line records
constexpr uint32_t code_base = 0x40000000;
constexpr uint32_t function_size = 0x100;
const char* const locals[] = {"i", "j", "n", "p", "buf", "tmp"};  // in every function

// One compile unit after another, as a DWARF reader delivers them: the function with an open
// scope, its locals, its address record, then its scope completed; its lines in ascending order.
void fill_store() {
  char name[32];
  for (uint32_t f = 0; f < functions; ++f) {
    const uint32_t start = code_base + f * function_size;
    const uint32_t end = start + function_size - 1;
    if (f % 50 == 0) {
      std::snprintf(name, sizeof name, "src/module_%u.c", f / 50);
      put_debug_file(name);
    }
    std::snprintf(name, sizeof name, "function_%05u", (f * 7919) % functions);
    put_debug_symbol(4, 0, nullptr, start, 0xFFFFFFFF, start, name, nullptr);
    debug_symbol_record* function = get_last_symbol_record();
    put_debug_address(start, function);
    for (const char* local : locals) put_debug_symbol(98, 0, nullptr, start, end, 8, local, nullptr);
    std::snprintf(name, sizeof name, "static_%05u_a", f);
    put_debug_symbol(8, 0, nullptr, 0, 0xFFFFFFFF, 0x50000000 + f * 8, name, nullptr);
    put_debug_address(0x50000000 + f * 8, get_last_symbol_record());
    std::snprintf(name, sizeof name, "static_%05u_b", f);
    put_debug_symbol(8, 0, nullptr, 0, 0xFFFFFFFF, 0x50000004 + f * 8, name, nullptr);
    std::snprintf(name, sizeof name, "s%u", f);
    put_debug_symbol(3, 0, nullptr, start, end, 0x60000000 + f * 4, name, nullptr);
    function->scope_high = end;
    for (uint32_t l = 0; l < lines_per_function; ++l)
      put_debug_line(start + l * 8, f / 50 + 1, (f % 50) * 40 + l + 1);
  }
  rebuild_line_tree();
  rebuild_symbol_tree();
  rebuild_address_tree();
}

void BM_StoreAndIndexFileOrder(benchmark::State& state) {
  for (auto _ : state) {
    reset_debug_stores();
    fill_store();
    benchmark::DoNotOptimize(get_symbol_tree_root());
    state.PauseTiming();
    state.counters["symbols"] = get_symbol_count();
    state.counters["lines"] = get_line_record_count();
    free_debug_information();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreAndIndexFileOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

// A second load into the store the first one used: freeing must give back what the indexes grew to.
void BM_ReloadIntoUsedStore(benchmark::State& state) {
  reset_debug_stores();
  fill_store();
  free_debug_information();
  for (auto _ : state) {
    fill_store();
    state.PauseTiming();
    free_debug_information();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReloadIntoUsedStore)->Unit(benchmark::kMillisecond)->Iterations(3);

struct LoadedStore {
  LoadedStore() {
    reset_debug_stores();
    set_debug_format(3);
    fill_store();
  }
};

const LoadedStore& loaded() {
  static const LoadedStore store;
  return store;
}

uint32_t spread(uint64_t i) { return static_cast<uint32_t>((i * 2654435761u) % functions); }

void BM_LineByAddress(benchmark::State& state) {
  loaded();
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(find_line_by_address(code_base + spread(++i) * function_size + 16));
}
BENCHMARK(BM_LineByAddress);

void BM_LineByFileAndLine(benchmark::State& state) {
  loaded();
  uint64_t i = 0;
  for (auto _ : state) {
    const uint32_t f = spread(++i);
    benchmark::DoNotOptimize(find_line_by_file_line(static_cast<uint16_t>(f / 50 + 1), (f % 50) * 40 + 3));
  }
}
BENCHMARK(BM_LineByFileAndLine);

// A local defined in every one of the 20,000 functions: the longest same-name chain.
void BM_CommonLocalByNameAndAddress(benchmark::State& state) {
  loaded();
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(find_symbol_by_name("i", code_base + spread(++i) * function_size + 4));
}
BENCHMARK(BM_CommonLocalByNameAndAddress);

void BM_FunctionByName(benchmark::State& state) {
  loaded();
  char name[32];
  uint64_t i = 0;
  for (auto _ : state) {
    std::snprintf(name, sizeof name, "function_%05u", spread(++i));
    benchmark::DoNotOptimize(find_symbol_by_name(name, 0));
  }
}
BENCHMARK(BM_FunctionByName);

void BM_AddressRecord(benchmark::State& state) {
  loaded();
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(find_address_record(0x50000000 + spread(++i) * 8));
}
BENCHMARK(BM_AddressRecord);

}  // namespace

BENCHMARK_MAIN();
