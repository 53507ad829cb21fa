// Symbol lookup and source mapping on a large program: address <-> line, name <-> address, MAP,
// the symbol grid, the variable at an address, and disassembly with names against bare hex.
// The file comes from bench/gen_large_elf.py (bench/bench_input.h).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/symbol_grid.h"
#include "debuginfo/symbol_lookup.h"
#include "isa/disasm.h"
#include "isa/disasm_hooks.h"
#include "readers/elf_reader.h"
#include "shell/messages.h"
#include "bench_input.h"
#include "bench_wiring.h"

namespace dbg = zdb::debuginfo;

namespace {

struct Program {
  bool loaded = false;
  std::vector<uint32_t> rows;                       // line starts
  std::vector<std::pair<uint32_t, uint32_t>> keys;  // (file, line)
  std::vector<std::string> functions;
  std::vector<uint32_t> function_addresses;
  std::vector<uint32_t> globals;
  std::vector<uint8_t> code;  // the loaded bytes from the lowest function on
  uint32_t code_base = 0;
};

struct NoTarget : dbg::SymbolTarget {
  bool read_gpr(uint32_t, uint32_t& v) override { return v = 0x40F00000, true; }
  bool read_gpr_high(uint32_t, uint32_t&) override { return false; }
  bool read_spr(uint32_t, uint32_t& v) override { return v = 0, true; }
  bool read_cr(uint32_t& v) override { return v = 0, true; }
  bool read_msr(uint32_t& v) override { return v = 0, true; }
  bool read_byte(uint32_t, uint8_t& v) override { return v = 0, true; }
  bool read_word(uint32_t, uint16_t& v) override { return v = 0, true; }
  bool read_long(uint32_t, uint32_t& v) override { return v = 0, true; }
  uint32_t current_pc() override { return pc; }
  bool target_running() override { return false; }
  uint32_t pc = 0;
};
NoTarget target;

struct OneWindow final : dbg::SourceMapWindows {
  uint16_t module = 0;
  uint32_t address = 0;
  bool code_window_exists(int w) override { return w == 1; }
  uint16_t code_window_module(int) override { return module; }
  void set_code_window_module(int, uint16_t m) override { module = m; }
  int code_window_selected_line(int) override { return -1; }
  void set_code_window_address(int, uint32_t a) override { address = a; }
  void clear_code_window_source_state(int) override {}
  void reset_code_windows_source_mode() override {}
  bool pick_from_list(const std::vector<std::string>&, const std::string&, int&, bool&) override { return false; }
  void set_breakpoint_lines(const std::vector<std::string>&) override {}
};
OneWindow window;

void walk_lines(Program& p) {
  for (const dbg::debug_line_record& r : dbg::get_line_records()) {
    p.rows.push_back(r.address);
    p.keys.emplace_back(r.file_number(), r.line_number());
  }
}

Program& program() {
  static Program p;
  static bool tried = false;
  if (tried) return p;
  tried = true;
  const std::string file = zdb::bench::bench_elf();
  if (file.empty()) return p;
  const char* path = file.c_str();
  zdb::bench::install_bench_wiring();
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  zdb::readers::reset_elf_reader_state();
  zdb::readers::register_elf_reader();
  dbg::init_debug_stores();
  if (!dbg::do_load(path, dbg::load_object_and_debug).loaded) return p;
  // What load_file adds after the body: the module names and the loaded flag.
  for (uint32_t n = 1; n <= dbg::get_source_file_count() && n <= dbg::source_module_capacity; ++n)
    dbg::add_source_module(dbg::get_source_file_name(n));
  dbg::set_debug_info_loaded(1);
  dbg::symbol_target.install(target);
  dbg::set_map_mode(1);
  dbg::source_map_windows.install(window);
  walk_lines(p);
  dbg::flatten_symbol_tree();
  for (auto* m = dbg::get_symbol_list_head(); m; m = m->right())
    for (auto* s = m; s; s = s->chain) {
      if (s->attribute == 4) {
        p.functions.push_back(s->name);
        p.function_addresses.push_back(s->address);
      } else if (s->attribute == 8) {
        p.globals.push_back(s->address);
      }
    }
  dbg::rebuild_symbol_tree();
  // The code: object bytes from the lowest function address on, in address order.
  uint32_t low = UINT32_MAX;
  for (uint32_t a : p.function_addresses) low = std::min(low, a);
  dbg::rewind_object_list();
  uint32_t a;
  uint16_t n;
  uint8_t data[256];
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
  while (dbg::next_object_record(a, n, data)) records.emplace_back(a, std::vector<uint8_t>(data, data + n));
  std::sort(records.begin(), records.end());
  for (auto& [at, bytes] : records) {
    if (at < low) continue;
    if (p.code.empty()) p.code_base = at;
    if (at != p.code_base + p.code.size()) break;
    p.code.insert(p.code.end(), bytes.begin(), bytes.end());
  }
  target.pc = p.function_addresses.empty() ? 0 : p.function_addresses[0];
  p.loaded = true;
  return p;
}

bool ready(benchmark::State& state) {
  if (program().loaded) return true;
  state.SkipWithError("the program could not be made or loaded (bench/gen_large_elf.py)");
  return false;
}

template <class T>
const T& pick(const std::vector<T>& v, size_t i) {
  return v[(i * 2654435761u) % v.size()];
}

}  // namespace

