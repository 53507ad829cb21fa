// The DWARF conversion of locals: location views, names declared again, typed operations, inlined
// copies, unnamed locals; and rows of arrays.
#include "readers/dwarf_convert.h"

#include "dwarf_convert_fixture.h"

using namespace dwarf_convert_test;

// An empty list entry at the function's first instruction (GCC's location views) holds there; one
// elsewhere covers nothing. A name a nested scope declares again is that scope's there, even where
// the outer local's range is narrower. Typed operations keep their base types as the store's codes.
TEST_F(DwarfConvert, EntryViewsRedeclaredNamesAndTypedOperands) {
  Bytes l;
  l.u32(0x100).u32(0x100).u16(1).u8(0x53);  // at the entry 0x2100: r3
  l.u32(0x100).u32(0x110).u16(3).u8(0x73).u8(1).u8(0x9f);
  l.u32(0x108).u32(0x108).u16(1).u8(0x54);  // empty, not at the entry
  l.u32(0).u32(0);
  const size_t outer_at = l.size();
  l.u32(0x100).u32(0x140).u16(1).u8(0x58);
  l.u32(0x140).u32(0x148).u16(1).u8(0x59);  // narrower than the inlined copy that declares c again
  l.u32(0x148).u32(0x200).u16(1).u8(0x58);
  l.u32(0).u32(0);
  loc = l.v;
  auto make = [&](uint8_t float_at) {
    Node cu = unit();
    cu.kid(int_type(1));
    cu.kid(Node(0x24, 2).name("float").data1(0x0b, 4).data1(0x3e, 4));
    Node fn(0x2e);
    fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
    fn.kid(Node(0x05).name("s").type(1).data4(0x02, 0));
    fn.kid(Node(0x34).name("c").type(1).data4(0x02, static_cast<uint32_t>(outer_at)));
    fn.kid(Node(0x34).name("t").type(2).block(0x02, {0xf5, 3, float_at, 0xf7, 0, 0x9f}));
    fn.kid(Node(0x1d).range(0x2140, 0x2160).kid(Node(0x05).name("c").type(1)));
    cu.kid(fn);
    return cu;
  };
  built = build_unit(make(0));  // the float type's offset, the same in the second build
  ASSERT_LT(built.offsets.at(2), 0x80u);
  ASSERT_EQ(convert(make(static_cast<uint8_t>(built.offsets.at(2)))), 0);

  auto* at_entry = dbg::find_symbol_by_name("s", 0x2100);
  ASSERT_NE(at_entry, nullptr);
  EXPECT_EQ(at_entry->attribute, 2);
  EXPECT_EQ(at_entry->address, 3u);
  for (uint32_t pc : {0x2104u, 0x2108u}) {
    auto* after = dbg::find_symbol_by_name("s", pc);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->more->more_bytes, (std::vector<uint8_t>{0x73, 1, 0x9f}));
  }

  auto* inner = dbg::find_symbol_by_name("c", 0x2144);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->attribute, 99);  // the inlined copy's, optimised away
  EXPECT_TRUE(inner->more->more_bytes.empty());
  for (auto [pc, reg] : {std::pair{0x2120u, 8u}, std::pair{0x2170u, 8u}}) {
    auto* outer = dbg::find_symbol_by_name("c", pc);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->attribute, 2);
    EXPECT_EQ(outer->address, reg);
  }

  auto* t = dbg::find_symbol_by_name("t", 0x2150);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->more->more_bytes, (std::vector<uint8_t>{0xf5, 3, typed_code(typed_float, 4), 0xf7, 0, 0x9f}));
}

// A local without a name is known by its entry's offset, though a nested scope declares another
// such local: gathering the nested scopes' names must not change the name being stored.
TEST_F(DwarfConvert, UnnamedLocalsKeepTheirOwnOffsetName) {
  Node cu = unit();
  cu.kid(int_type(1));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
  fn.kid(Node(0x34, 10).type(1).block(0x02, {0x91, 0x70}));
  fn.kid(Node(0x0b).range(0x2140, 0x2160).kid(Node(0x34, 11).type(1).block(0x02, {0x91, 0x74})));
  cu.kid(fn);
  ASSERT_EQ(convert(cu), 0);
  for (auto [id, pc] : {std::pair{10, 0x2110u}, std::pair{11, 0x2150u}}) {
    SCOPED_TRACE(id);
    auto* s = dbg::find_symbol_by_name(std::to_string(built.offsets.at(id)), pc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attribute, 98);
  }
}

