// A loaded ELF fixture, a fake stopped target (registers by number, memory from the loaded image),
// and the outside tools that judge the lookups.
#pragma once

#include <map>
#include <regex>
#include <set>

#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "readers/dwarf_expr.h"
#include "readers/elf_reader.h"
#include "shell/strutil.h"
#include "shell/hr_timer.h"
#include "../readers/reader_test_util.h"
#include "store_fixture.h"

namespace zdb::debuginfo::test {

using readers::test::fixture;
using readers::test::gdb_batch;
using readers::test::run_tool;
using readers::test::tool_lines;

// Stopped-core fake: registers come from maps and fail when absent, memory is byte-addressed and
// big-endian, and a byte listed in bus_errors makes any read touching it fail.
struct FakeTarget : SymbolTarget {
  std::map<uint32_t, uint32_t> gprs;  // missing: unreadable
  std::map<uint32_t, uint32_t> high_halves;
  std::map<uint32_t, uint32_t> sprs;
  std::map<uint32_t, uint8_t> memory;  // missing bytes read 0
  std::set<uint32_t> bus_errors;
  // Defaults used when a test sets nothing; reads of CR and MSR never fail.
  uint32_t pc = 0, cr = 0x22, msr = 0x8000;
  bool running = false;

  bool read_gpr(uint32_t n, uint32_t& v) override { return find(gprs, n, v); }
  bool read_gpr_high(uint32_t n, uint32_t& v) override { return find(high_halves, n, v); }
  bool read_spr(uint32_t n, uint32_t& v) override { return find(sprs, n, v); }
  bool read_cr(uint32_t& v) override { return v = cr, true; }
  bool read_msr(uint32_t& v) override { return v = msr, true; }
  bool read_byte(uint32_t a, uint8_t& v) override {
    uint32_t x = 0;
    const bool ok = read(a, 1, x);
    v = static_cast<uint8_t>(x);
    return ok;
  }
  bool read_word(uint32_t a, uint16_t& v) override {
    uint32_t x = 0;
    const bool ok = read(a, 2, x);
    v = static_cast<uint16_t>(x);
    return ok;
  }
  bool read_long(uint32_t a, uint32_t& v) override { return read(a, 4, v); }
  uint32_t current_pc() override { return pc; }
  bool target_running() override { return running; }

  // Stores the most significant byte first, so put_long(0x100, 0x12345678) puts 0x12 at 0x100 and
  // 0x78 at 0x103.
  void put_long(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) memory[a + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // The loaded image, as gdb reads a file that is not running.
  void take_object_records() {
    rewind_object_list();
    uint32_t a;
    uint16_t n;
    uint8_t data[256];
    while (next_object_record(a, n, data))
      for (unsigned i = 0; i < n; ++i) memory[a + i] = data[i];
  }

 private:
  static bool find(const std::map<uint32_t, uint32_t>& m, uint32_t n, uint32_t& v) {
    auto it = m.find(n);
    if (it == m.end()) return false;
    v = it->second;
    return true;
  }
  // Any bus-error byte in [a, a + size) fails the whole read; otherwise bytes shift in most
  // significant first, so 0x12 at a and 0x34 at a + 1 read as word 0x1234.
  bool read(uint32_t a, int size, uint32_t& v) {
    v = 0;
    for (int i = 0; i < size; ++i) {
      if (bus_errors.count(a + i)) return false;
      auto it = memory.find(a + i);
      v = (v << 8) | (it == memory.end() ? 0 : it->second);
    }
    return true;
  }
};

class SymbolTest : public StoreTest {
 protected:
  FakeTarget target;

  // Resets every store and lookup state, registers the ELF reader and points symbol reads at this
  // test's FakeTarget, so each test begins with nothing loaded.
  void SetUp() override {
    StoreTest::SetUp();
    reset_io695_state();
    reset_symbol_lookup_state();
    reset_source_map_state();
    readers::reset_elf_reader_state();
    shell::reset_console_state();
    readers::register_elf_reader();
    init_debug_stores();
    symbol_target.install(target);
    source_map_state.map_modes = {1, 1};
  }
  void TearDown() override {
    { static no_symbol_target none; symbol_target.install(none); }
    location_evaluator = {};
    reset_source_map_state();
    readers::reset_elf_reader_state();
    StoreTest::TearDown();
  }
  // Loads object and debug information together, then copies the image into the fake memory so
  // variable reads see the file's initial data.
  void load(const std::string& name) {
    std::string path = fixture(name);
    ASSERT_TRUE(load_file(path, load_object_and_debug).loaded) << name;
    target.take_object_records();
  }
  // nm's text and data symbols: name -> address (names defined once only).
  static std::map<std::string, uint32_t> nm_symbols(const std::string& file, bool globals_only = false) {
    std::map<std::string, uint32_t> out;
    std::map<std::string, int> seen;
    // A row is eight hex digits, a type letter and a name; globals_only accepts only the uppercase
    // T, D, B and R, otherwise their lowercase forms are accepted too.
    std::regex row(globals_only ? R"(^([0-9a-f]{8}) [TDBR] (\S+)$)" : R"(^([0-9a-f]{8}) [TtDdBbRr] (\S+)$)");
    std::smatch m;
    for (const std::string& l : tool_lines(run_tool("powerpc-linux-gnu-nm " + file)))
      if (std::regex_match(l, m, row) && m[2].str().find('.') == std::string::npos) {
        out[m[2]] = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        ++seen[m[2]];
      }
    for (auto& [n, c] : seen)
      if (c > 1) out.erase(n);
    return out;
  }
};

}  // namespace zdb::debuginfo::test
