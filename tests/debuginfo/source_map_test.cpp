/*
 * Checks the source map and symbol lookups of the debug stores against what the cross objdump and
 * nm tools report for ELF fixtures, with a FakeWindows standing in for the code windows.
 * SourceMapTest installs that fake after SymbolTest's setup, so each test starts from reset stores
 * and reads back the module, address and pick that the source-map calls leave in the fake's maps.
 * Line-table tests go both ways: each address objdump lists must map to one of its (file, line)
 * rows, and selecting a line in window 1 must set that window to the line's lowest address. Other
 * tests cover user symbols, clearing across cores, module choice, MAP mode, variable search and
 * the kept answer per source module.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "debuginfo/symbol_grid.h"
#include "debuginfo/symbol_texts.h"
#include "isa/disasm.h"
#include "isa/disasm_hooks.h"
#include "symbol_fixture.h"

namespace zdb::debuginfo::test {
namespace {

// Code-window fake: only window 1 exists, and every setter writes into a map keyed by window, so a
// test can read back what the source map did.
struct FakeWindows final : SourceMapWindows {
  std::map<int, uint16_t> module;
  std::map<int, int> selected;
  std::map<int, uint32_t> address;
  std::vector<std::string> picked_from;
  int pick = 0;  // 0: cancel
  int resets = 0;
  bool code_window_exists(int w) override { return w == 1; }
  uint16_t code_window_module(int w) override { return module[w]; }
  void set_code_window_module(int w, uint16_t m) override { module[w] = m; }
  // A window with no selected line answers -1.
  int code_window_selected_line(int w) override { return selected.count(w) ? selected[w] : -1; }
  void set_code_window_address(int w, uint32_t a) override { address[w] = a; }
  // Clearing marks the window's module with 99, a value the tests can tell apart from a module the
  // source map set.
  void clear_code_window_source_state(int w) override { module[w] = 99; }
  void reset_code_windows_source_mode() override { ++resets; }
  // Records the list offered and answers with `pick`: any nonzero pick counts as picked, and in
  // ModuleChoiceAndMapModeAnswers a pick of 2 ends on the entry at picked_from[1].
  bool pick_from_list(const std::vector<std::string>& e, const std::string&, int& choice, bool& picked) override {
    picked_from = e;
    picked = pick != 0;
    choice = pick;
    return true;
  }
  void set_breakpoint_lines(const std::vector<std::string>&) override {}
};

class SourceMapTest : public SymbolTest {
 protected:
  FakeWindows windows;
  void SetUp() override {
    SymbolTest::SetUp();
    // Routes the source map's window calls to this fixture's fake for the whole test.
    source_map_windows.install(windows);
  }
};

// Cuts at the last '/' or '\\', so "src\\sub/unit.c" gives "unit.c" and a name with neither comes
// back whole; comparing base names lets objdump's paths match the stored module names.
std::string base_name(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

TEST_F(SourceMapTest, OracleLinesAgreeWithObjdumpBothWays) {
  // The large program's sources are not kept: empty files of its units' names stand beside a copy.
  const std::filesystem::path large = std::filesystem::path(ZDB_BINARY_DIR) / "lines_large";
  // Recreated on each run so that unit files from an earlier run cannot linger.
  std::filesystem::remove_all(large);
  std::filesystem::create_directories(large);
  std::filesystem::copy_file(fixture("large_1000.elf"), large / "large_1000.elf");
  for (const std::string& l : tool_lines(run_tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + fixture("large_1000.elf"))))
    if (l.rfind("CU: ", 0) == 0 && l.back() == ':') std::ofstream(large / base_name(l.substr(4, l.size() - 5)));
  for (const std::string& path : {fixture("app_o0.elf"), fixture("app_o2.elf"), (large / "large_1000.elf").string()}) {
    SCOPED_TRACE(path);
    // Each fixture is loaded into emptied stores, so modules of the previous path cannot answer.
    clear_all_debug_information();
    std::string name = path;
    ASSERT_TRUE(load_file(name, load_object_and_debug).loaded);
    // rows holds every (file, line) objdump puts at an address; lowest keeps, per (file, line),
    // the smallest address listed for it.
    std::map<uint32_t, std::set<std::pair<std::string, uint32_t>>> rows;
    std::map<std::pair<std::string, uint32_t>, uint32_t> lowest;
    std::regex row(R"(^(\S+)\s+(\d+)\s+0x([0-9a-f]+)(\s|$))");
    std::smatch m;
    for (const std::string& l :
         tool_lines(run_tool("powerpc-linux-gnu-objdump --wide --dwarf=decodedline " + path))) {
      if (!std::regex_search(l, m, row)) continue;
      const uint32_t a = static_cast<uint32_t>(std::stoul(m[3], nullptr, 16));
      const std::pair<std::string, uint32_t> key{base_name(m[1]), static_cast<uint32_t>(std::stoul(m[2]))};
      rows[a].insert(key);
      auto it = lowest.find(key);
      if (it == lowest.end() || a < it->second) lowest[key] = a;
    }
    ASSERT_GT(rows.size(), 10u);
    for (auto& [a, keys] : rows) {
      ASSERT_TRUE(srcmap_lookup_address(a)) << std::hex << a;
      const auto& p = source_map_state.position;
      const std::pair<std::string, uint32_t> got{base_name(source_module_name(p.file_number)), p.line};
      // Several rows can share one address, so any of them is an accepted answer.
      EXPECT_TRUE(keys.count(got)) << std::hex << a << " gives " << got.first << ":" << std::dec << got.second;
      // When a + 2 starts no row, the lookup must fail there: an address answers where a row
      // begins, not inside the row.
      if (!rows.count(a + 2)) {
        EXPECT_FALSE(srcmap_lookup_address(a + 2)) << "inside the row at " << std::hex << a;
      }
    }
    // Each (file, line) by the code window's module and line index: its lowest address.
    for (auto& [key, a] : lowest) {
      uint32_t module = 0;
      // Tries every module number from 1 to the count; a later module with the same base name
      // wins, and 0 means none matched.
      for (uint32_t n = 1; n <= source_modules.source_module_count; ++n)
        if (base_name(source_module_name(n)) == key.first) module = n;
      ASSERT_NE(module, 0u) << key.first;
      windows.module[1] = static_cast<uint16_t>(module);
      ASSERT_TRUE(srcmap_select_line(1, static_cast<int>(key.second) - 1)) << key.first << ":" << key.second;
      EXPECT_EQ(windows.address[1], a) << key.first << ":" << key.second;
    }
  }
}

TEST_F(SourceMapTest, OracleNamesAndAddressesEqualNmAndDisassemblyLabelsEqualObjdump) {
  load("app_o0.elf");
  const auto nm = nm_symbols(fixture("app_o0.elf"));
  std::map<uint32_t, int> at;
  // Counts nm names per address; only addresses carrying a single name are checked, since at a
  // shared address another name could be the answer.
  for (auto& [n, a] : nm) ++at[a];
  // The PC chooses the current unit, which the lookups of file statics depend on.
  target.pc = nm.at("main");
  for (auto& [n, a] : nm)
    if (at[a] == 1) {
      EXPECT_EQ(find_address_symbol(a), n) << std::hex << a;
    }
  // File statics are found by name only from their own unit: the globals, from anywhere.
  for (auto& [n, a] : nm_symbols(fixture("app_o0.elf"), true)) EXPECT_EQ(lookup_symbol_address(n), a) << n;
  // An address no symbol covers is written as eight hex digits.
  EXPECT_EQ(find_address_symbol(0x12345678), "12345678");
  // Registers are filed as addresses 0.. and frame offsets at 0: flash at 0 is named by neither.
  EXPECT_EQ(find_address_symbol(3), "00000003");
  // Disassembly: each branch target objdump names, we name the same.
  struct Disassembler final : isa::disasm_target_service {
    isa::no_disasm_target none;  // a Book E core that takes no writes
    FakeTarget* t;
    // Everything but reads and naming is handed to the no-target service; reads come from the fake
    // target's memory and names from the debug stores.
    bool core_is_vle() override { return none.core_is_vle(); }
    bool writable() override { return none.writable(); }
    bool write_word(uint32_t a, uint16_t v) override { return none.write_word(a, v); }
    bool write_long(uint32_t a, uint32_t v) override { return none.write_long(a, v); }
    void invalidate_read_cache() override { none.invalidate_read_cache(); }
    // When the fake target refuses the address, as for one listed in bus_errors, `failed` is set
    // and 0 is returned.
    uint32_t read_long(uint32_t a, bool& failed) override {
      uint32_t v = 0;
      failed = !t->read_long(a, v);
      return v;
    }
    uint16_t read_word(uint32_t a, bool& failed) override {
      uint16_t v = 0;
      failed = !t->read_word(a, v);
      return v;
    }
    std::string find_address_symbol(uint32_t a) override { return debuginfo::find_address_symbol(a); }
  } disassembler;
  disassembler.t = &target;
  isa::disasm_target.install(disassembler);
  // Matches objdump -d lines whose operand ends in a target and a label, e.g. "40000010: 48 00 00
  // 31 bl 40000040 <add>" gives address 40000010 and label "add"; an optional "x," before the
  // target admits operands with a leading field.
  std::regex branch(R"(^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*\S+\s+(?:\S+,)?([0-9a-f]+) <([\w.]+)>$)");
  std::smatch m;
  int checked = 0;
  for (const std::string& l : tool_lines(run_tool("powerpc-linux-gnu-objdump -d " + fixture("app_o0.elf")))) {
    if (!std::regex_search(l, m, branch)) continue;
    uint32_t address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    const std::string text = isa::disassemble_to_text(address);
    // Our text for the same address must contain objdump's label.
    EXPECT_NE(text.find(m[3].str()), std::string::npos) << l << " / " << text;
    ++checked;
  }
  EXPECT_GT(checked, 5);
  // The service is a local object and must not stay installed after the test.
  isa::disasm_target.uninstall();
}

TEST_F(SourceMapTest, UserSymbolsHideDebugSymbolsAndListTwoALine) {
  load("app_o0.elf");
  const auto nm = nm_symbols(fixture("app_o0.elf"));
  target.pc = nm.at("main");
  add_user_symbol("counter", 0x1234);
  add_user_symbol("A_VERY_LONG_USER_SYMBOL", 0x20);
  add_user_symbol("third", 0x30);
  EXPECT_EQ(lookup_symbol_address("counter"), 0x1234);
  EXPECT_EQ(find_address_symbol(0x30), "third");
  clear_lines();
  list_user_symbols();
  ASSERT_EQ(lines.size(), 2u);
  // Names are right-aligned in 16 columns, a longer name is cut to 16 characters and followed by
  // byte 0x04, and entries come newest first, so "third" leads and "counter" stands alone on the
  // second line.
  EXPECT_EQ(lines[0], "           third  $00000030 A_VERY_LONG_USER\x04 $00000020");
  EXPECT_EQ(lines[1], "         counter  $00001234");
  clear_user_symbols();
  // With the user symbols cleared, the name falls back to nm's address from the debug information.
  EXPECT_EQ(lookup_symbol_address("counter"), nm.at("counter"));
  clear_lines();
  list_user_symbols();
  // An empty table gives a single message line.
  EXPECT_EQ(lines, std::vector<std::string>{"No symbols currently defined."});
}

TEST_F(SourceMapTest, LongNamesAreRetriedCutOnlyForIeeeInformation) {
  set_debug_info_loaded(1);
  add_user_symbol("ABCDEFGHIJKLMNOP", 0x77);
  set_debug_format(2);
  // Under debug format 2 the 20-character name that misses is retried cut to 16 characters and
  // finds the stored user symbol.
  EXPECT_EQ(lookup_symbol_address("ABCDEFGHIJKLMNOPQRST"), 0x77);
  set_debug_format(3);
  // Under format 3 there is no cut retry, so the lookup gives -1.
  EXPECT_EQ(lookup_symbol_address("ABCDEFGHIJKLMNOPQRST"), -1);
}

TEST_F(SourceMapTest, ClearingClearsEveryCore) {
  make_dual_core();
  set_current_core(2);
  load("app_o0.elf");
  set_debug_info_loaded(1);
  set_current_core(1);  // core 1 holds nothing
  // Clearing from core 1 must also empty core 2's stores, checked after switching back.
  clear_all_debug_information();
  set_current_core(2);
  EXPECT_EQ(get_symbol_count(), 0u);
  EXPECT_FALSE(get_debug_info_loaded());
  EXPECT_EQ(source_modules.source_module_count, 0u);
}

TEST_F(SourceMapTest, ModuleChoiceAndMapModeAnswers) {
  // With nothing loaded there is no module list to choose from.
  EXPECT_FALSE(choose_source_module(1));
  load("app_o0.elf");
  set_debug_info_loaded(1);
  windows.pick = 2;
  ASSERT_TRUE(choose_source_module(1));
  ASSERT_GE(windows.picked_from.size(), 3u);
  // The offered module list is sorted and holds at least three names.
  EXPECT_TRUE(std::is_sorted(windows.picked_from.begin(), windows.picked_from.end()));
  // Listed as this machine writes paths.
  EXPECT_EQ(shell::trim_blanks(shown_module_name(windows.module[1])), windows.picked_from[1]);
  // The listed name carries no backslash.
  EXPECT_EQ(windows.picked_from[1].find('\\'), std::string::npos);
  // MAP mode: no lines, but names still resolve on the debug-information side.
  set_map_mode(0);
  const auto nm = nm_symbols(fixture("app_o0.elf"));
  // The line lookup fails at main's address while names still resolve through the debug
  // information and the user symbols.
  EXPECT_FALSE(srcmap_lookup_address(nm.at("main")));
  EXPECT_EQ(find_address_symbol(nm.at("main")), "main");
  add_user_symbol("mine", 5);
  EXPECT_EQ(find_symbol_address("mine"), 5);
  clear_lines();
  loadmap_not_active("x.map");
  // Loading a map file answers with a single fixed message line.
  EXPECT_EQ(lines, std::vector<std::string>{"Loadmap is not active in this version."});
}

TEST_F(SourceMapTest, FindsTheVariableCoveringAnAddress) {
  load("app_ram.elf");
  const auto nm = nm_symbols(fixture("app_ram.elf"));
  target.pc = nm.at("add");
  target.gprs = {{1, 0x40007F00}, {31, 0x40007E00}};
  debug_symbol_record* s = nullptr;
  debug_type_record* t = nullptr;
  // An address 133 bytes into the global array still finds the array.
  ASSERT_TRUE(find_variable_at_address(nm.at("records") + 133, s, t));
  EXPECT_EQ(s->name, "records");
  ASSERT_TRUE(find_variable_at_address(0x40007F00 - 24, s, t));  // a of add, at r1 - 24
  EXPECT_EQ(s->name, "a");
  // An address no variable covers gives false.
  EXPECT_FALSE(find_variable_at_address(0x3FFFFFF0, s, t));
  EXPECT_NE(get_symbol_tree_root(), nullptr);  // the tree is back
}

// The variable search reads the records in storage order and sorts them: the order must be the
// name walk's, same-name records (i, n, p ... of many functions) in their chain's order.
TEST_F(SourceMapTest, RecordsInScopeComeInTheNameWalksOrder) {
  load("large_1000.elf");
  // PCs 0 and 0xFFFFFFFF test the edges; the rest lie 8 bytes past the address of records whose
  // attribute is 4, up to 60 PCs in all.
  std::vector<uint32_t> pcs = {0, 0xFFFFFFFF};
  for_each_symbol([&](debug_symbol_record* s) {
    if (s->attribute == 4 && pcs.size() < 60) pcs.push_back(s->address + 8);
  }, UINT32_MAX);
  for (const uint32_t pc : pcs) {
    std::vector<debug_symbol_record*> walked;
    for_each_symbol([&](debug_symbol_record* s) {
      // The reference is a full walk keeping every record whose scope range holds the PC, in walk
      // order; symbols_in_scope must return the same pointers in the same order.
      if (unsigned_in_range(pc, s->scope_low, s->scope_high)) walked.push_back(s);
    }, UINT32_MAX);
    ASSERT_EQ(symbols_in_scope(pc), walked) << std::hex << pc;
  }
}

TEST_F(SourceMapTest, RepeatedSourceLookupsAskTheFileSystemOnce) {
  // The answer for a module is kept: with its source file gone, the same module still answers
  // as before until something is loaded or cleared.
  const std::filesystem::path folder = std::filesystem::path(ZDB_BINARY_DIR) / "symbols_src";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // A one-line source file in its own folder gives the module a file to find.
  std::ofstream(folder / "unit.c") << "int x;\n";
  set_debug_info_loaded(1);
  ASSERT_TRUE(put_debug_file("unit.c"));
  ASSERT_TRUE(put_debug_line(0x200, 1, 3));
  rebuild_line_tree();
  // The module table is filled directly, so module 1 names unit.c inside that folder.
  source_modules.source_module_table[0] = "unit.c";
  source_modules.source_module_count = 1;
  source_modules.source_folder = folder.string();
  EXPECT_TRUE(srcmap_lookup_address(0x200));
  std::filesystem::remove_all(folder);
  // The kept answer holds though the folder is gone.
  EXPECT_TRUE(srcmap_lookup_address(0x200));
  // Forgetting the kept answers makes the next lookup search again, and with the file gone it
  // fails.
  forget_source_files();
  EXPECT_FALSE(srcmap_lookup_address(0x200));
}

}  // namespace
}  // namespace zdb::debuginfo::test
