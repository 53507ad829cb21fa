/*
 * Exercises symbol lookup expressions against a small hand-built ELF-format store. SetUp puts
 * basic types, two arrays, a structure, a union, two pointers and a pair of types that refer to
 * each other. It then adds globals over them, one register-held pointer and one symbol with a
 * corrupt location. Finally it rebuilds the symbol tree and writes pointer targets into target
 * memory. Tests check subscript, member and pointer steps with their address arithmetic, that
 * detail and suffix helpers leave the last lookup's results in place, the trace lines, the symbol
 * grid for each list kind and the map viewer's name limit.
 */
#include <gtest/gtest.h>

#include "debuginfo/symbol_grid.h"
#include "debuginfo/symbol_texts.h"
#include "symbol_fixture.h"

namespace zdb::debuginfo::test {
namespace {

// A small ELF-format store built by hand: arrays, structures, unions, pointers of every kind the
// steps know, a register-held pointer, a variable bound, a type cycle and a corrupt location.
class HandStoreTest : public SymbolTest {
 protected:
  // Format and loaded flag are set before anything is put, and the tree is rebuilt only after the
  // last symbol so lookups can search it.
  void SetUp() override {
    SymbolTest::SetUp();
    set_debug_format(3);
    set_debug_info_loaded(1);
    // An ASSERT inside this void lambda ends only the lambda; the failure is still recorded for
    // the test.
    auto basic = [](uint32_t number, uint32_t kind, uint32_t size, const char* name, uint32_t to = 0) {
      type_detail d;
      d.byte_size = size;
      d.referenced_type = to;
      ASSERT_TRUE(put_debug_type_more(name, number, kind, d));
    };
    basic(0x100, 4, 2, "short");
    basic(0x101, 16, 4, "int");
    basic(0x10A, 3, 1, "char");
    // Bounds travel in member_types, flags mark a bound completed by a named variable, and names
    // hold those variables.
    auto array = [](uint32_t number, uint32_t element, uint32_t size, dyn_lw_array bounds, dyn_bool_array flags,
                    std::vector<std::string> names) {
      type_detail a;
      a.element_type = element;
      a.byte_size = size;
      a.member_types = std::move(bounds);
      a.flags = std::move(flags);
      a.names = std::move(names);
      a.total_size = 64;
      ASSERT_TRUE(put_debug_type_more("", number, 'Z', a));
    };
    // short [4][8] with 2-byte elements: a row is 8*2 = 16 bytes, so grid[1][3] is 0x1000 +
    // (1*8+3)*2 = 0x1016.
    array(0x102, 0x100, 2, {4, 8}, {false, false}, {"", ""});
    array(0x107, 0x10A, 1, {2, 1}, {false, true}, {"", "n"});  // the inner bound completed by n
    type_detail s;
    s.byte_size = 8;
    s.names = {"x", "y"};
    s.member_types = {0x101, 0x101};
    // Member y sits at offset 4, so s.y is 0x2004.
    s.member_locations = {{0x23, 0}, {0x23, 4}};
    ASSERT_TRUE(put_debug_type_more("S", 0x103, 'S', s));
    type_detail u;
    u.byte_size = 4;
    u.names = {"i", "h"};
    u.member_types = {0x101, 0x100};
    // Union members carry no offsets and all sit at the union's address, so u.h is 0x2100.
    ASSERT_TRUE(put_debug_type_more("U", 0x104, 'U', u));
    // ps at 0x2200 holds 0x3000 (set below), so ps->y reads 0x3004.
    basic(0x105, 'P', 4, "", 0x103);
    basic(0x106, 'P', 4, "", 4);  // to the built-in short
    // a and b name each other, so resolving cyc never reaches a base type and its lookup fails.
    type_detail loop;
    loop.referenced_type = 0x109;
    ASSERT_TRUE(put_debug_type_more("a", 0x108, 'T', loop));
    loop.referenced_type = 0x108;
    ASSERT_TRUE(put_debug_type_more("b", 0x109, 'T', loop));
    auto global = [](const char* name, uint8_t attribute, uint32_t type, uint32_t address) {
      ASSERT_TRUE(put_debug_symbol(attribute, type, nullptr, 0, 0xFFFFFFFF, address, name, nullptr));
    };
    global("grid", 8, 0x102, 0x1000);
    global("s", 8, 0x103, 0x2000);
    global("u", 8, 0x104, 0x2100);
    global("ps", 8, 0x105, 0x2200);
    // Attribute 2 with address 5 puts rp in register GPR5, which holds 0x3100, so rp->y is 0x3104.
    global("rp", 2, 0x105, 5);
    global("sp", 8, 0x106, 0x2300);
    global("vla", 8, 0x107, 0x5000);
    global("n", 8, 0x101, 0x2400);
    global("cyc", 8, 0x108, 0x2500);
    global("counter", 8, 0x101, 0x2600);
    auto corrupt = std::make_unique<debug_more_record>();
    corrupt->more_bytes = {0x91};  // DW_OP_fbreg without its operand
    corrupt->more_length = 1;
    corrupt->pointer_size = 4;
    // Attribute 99 with the one-byte expression above; looking up "bad" must fail.
    ASSERT_TRUE(put_debug_symbol(99, 0x101, std::move(corrupt), 0, 0xFFFFFFFF, 0, "bad", nullptr));
    rebuild_symbol_tree();
    target.put_long(0x2200, 0x3000);
    target.put_long(0x2300, 0x4000);
    target.put_long(0x2400, 3);
    target.gprs = {{5, 0x3100}};
  }
};

// Indices are not checked against bounds and may be negative, so grid[9][9] and grid[-1][0] =
// 0x1000 - 16 both resolve. Too few or too many subscripts, empty or malformed indices, overlong
// indices and overlong names are rejected. A bare array name or &var reports kind 1, and a
// dereference reports 0.
TEST_F(HandStoreTest, DesignatorSteps) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t address = 0;
    uint8_t kind = 0;
  } cases[] = {
      {"grid[1][3]", true, 0x1016},
      {"grid[9][9]", true, 0x1000 + (9 * 8 + 9) * 2},
      {"grid[1]", false},
      {"grid[1][2][3]", false},
      {"grid[]", false},
      {"grid[-1][0]", true, 0x1000 - 8 * 2},
      {"grid[1][-1]", true, 0x1000 + (8 - 1) * 2},
      {"grid[--1][0]", false},
      {"grid[-][0]", false},
      {"grid[1-][0]", false},
      {"grid[a][1]", false},
      {"grid[1][99999999999]", false},
      {"grid[1", false},
      {"grid", true, 0x1000, 1},
      {"*grid", true, 0x1000, 0},
      {"&counter", true, 0x2600, 1},
      {"&*counter", true, 0x2600, 0},
      {"*&counter", true, 0x2600, 0},
      {"&&counter", false},
      {"*counter", false},
      {"s.y", true, 0x2004},
      {"s->y", false},
      {"ps.y", false},
      {"ps->y", true, 0x3004},
      {"*ps", true, 0x3000},
      {"u.h", true, 0x2100},
      {"sp[3]", true, 0x4006},
      {"vla[1][2]", true, 0x5000 + (1 * 4 + 2)},
      {"s.z", false},
      {"s.", false},
      {"s..y", false},
      {"s-y", false},
      {"cyc", false},
      {"bad", false},
      {"   ", false},
      {std::string(255, 'a'), false},
      {std::string(300, 's'), false},
      {"nothing", false},
  };
  // Address and kind are checked only where the lookup is expected to succeed.
  for (const Case& c : cases) {
    debug_symbol_record* sym = nullptr;
    EXPECT_EQ(lookup_symbol(c.text, 0x100, sym), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(get_lookup_address(), c.address) << c.text;
    EXPECT_EQ(get_lookup_symbol_kind(), c.kind) << c.text;
  }
  // Through a register-held pointer: the register is read and the storage reported as 8.
  debug_symbol_record* sym = nullptr;
  ASSERT_TRUE(lookup_symbol("rp->y", 0x100, sym));
  EXPECT_EQ(get_lookup_address(), 0x3104u);
  EXPECT_EQ(get_lookup_storage(), 8);
}

// After "s.y" (address 0x2004, type 16), a details lookup and a direct suffix step compute their
// own results without changing the get_lookup_* values.
TEST_F(HandStoreTest, DetailsAndSuffixLeaveTheLookupStateAlone) {
  debug_symbol_record* sym = nullptr;
  ASSERT_TRUE(lookup_symbol("s.y", 0x100, sym));
  symbol_details d;
  ASSERT_TRUE(lookup_symbol_details("grid[1][3]", 0x100, d));
  EXPECT_EQ(d.address, 0x1016u);
  EXPECT_EQ(d.type_number, 4u);
  EXPECT_EQ(get_lookup_address(), 0x2004u);  // the earlier lookup's results stand
  EXPECT_EQ(get_lookup_type_number(), 16u);
  bool ok = true;
  int pending = 0;
  // Starting from grid's base 0x1000 and its array record, "[2][1]" gives 0x1000 + (2*8+1)*2 =
  // 0x1022 and lands on the short record.
  uint32_t address = 0x1000, type_number = 90;
  uint8_t cls = 8, storage = 8, kind = 0;
  debug_type_record* record = find_type_by_number(0x102);
  ASSERT_TRUE(apply_symbol_suffix(ok, "[2][1]", 0x100, pending, address, cls, storage, record, type_number, kind));
  EXPECT_EQ(address, 0x1000u + (2 * 8 + 1) * 2);
  EXPECT_EQ(type_number, 4u);
  EXPECT_EQ(record, find_type_by_number(0x100));
  EXPECT_EQ(get_lookup_address(), 0x2004u);
  // With no type record to step through, the suffix fails and clears ok.
  debug_type_record* none = nullptr;
  EXPECT_FALSE(apply_symbol_suffix(ok, "[1]", 0x100, pending, address, cls, storage, none, type_number, kind));
  EXPECT_FALSE(ok);
}

// Each lookup step prints one trace line. In the error line, 0007 is the length of "nothing".
TEST_F(HandStoreTest, FindvarTraceInTheCommandWindow) {
  set_symbol_lookup_trace(1);
  clear_lines();
  debug_symbol_record* sym = nullptr;
  ASSERT_TRUE(lookup_symbol("counter", 0x100, sym));
  const std::vector<std::string> want = {"derefernce count = 0",
                                         "Symbol is a (0:Variable,1:Pointer,2:Constant) = 00",
                                         "primary symbol : counter",
                                         "counter is of type $08",
                                         "  base attr = 08 type = 0101",
                                         "  Global address  = 00002600",
                                         "  Extended type for type 0101 is 0010",
                                         "final type = 0010",
                                         "type string = int"};
  EXPECT_EQ(lines, want);
  clear_lines();
  EXPECT_FALSE(lookup_symbol("nothing", 0x100, sym));
  EXPECT_EQ(lines.back(), "  ERROR - Symbol(0007)nothing not found");
}

// Records the grid as cells. set_shape resets every row, set_row_count pads with 4-column rows,
// and set_cell uses at(), so a write outside the shape throws.
struct GridRows : SymbolGrid {
  std::vector<std::vector<std::string>> cells;
  int fixed = 0;
  void set_shape(int columns, int rows, int fixed_rows) override {
    cells.assign(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(columns)));
    fixed = fixed_rows;
  }
  int row_count() const override { return static_cast<int>(cells.size()); }
  void set_row_count(int rows) override { cells.resize(static_cast<size_t>(rows), std::vector<std::string>(4)); }
  void set_cell(int c, int r, const std::string& t) override { cells.at(static_cast<size_t>(r)).at(static_cast<size_t>(c)) = t; }
};