static void BM_AddressToLine(benchmark::State& state) {
  if (!ready(state)) return;
  auto& p = program();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dbg::srcmap_lookup_address(pick(p.rows, i++)));
  state.counters["rows"] = static_cast<double>(p.rows.size());
}
BENCHMARK(BM_AddressToLine);

static void BM_FileLineToAddress(benchmark::State& state) {
  if (!ready(state)) return;
  auto& p = program();
  size_t i = 0;
  for (auto _ : state) {
    const auto& k = pick(p.keys, i++);
    window.module = static_cast<uint16_t>(k.first);
    benchmark::DoNotOptimize(dbg::srcmap_select_line(1, static_cast<int>(k.second) - 1));
  }
}
BENCHMARK(BM_FileLineToAddress);

static void BM_NameToAddress(benchmark::State& state) {
  if (!ready(state)) return;
  auto& p = program();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dbg::lookup_symbol_address(pick(p.functions, i++)));
  state.counters["functions"] = static_cast<double>(p.functions.size());
}
BENCHMARK(BM_NameToAddress);

static void BM_AddressToName(benchmark::State& state) {
  if (!ready(state)) return;
  auto& p = program();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dbg::find_address_symbol(pick(p.function_addresses, i++)));
}
BENCHMARK(BM_AddressToName);

// Into the response list of a command window: without one every line would be dropped unformatted.
static void BM_MapOf10000Names(benchmark::State& state) {
  if (!ready(state)) return;
  struct Window : zdb::shell::OutputSink {
    uint64_t changes = 0;
    void output_changed(const zdb::shell::ResponseList&) override { ++changes; }
  } window;
  auto* previous_output = zdb::shell::command_output.replace(window);
  const uint64_t before = zdb::shell::output_state.output.total_added();
  for (auto _ : state) {
    zdb::shell::clear_command_output();
    dbg::list_symbols();
  }
  state.counters["lines"] =
      double(zdb::shell::output_state.output.total_added() - before) / double(state.iterations());
  zdb::shell::command_output.restore(previous_output);
}
BENCHMARK(BM_MapOf10000Names)->Unit(benchmark::kMillisecond);

struct CountingGrid : dbg::SymbolGrid {
  int rows = 0;
  void set_shape(int, int r, int) override { rows = r; }
  int row_count() const override { return rows; }
  void set_row_count(int r) override { rows = r; }
  void set_cell(int, int, const std::string& t) override { benchmark::DoNotOptimize(t.data()); }
};

static void BM_FillSymbolGridAll(benchmark::State& state) {
  if (!ready(state)) return;
  CountingGrid g;
  for (auto _ : state) dbg::fill_symbol_grid(g, dbg::list_all);
  state.counters["rows"] = g.rows;
}
BENCHMARK(BM_FillSymbolGridAll)->Unit(benchmark::kMillisecond);

static void BM_FindVariableAtAddress(benchmark::State& state) {
  if (!ready(state)) return;
  auto& p = program();
  dbg::debug_symbol_record* s = nullptr;
  dbg::debug_type_record* t = nullptr;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dbg::find_variable_at_address(pick(p.globals, i++), s, t));
}
BENCHMARK(BM_FindVariableAtAddress)->Unit(benchmark::kMillisecond);

// 1 MB of the program's code disassembled, with the store naming targets or with bare hex.
struct CodeTarget final : zdb::isa::disasm_target_service {
  zdb::isa::no_disasm_target none;  // a Book E core that takes no writes
  const Program* p = nullptr;
  bool named = false;
  bool core_is_vle() override { return none.core_is_vle(); }
  bool writable() override { return none.writable(); }
  bool write_word(uint32_t a, uint16_t v) override { return none.write_word(a, v); }
  bool write_long(uint32_t a, uint32_t v) override { return none.write_long(a, v); }
  void invalidate_read_cache() override { none.invalidate_read_cache(); }
  uint32_t read_long(uint32_t a, bool& failed) override {
    const uint64_t off = (a - p->code_base) % p->code.size();
    failed = false;
    const uint8_t* b = &p->code[off & ~uint64_t{3}];
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  uint16_t read_word(uint32_t a, bool& failed) override {
    return static_cast<uint16_t>(read_long(a & ~3u, failed) >> (a & 2 ? 0 : 16));
  }
  std::string find_address_symbol(uint32_t a) override {
    return named ? dbg::find_address_symbol(a) : zdb::isa::address_text(a);
  }
};

static void disassemble_megabyte(benchmark::State& state, bool named) {
  if (!ready(state)) return;
  CodeTarget code;
  code.p = &program();
  code.named = named;
  zdb::isa::disasm_target.install(code);
  for (auto _ : state) {
    uint32_t address = code.p->code_base;
    for (uint32_t done = 0; done < (1u << 20);) {
      const uint32_t before = address;
      benchmark::DoNotOptimize(zdb::isa::disassemble_to_text(address));
      done += address - before;
    }
  }
  zdb::isa::disasm_target.uninstall();
}
static void BM_Disassemble1MBBareHex(benchmark::State& state) { disassemble_megabyte(state, false); }
static void BM_Disassemble1MBNamed(benchmark::State& state) { disassemble_megabyte(state, true); }
BENCHMARK(BM_Disassemble1MBBareHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disassemble1MBNamed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