// The locals of one scope in the frame are split alike by the function's frame bases: each keeps
// its own offset in every range, and one whose name a nested block declares again leaves that code
// out, between siblings that do not.
TEST_F(DwarfConvert, FrameLocalsOfOneScopeKeepTheirOwnOffsetsAndHiddenCode) {
  Bytes l;
  l.u32(0x100).u32(0x118).u16(1).u8(0x51);  // frame base: r1, then r1 + 16
  l.u32(0x118).u32(0x200).u16(2).u8(0x71).u8(0x10);
  l.u32(0).u32(0);
  loc = l.v;
  Node cu = unit();
  cu.kid(int_type(1));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).data4(0x40, 0);
  fn.kid(Node(0x05).name("a").type(1).block(0x02, {0x91, 0x70}));
  fn.kid(Node(0x34).name("c").type(1).block(0x02, {0x91, 0x68}));
  fn.kid(Node(0x34).name("b").type(1).block(0x02, {0x91, 0x6c}));
  Node block(0x0b);
  block.range(0x2140, 0x2160);
  block.kid(Node(0x34).name("c").type(1).block(0x02, {0x91, 0x64}));
  block.kid(Node(0x34).name("d").type(1).block(0x02, {0x91, 0x60}));
  fn.kid(block);
  cu.kid(fn);
  ASSERT_EQ(convert(cu), 0);

  const std::vector<uint8_t> r1{0x51}, r1_16{0x71, 0x10};
  struct Case {
    const char* name;
    uint32_t pc;
    std::vector<uint8_t> expression, frame_base;
    uint32_t low, high;
  };
  for (const Case& c : std::vector<Case>{
           {"a", 0x2104, {0x91, 0x70}, r1, 0x2100, 0x2117},
           {"a", 0x2150, {0x91, 0x70}, r1_16, 0x2118, 0x21FF},
           {"c", 0x2104, {0x91, 0x68}, r1, 0x2100, 0x2117},
           {"c", 0x2120, {0x91, 0x68}, r1_16, 0x2118, 0x213F},
           {"c", 0x2150, {0x91, 0x64}, r1_16, 0x2140, 0x215F},  // the block's own
           {"c", 0x2170, {0x91, 0x68}, r1_16, 0x2160, 0x21FF},
           {"b", 0x2104, {0x91, 0x6c}, r1, 0x2100, 0x2117},
           {"b", 0x2150, {0x91, 0x6c}, r1_16, 0x2118, 0x21FF},
           {"d", 0x2150, {0x91, 0x60}, r1_16, 0x2140, 0x215F},
       }) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.pc));
    auto* s = dbg::find_symbol_by_name(c.name, c.pc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attribute, 98);
    ASSERT_TRUE(s->more && s->extra);
    EXPECT_EQ(s->more->more_bytes, c.expression);
    EXPECT_EQ(s->extra->data, c.frame_base);
    EXPECT_EQ(s->scope_low, c.low);
    EXPECT_EQ(s->scope_high, c.high);
  }
}

// Every copy of a function is where BR by its name stops: its own code, each copy inlined with one
// range, and each inlined in a list of ranges at the first instruction of the first range that holds
// code (GCC's entry_pc may stand at an empty range, on the caller's instruction before it). A copy
// without code is none.
TEST_F(DwarfConvert, InlinedCopiesAreEnteredAtTheirFirstCode) {
  Bytes r;
  r.u32(0x184).u32(0x184);  // empty, where entry_pc stands
  r.u32(0x188).u32(0x1a0);  // 0x2188-0x219F
  r.u32(0x150).u32(0x160);  // lower, but listed later
  r.u32(0).u32(0);
  const size_t none_at = r.size();
  r.u32(0x1c0).u32(0x1c0).u32(0).u32(0);
  ranges = r.v;
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x2e, 2).name("helper").type(1).data1(0x20, 3));
  cu.kid(Node(0x2e).ref(0x31, 2).range(0x2400, 0x2440));
  Node caller(0x2e);
  caller.name("caller").range(0x2100, 0x2200).block(0x40, {0x51});
  caller.kid(Node(0x1d).ref(0x31, 2).range(0x2120, 0x2130));
  caller.kid(Node(0x1d).ref(0x31, 2).addr(0x52, 0x2184).data4(0x55, 0));
  caller.kid(Node(0x1d).ref(0x31, 2).data4(0x55, static_cast<uint32_t>(none_at)));
  cu.kid(caller);
  ASSERT_EQ(convert(cu), 0);
  dbg::set_debug_format(3);  // as the ELF reader leaves it
  const std::vector<uint32_t> entries = dbg::function_entries("helper");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], 0x2400u);  // the function's own code first
  EXPECT_EQ(std::set<uint32_t>(entries.begin() + 1, entries.end()), (std::set<uint32_t>{0x2120, 0x2188}));
  EXPECT_EQ(dbg::find_address_symbol(0x2188), "00002188") << "a copy names no address: its caller does";
}

// The rows of an array of several dimensions are arrays of the dimensions left, numbered just past
// the array's own type.
TEST_F(DwarfConvert, RowsOfArraysOfSeveralDimensions) {
  Node cu = unit();
  cu.kid(Node(0x24, 1).name("char").data1(0x0b, 1).data1(0x3e, 8));
  auto sub = [](uint32_t count) { return Node(0x21).data4(0x37, count); };
  cu.kid(Node(0x01, 2).type(1).kid(sub(2)).kid(sub(8)).kid(sub(16)));
  ASSERT_EQ(convert(cu), 0);
  const uint32_t whole = built.offsets.at(2) + 1000;
  struct Row {
    uint32_t number;
    std::vector<uint32_t> bounds;
    uint32_t total;
  } rows[] = {{whole + 1, {8, 16}, 128}, {whole + 2, {16}, 16}};
  for (const Row& r : rows) {
    const dbg::debug_type_record* t = dbg::find_type_by_number(r.number);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 90u);
    EXPECT_EQ(t->more->member_types, r.bounds);
    EXPECT_EQ(t->more->total_size, r.total);
    EXPECT_EQ(t->more->byte_size, 1u);
    EXPECT_EQ(t->more->element_type, built.offsets.at(1) + 1000);
  }
  EXPECT_EQ(dbg::find_type_by_number(whole + 3), nullptr);
}