// Only rp is a register symbol. There are no functions, which leaves a header and one empty row.
// The nine globals exclude rp and bad; all symbols number 11, plus the header. Kind 5 is refused,
// and once the records are freed nothing is written at all.
TEST_F(HandStoreTest, SymbolGridPerKind) {
  GridRows g;
  ASSERT_TRUE(fill_symbol_grid(g, list_registers));
  ASSERT_EQ(g.cells.size(), 2u);  // the header and the one register symbol
  EXPECT_EQ(g.cells[0], (std::vector<std::string>{"Name", "Address", "Scope", "Description"}));
  EXPECT_EQ(g.cells[1], (std::vector<std::string>{"rp", "Register GPR5", "$00000000-$FFFFFFFF",
                                                   "large pointer, Register Variable"}));
  ASSERT_TRUE(fill_symbol_grid(g, list_functions));
  EXPECT_EQ(g.cells.size(), 2u);  // none: a header and an empty row
  EXPECT_EQ(g.cells[1][0], "");
  ASSERT_TRUE(fill_symbol_grid(g, list_globals));
  EXPECT_EQ(g.cells.size(), 10u);  // nine globals, in name order
  EXPECT_EQ(g.cells[1][0], "counter");
  EXPECT_EQ(g.cells[1][1], "$00002600");
  EXPECT_EQ(g.cells[1][3], "int, Global Variable");
  ASSERT_TRUE(fill_symbol_grid(g, list_all));
  EXPECT_EQ(g.cells.size(), 12u);  // every symbol
  EXPECT_FALSE(fill_symbol_grid(g, 5));
  EXPECT_NE(get_symbol_tree_root(), nullptr);
  free_debug_records();
  GridRows untouched;
  EXPECT_FALSE(fill_symbol_grid(untouched, list_all));
  EXPECT_TRUE(untouched.cells.empty());
}

