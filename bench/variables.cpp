// The variables windows on the variables fixture, its store padded to 200,000 symbols: one 4-step
// expression, 200 watched lines refreshed, examinations of NULL-terminated lists of about 10,000 and
// 100,000 nodes (linear in nodes) and of a cyclic list up to the 100,000-node limit, and a 20,000-row pick
// list built. Host time only: the target is a fake that answers every read at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_wiring.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "readers/elf_reader.h"
#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "windows/pick_window.h"
#include "windows/variable_examiner.h"
#include "windows/variable_expression.h"
#include "windows/variables_window.h"

namespace dbg = zdb::debuginfo;
namespace w = zdb::windows;

namespace {

struct MemoryTarget : dbg::SymbolTarget {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x100000);
  uint8_t at(uint32_t a) const { return a >= 0x40000000 && a < 0x40100000 ? ram[a - 0x40000000] : 0; }
  bool read_gpr(uint32_t, uint32_t& v) override { return v = 0x4000F000, true; }
  bool read_gpr_high(uint32_t, uint32_t&) override { return false; }
  bool read_spr(uint32_t, uint32_t& v) override { return v = 0, true; }
  bool read_cr(uint32_t& v) override { return v = 0, true; }
  bool read_msr(uint32_t& v) override { return v = 0, true; }
  bool read_byte(uint32_t a, uint8_t& v) override { return v = at(a), true; }
  bool read_word(uint32_t a, uint16_t& v) override { return v = uint16_t(at(a) << 8 | at(a + 1)), true; }
  bool read_long(uint32_t a, uint32_t& v) override {
    v = uint32_t(at(a)) << 24 | uint32_t(at(a + 1)) << 16 | uint32_t(at(a + 2)) << 8 | at(a + 3);
    return true;
  }
  void put_long(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) ram[a - 0x40000000 + i] = uint8_t(v >> (24 - 8 * i));
  }
  uint32_t current_pc() override { return pc; }
  bool target_running() override { return false; }
  uint32_t pc = 0;
};
MemoryTarget target;

struct NoView : w::variables_window_view {
  bool window_visible() override { return true; }
  void show_window() override {}
  void lines_changed() override {}
};
NoView view;

uint32_t address_of(const std::string& e) {
  w::expression_result r;
  return w::evaluate_variable_expression(e, nullptr, 255, r) ? r.address : 0;
}

constexpr uint32_t store_symbols = 200000;
constexpr uint32_t list_base = 0x40010000;  // the list elements, 8 bytes each, after the program

// Filler globals up to the store's size, as a large program has them.
void pad_store() {
  char name[32];
  for (uint32_t n = dbg::get_symbol_count(); n < store_symbols; ++n) {
    std::snprintf(name, sizeof name, "pad_%06u", n);
    dbg::put_debug_symbol(8, 0, nullptr, 0, 0xFFFFFFFF, 0x50000000 + n * 4, name, nullptr);
  }
  dbg::rebuild_symbol_tree();
}

// head -> a list of the given length; the last element's next is NULL, or the first when cyclic.
void make_list(uint32_t elements, bool cyclic) {
  for (uint32_t i = 0; i < elements; ++i) {
    const uint32_t at = list_base + i * 8;
    target.put_long(at, i);
    target.put_long(at + 4, i + 1 < elements ? at + 8 : cyclic ? list_base : 0);
  }
  target.put_long(address_of("head"), list_base);
}

bool loaded() {
  static int state = 0;
  if (state) return state == 1;
  state = 2;
  zdb::bench::install_bench_wiring();
  static zdb::shell::no_window_colors colors;
  zdb::shell::window_colors.install(colors);
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  zdb::readers::reset_elf_reader_state();
  zdb::readers::register_elf_reader();
  dbg::init_debug_stores();
  if (!dbg::do_load(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_vars.elf", dbg::load_object_and_debug)
           .loaded)
    return false;
  dbg::set_debug_info_loaded(1);
  dbg::symbol_target.install(target);
  dbg::set_map_mode(1);
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  dbg::expression_lookup.install(w::variable_expression_lookup());
  pad_store();
  target.pc = address_of("checkpoint") ? address_of("checkpoint") : 0x4000013C;
  // The program's pointers as its start-up leaves them: po -> nest, ppo -> po.
  target.put_long(address_of("po"), address_of("nest"));
  target.put_long(address_of("ppo"), address_of("po"));
  if (dbg::get_symbol_count() < store_symbols) return false;
  state = 1;
  return true;
}

void BM_FourStepExpression(benchmark::State& state) {
  if (!loaded()) return state.SkipWithError("fixture not loaded");
  w::expression_result r;
  for (auto _ : state) benchmark::DoNotOptimize(w::evaluate_variable_expression("(*ppo)->pair[1].s", nullptr, 255, r));
  state.counters["symbols"] = dbg::get_symbol_count();
}
BENCHMARK(BM_FourStepExpression)->Unit(benchmark::kMicrosecond);

void BM_Refresh200Lines(benchmark::State& state) {
  if (!loaded()) return state.SkipWithError("fixture not loaded");
  w::reset_variables_windows();
  auto& win = w::create_variables_window(&view, "");
  const char* names[] = {"nest.id", "nest.pair[1].s", "lvl_neg", "dval", "po->in.s"};
  {
    const w::variables_loading_scope loading;
    for (int i = 0; i < 200; ++i) {
      w::TVariable v;
      v.expression = names[i % 5];
      w::add_watch_variable(win, v);
    }
  }
  for (auto _ : state) w::refresh_variables_windows();
  w::reset_variables_windows();
}
BENCHMARK(BM_Refresh200Lines)->Unit(benchmark::kMicrosecond);

// Each element gives three nodes (*p, value, next): 3,300 and 33,000 elements give 9,901 and 99,001.
void BM_ExamineList(benchmark::State& state) {
  if (!loaded()) return state.SkipWithError("fixture not loaded");
  const auto elements = static_cast<uint32_t>(state.range(0));
  make_list(elements, false);
  size_t nodes = 0;
  for (auto _ : state) {
    w::examination_record e;
    if (!w::build_examination("head", e)) return state.SkipWithError("examination failed");
    nodes = e.nodes.size();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ExamineList)->Arg(3300)->Arg(33000)->Unit(benchmark::kMillisecond);

void BM_ExamineCyclicListToTheLimit(benchmark::State& state) {
  if (!loaded()) return state.SkipWithError("fixture not loaded");
  make_list(4, true);
  for (auto _ : state) {
    w::examination_record e;
    benchmark::DoNotOptimize(w::build_examination("head", e));
  }
}
BENCHMARK(BM_ExamineCyclicListToTheLimit)->Unit(benchmark::kMillisecond);

struct PickView final : w::pick_window_view {
  int text_width(const std::string& t) override { return int(t.size()) * 7; }
  int row_height() override { return 13; }
  int screen_width() override { return 1920; }
  bool show_pick_modal() override { return true; }
  void pick_colors_changed() override {}
};

void BM_Pick20000Rows(benchmark::State& state) {
  static PickView pick;
  w::pick_window_form.install(pick);
  for (auto _ : state) {
    uint16_t choice = 1;
    w::pick_from_list([](uint32_t row, std::string& t) { t = "REGISTER_" + std::to_string(row); }, 20000, "Pick",
                      choice);
  }
}
BENCHMARK(BM_Pick20000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