struct ViewerLines final : MapViewer {
  std::vector<std::pair<std::string, std::string>> lines;
  int shown = 0;
  void clear() override { lines.clear(); }
  void add_line(const std::string& n, const std::string& t) override { lines.emplace_back(n, t); }
  void show() override { ++shown; }
};

// 10050 generated globals plus SetUp's symbols exceed the limit. The viewer gets the first 10000
// in name order ("bad" first) and is shown once, while the command window keeps only its capacity
// of lines.
TEST_F(HandStoreTest, MapListsAtMostTenThousandNames) {
  for (int i = 0; i < 10050; ++i) {
    char name[16];
    // Zero-padded names make name order match number order.
    std::snprintf(name, sizeof name, "v%05d", i);
    ASSERT_TRUE(put_debug_symbol(8, 0x101, nullptr, 0, 0xFFFFFFFF, static_cast<uint32_t>(i), name, nullptr));
  }
  rebuild_symbol_tree();
  ViewerLines viewer;
  map_viewer.install(viewer);
  list_symbols_to_viewer();
  ASSERT_EQ(viewer.lines.size(), 10000u);
  EXPECT_EQ(viewer.shown, 1);
  EXPECT_EQ(viewer.lines[0].first, "bad");
  debug_symbol_record* first = find_symbol_by_name("bad", 0);
  EXPECT_EQ(viewer.lines[0].second, format_symbol_line(first));
  clear_lines();
  list_symbols();
  EXPECT_EQ(lines.size(), shell::ResponseList::capacity);  // the list keeps its last lines
  EXPECT_NE(get_symbol_tree_root(), nullptr);
}

}  // namespace
}  // namespace zdb::debuginfo::test
