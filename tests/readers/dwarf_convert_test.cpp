#include "readers/dwarf_convert.h"

#include "dwarf_convert_fixture.h"

using namespace dwarf_convert_test;

TEST_F(DwarfConvert, BaseAndPointerTypes) {
  Node cu = unit();
  struct Base { int id; uint8_t size, enc; uint32_t kind, stored; } bases[] = {
      {10, 1, 8, 3, 1}, {11, 2, 5, 4, 2}, {12, 8, 4, 11, 8}, {13, 4, 7, 7, 4}, {14, 8, 3, 199, 0},
      {15, 4, 1, 15, 4}, {16, 1, 2, 150, 1}, {17, 12, 4, 12, 12}, {18, 8, 5, 8, 8}};
  for (auto& b : bases) cu.kid(Node(0x24, b.id).name("b").data1(0x0b, b.size).data1(0x3e, b.enc));
  cu.kid(Node(0x24, 19).name("noenc").data1(0x0b, 4));
  cu.kid(Node(0x0f, 20).type(10));                        // address size 4: large
  cu.kid(Node(0x0f, 21).data1(0x0b, 2).type(10));         // small
  cu.kid(Node(0x0f, 22).data1(0x0b, 1).type(10));         // neither
  cu.kid(Node(0x0f, 23));                                 // no pointed-to type
  cu.kid(Node(0x16, 24).type(20));                        // unnamed typedef
  cu.kid(Node(0x26, 25).type(24));                        // const
  cu.kid(Node(0x35, 26));                                 // volatile of nothing
  cu.kid(Node(0x15, 27));                                 // subroutine type
  ASSERT_EQ(convert(cu), 0);
  for (auto& b : bases) {
    ASSERT_NE(type(b.id), nullptr) << b.id;
    EXPECT_EQ(type(b.id)->kind, b.kind) << b.id;
    if (b.kind != 199) {
      EXPECT_EQ(type(b.id)->more->byte_size, b.stored) << b.id;
    }
  }
  EXPECT_EQ(type(19), nullptr);
  EXPECT_EQ(type(20)->kind, 80u);
  EXPECT_EQ(type(20)->more->referenced_type, built.offsets[10] + 1000);
  EXPECT_EQ(type(20)->name, "");
  EXPECT_EQ(type(21)->kind, 79u);
  EXPECT_EQ(type(22)->kind, 32u);
  EXPECT_EQ(type(23)->kind, 32u);
  EXPECT_EQ(type(24)->kind, 84u);
  EXPECT_EQ(type(24)->name, std::to_string(built.offsets[24]));
  EXPECT_EQ(type(25)->kind, 110u);
  EXPECT_EQ(type(26)->kind, 199u);
  EXPECT_EQ(type(27)->kind, 88u);
  EXPECT_EQ(type(27)->more->byte_size, 4u);
}

TEST_F(DwarfConvert, EnumerationsStructuresAndUnions) {
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x04, 2).name("e").kid(Node(0x28).name("NEG").sdata(0x1c, -1)).kid(Node(0x28).name("NOVALUE")));
  Node empty_enum(0x04, 3);
  empty_enum.children = true;
  cu.kid(empty_enum);
  cu.kid(Node(0x13, 4).name("pt").data1(0x0b, 8).kid(member("x", 1, 0)).kid(member("y", 1, 4)));
  cu.kid(Node(0x13, 5).name("anon").data1(0x0b, 8).kid(member("x", 1, 0)).kid(Node(0x0d).type(1).block(0x38, {0x23, 4})));
  cu.kid(Node(0x13, 6)
             .name("constloc")
             .data1(0x0b, 0xd0)
             .kid(Node(0x0d).name("x").type(1).data1(0x38, 0))
             .kid(Node(0x0d).name("far").type(1).data4(0x38, 200)));
  cu.kid(Node(0x13, 7).name("nested_only").data1(0x0b, 4).kid(int_type(8)));
  cu.kid(Node(0x17, 9).name("un").data1(0x0b, 4).kid(Node(0x0d).name("i").type(1)).kid(Node(0x0d).name("f").type(1)));
  cu.kid(Node(0x17, 10).name("un2").data1(0x0b, 4).kid(int_type(11)));
  cu.kid(Node(0x13, 12).name("last").data1(0x0b, 4).kid(member("only", 1, 0)));  // ends the unit
  ASSERT_EQ(convert(cu), 0);
  EXPECT_EQ(type(2)->kind, 78u);
  EXPECT_EQ(type(2)->more->byte_size, 4u);  // no byte size given
  EXPECT_EQ(type(2)->more->names, (std::vector<std::string>{"NEG", "NOVALUE"}));
  EXPECT_EQ(type(2)->more->values, (std::vector<uint32_t>{0xFFFFFFFF}));
  EXPECT_EQ(type(3)->kind, 199u);
  auto lines = shell::output_state.output.lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"Error - Enumeration type specifies no enumerators.",
                                             "Ignoring type and continuing to load"}));
  EXPECT_EQ(type(4)->kind, 83u);
  EXPECT_EQ(type(4)->more->names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(type(4)->more->member_locations, (std::vector<std::vector<uint32_t>>{{0x23, 0}, {0x23, 4}}));
  EXPECT_EQ(type(4)->more->member_types[1], built.offsets[1] + 1000);
  EXPECT_EQ(type(5)->kind, 199u);  // a member without a name
  // Constant member offsets (DWARF 3 on) are the DW_OP_plus_uconst expressions DWARF 2 writes.
  EXPECT_EQ(type(6)->kind, 83u);
  EXPECT_EQ(type(6)->more->member_locations, (std::vector<std::vector<uint32_t>>{{0x23, 0}, {0x23, 0xC8, 0x01}}));
  EXPECT_EQ(type(7)->kind, 199u);  // no members at all
  EXPECT_EQ(type(9)->kind, 85u);
  EXPECT_EQ(type(9)->more->names, (std::vector<std::string>{"i", "f"}));
  EXPECT_EQ(type(10)->kind, 85u);
  EXPECT_TRUE(type(10)->more->names.empty());
  EXPECT_EQ(type(12)->kind, 83u);
}

TEST_F(DwarfConvert, Arrays) {
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x24, 2).name("short").data1(0x0b, 2).data1(0x3e, 5));
  cu.kid(Node(0x13, 3).name("s").data1(0x0b, 12).kid(member("a", 1, 0)));
  cu.kid(Node(0x26, 4).type(3));
  cu.kid(Node(0x16, 5).name("cs_t").type(4));
  cu.kid(Node(0x0f, 6).type(1));
  cu.kid(Node(0x34, 7).name("n").type(1).block(0x02, addr_4000));
  auto sub = [](uint16_t at, uint32_t v) { return Node(0x21).data4(at, v); };
  cu.kid(Node(0x01, 10).type(1).kid(sub(0x2f, 2)).kid(sub(0x37, 4)));              // int [3][4]
  cu.kid(Node(0x01, 11).type(12).kid(sub(0x37, 3)));                                // of the next: [3][4]
  cu.kid(Node(0x01, 12).type(1).kid(sub(0x2f, 3)));
  cu.kid(Node(0x01, 13).type(2).kid(sub(0x37, 10)));                                // 10 shorts: 20
  cu.kid(Node(0x01, 14).type(2).data1(0x0b, 32).kid(sub(0x37, 10)));                // declared 32
  cu.kid(Node(0x01, 15).type(1).kid(Node(0x21).ref(0x2f, 7)));                      // bound by a variable
  cu.kid(Node(0x01, 16).type(5).kid(sub(0x37, 2)));                                 // typedef of const struct
  cu.kid(Node(0x01, 17).type(6).kid(sub(0x37, 5)));                                 // pointers
  cu.kid(Node(0x01, 18).type(1).kid(Node(0x21).block(0x2f, {0x91, 0x5c, 0x06})));   // bound by an expression
  cu.kid(Node(0x01, 19).type(1));                                                   // no dimensions
  ASSERT_EQ(convert(cu), 0);
  auto dims = [&](int id) { return type(id)->more->member_types; };
  EXPECT_EQ(type(10)->kind, 90u);
  EXPECT_EQ(dims(10), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(type(10)->more->total_size, 48u);
  EXPECT_EQ(type(10)->more->byte_size, 4u);
  EXPECT_EQ(dims(11), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(type(11)->more->total_size, 48u);
  EXPECT_EQ(type(11)->more->element_type, built.offsets[1] + 1000);
  EXPECT_EQ(type(13)->more->total_size, 20u);
  EXPECT_EQ(type(14)->more->total_size, 32u);
  EXPECT_EQ(type(15)->more->flags, (std::vector<bool>{true}));
  EXPECT_EQ(type(15)->more->names, (std::vector<std::string>{"n"}));
  EXPECT_EQ(dims(15), (std::vector<uint32_t>{1}));
  EXPECT_EQ(type(15)->more->total_size, 0u);
  EXPECT_EQ(type(16)->more->element_type, built.offsets[3] + 1000);
  EXPECT_EQ(type(16)->more->byte_size, 12u);
  EXPECT_EQ(type(17)->more->byte_size, 4u);
  EXPECT_EQ(type(18)->kind, 199u);
  EXPECT_EQ(type(19)->kind, 199u);
}

TEST_F(DwarfConvert, VariablesScopesAndLocations) {
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x34, 2).name("global").type(1).flag(0x3f, 1).block(0x02, addr_4000));
  cu.kid(Node(0x34, 3).name("file_static").type(1).block(0x02, {0x03, 0, 0, 0x40, 0x04}));
  cu.kid(Node(0x34, 4).name("ext0").type(1).flag(0x3f, 0).block(0x02, {0x03, 0, 0, 0x40, 0x08}));
  cu.kid(Node(0x34, 5).name("folded").type(1).block(0x02, {0x34, 0x38, 0x22}));
  cu.kid(Node(0x34, 6).name("declared").type(1).flag(0x3f, 1).flag(0x3c, 1));
  cu.kid(Node(0x34, 7).ref(0x47, 6).block(0x02, {0x03, 0, 0, 0x40, 0x0c}));  // completes "declared"
  Node fn(0x2e, 20);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});  // frame base: r1
  fn.kid(Node(0x05).name("p").type(1).block(0x02, {0x91, 0x78}));
  fn.kid(Node(0x34).name("r").type(1).block(0x02, {0x53}));
  fn.kid(Node(0x34).name("rx").type(1).block(0x02, {0x90, 70}));
  fn.kid(Node(0x34).name("b").type(1).block(0x02, {0x71, 0x08}));
  fn.kid(Node(0x34).name("st").type(1).block(0x02, {0x03, 0, 0, 0x40, 0x10}));
  fn.kid(Node(0x34).name("late").type(1).data1(0x2c, 0x10).block(0x02, {0x91, 0x70}));
  fn.kid(Node(0x34).name("odd_form").type(1).str(0x02, "x"));
  fn.kid(Node(0x0b).range(0x2140, 0x2180).kid(Node(0x34).name("inner").type(1).block(0x02, {0x91, 0x74})));
  cu.kid(fn);
  Node nofb(0x2e);
  nofb.name("nofb").range(0x2400, 0x2500).kid(Node(0x34).name("lost").type(1).block(0x02, {0x91, 0x70}));
  cu.kid(nofb);
  cu.kid(Node(0x2e).name("decl_only").flag(0x3c, 1));
  ASSERT_EQ(convert(cu), 0);

  auto* g = dbg::find_symbol_by_name("global", 0x2100);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->attribute, 8);
  EXPECT_EQ(g->address, 0x4000u);
  EXPECT_EQ(g->scope_low, 0x1000u);  // external: the whole program
  EXPECT_EQ(g->scope_high, 0x8FFFu);
  EXPECT_EQ(g->type_number, built.offsets[1] + 1000);
  ASSERT_NE(dbg::find_address_record(0x4000), nullptr);
  auto* fs = dbg::find_symbol_by_name("file_static", 0x2100);
  EXPECT_EQ(fs->attribute, 8);
  EXPECT_EQ(fs->scope_low, 0x2000u);
  EXPECT_EQ(fs->scope_high, 0x2FFFu);
  EXPECT_EQ(dbg::find_symbol_by_name("ext0", 0x2100)->attribute, 1);
  EXPECT_EQ(dbg::find_symbol_by_name("folded", 0x2100)->address, 12u);
  auto* decl = dbg::find_symbol_by_name("declared", 0x2100);
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->address, 0x400Cu);
  EXPECT_EQ(decl->attribute, 8);
  EXPECT_EQ(decl->type_number, built.offsets[1] + 1000);
  EXPECT_EQ(decl->scope_low, 0x1000u);

  auto* p = dbg::find_symbol_by_name("p", 0x2110);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->attribute, 98);
  EXPECT_EQ(p->scope_low, 0x2100u);
  EXPECT_EQ(p->scope_high, 0x21FFu);
  EXPECT_EQ(p->more->more_bytes, (std::vector<uint8_t>{0x91, 0x78}));
  EXPECT_EQ(p->extra->data, (std::vector<uint8_t>{0x51}));
  auto* r = dbg::find_symbol_by_name("r", 0x2110);
  EXPECT_EQ(r->attribute, 2);
  EXPECT_EQ(r->address, 3u);
  EXPECT_EQ(dbg::find_symbol_by_name("rx", 0x2110)->address, 70u);
  auto* b = dbg::find_symbol_by_name("b", 0x2110);
  EXPECT_EQ(b->attribute, 99);
  EXPECT_EQ(b->more->more_bytes, (std::vector<uint8_t>{0x71, 0x08}));
  auto* st = dbg::find_symbol_by_name("st", 0x2110);
  EXPECT_EQ(st->attribute, 1);
  EXPECT_EQ(st->address, 0x4010u);
  EXPECT_EQ(dbg::find_symbol_by_name("late", 0x2110)->scope_low, 0x2110u);
  EXPECT_EQ(dbg::find_symbol_by_name("odd_form", 0x2110), nullptr);
  auto* inner = dbg::find_symbol_by_name("inner", 0x2150);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->attribute, 98);
  EXPECT_EQ(inner->scope_low, 0x2140u);
  EXPECT_EQ(inner->scope_high, 0x217Fu);
  // Without a frame base of its own the function's locals get no frame ranges of another function:
  // such a local has no location (not one at 0, where the program has nothing).
  auto* lost = dbg::find_symbol_by_name("lost", 0x2410);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->attribute, 99);
  EXPECT_TRUE(lost->more->more_bytes.empty());
  EXPECT_EQ(lost->extra, nullptr);

  auto* f = dbg::find_symbol_by_name("fn", 0x2100);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->attribute, 4);
  EXPECT_EQ(f->address, 0x2100u);
  EXPECT_EQ(f->scope_low, 0x2000u);
  EXPECT_EQ(type(20)->kind, 88u);
  EXPECT_EQ(dbg::find_symbol_by_name("decl_only", 0x2100), nullptr);
}

TEST_F(DwarfConvert, InlinedLocalsUseTheFrameBaseOfTheirFunction) {
  // As the compiler writes an always-inline call at -O0: the inlined copy's parameter and local
  // are DW_OP_fbreg operands of the caller's frame base.
  Node cu = unit();
  cu.kid(int_type(1));
  Node origin(0x2e, 2);
  origin.name("scale").data1(0x20, 3).kid(Node(0x05, 3).name("v").type(1)).kid(Node(0x34, 4).name("doubled").type(1));
  Node inlined(0x1d);
  inlined.ref(0x31, 2).range(0x2120, 0x2140);
  inlined.kid(Node(0x05).ref(0x31, 3).block(0x02, {0x91, 0x6c}));
  inlined.kid(Node(0x34).ref(0x31, 4).block(0x02, {0x91, 0x70}));
  Node caller(0x2e);
  caller.name("caller").range(0x2100, 0x2200).block(0x40, {0x51}).kid(inlined);
  cu.kid(origin);
  cu.kid(caller);
  ASSERT_EQ(convert(cu), 0);
  for (auto [n, expr] : {std::pair<const char*, uint8_t>{"v", 0x6c}, {"doubled", 0x70}}) {
    auto* s = dbg::find_symbol_by_name(n, 0x2124);
    ASSERT_NE(s, nullptr) << n;
    EXPECT_EQ(s->attribute, 98) << n;
    EXPECT_EQ(s->scope_low, 0x2120u) << n;
    EXPECT_EQ(s->scope_high, 0x213Fu) << n;
    EXPECT_EQ(s->more->more_bytes, (std::vector<uint8_t>{0x91, expr})) << n;
    ASSERT_NE(s->extra, nullptr) << n;
    EXPECT_EQ(s->extra->data, (std::vector<uint8_t>{0x51})) << n;
  }
}

TEST_F(DwarfConvert, LocationListsAndFrameBaseLists) {
  Bytes l;
  // offset 0: three ranges relative to the unit's low pc 0x2000, one outside the scope
  l.u32(0x100).u32(0x110).u16(1).u8(0x53);
  l.u32(0x110).u32(0x120).u16(2).u8(0x91).u8(0x70);
  l.u32(0x900).u32(0x910).u16(1).u8(0x54);
  l.u32(0x4000).u32(0xFFFFFFFF).u16(1).u8(0x55);  // absolute: ends at the largest address
  l.u32(0).u32(0);
  size_t fb_at = l.size();
  // frame base list: two ranges
  l.u32(0x100).u32(0x118).u16(1).u8(0x51);
  l.u32(0x118).u32(0x200).u16(2).u8(0x71).u8(0x10);
  l.u32(0).u32(0);
  size_t outside_at = l.size();
  l.u32(0x900).u32(0x910).u16(1).u8(0x54);
  l.u32(0).u32(0);
  size_t unterminated_at = l.size();
  l.u32(0x900).u32(0x910).u16(1).u8(0x54);
  loc = l.v;

  Node cu = unit();
  cu.kid(int_type(1));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).data4(0x40, static_cast<uint32_t>(fb_at));
  fn.kid(Node(0x34).name("v").type(1).data4(0x02, 0));
  fn.kid(Node(0x05).name("p").type(1).block(0x02, {0x91, 0x78}));
  fn.kid(Node(0x34).name("gone").type(1).data4(0x02, static_cast<uint32_t>(outside_at)));
  fn.kid(Node(0x34).name("tail").type(1).data4(0x02, static_cast<uint32_t>(unterminated_at)));
  cu.kid(fn);
  cu.kid(Node(0x34).name("abs").type(1).data4(0x02, 0));
  image.code_high_address = 0x4FFFFFFF;
  ASSERT_EQ(convert(cu), 0);

  // v: register r3 over 0x2100-0x210F, frame-relative over 0x2110-0x211F (split by the frame ranges)
  auto* v1 = dbg::find_symbol_by_name("v", 0x2100);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->attribute, 2);
  EXPECT_EQ(v1->address, 3u);
  EXPECT_EQ(v1->scope_low, 0x2100u);
  EXPECT_EQ(v1->scope_high, 0x210Fu);
  auto* v2 = dbg::find_symbol_by_name("v", 0x2112);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->attribute, 98);
  EXPECT_EQ(v2->scope_low, 0x2110u);
  EXPECT_EQ(v2->scope_high, 0x2117u);
  EXPECT_EQ(v2->extra->data, (std::vector<uint8_t>{0x51}));
  auto* v3 = dbg::find_symbol_by_name("v", 0x2119);
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(v3->scope_low, 0x2118u);
  EXPECT_EQ(v3->scope_high, 0x211Fu);
  EXPECT_EQ(v3->extra->data, (std::vector<uint8_t>{0x71, 0x10}));
  // Where the list gives no location the local has none: it stays the local.
  auto* v4 = dbg::find_symbol_by_name("v", 0x2150);
  ASSERT_NE(v4, nullptr);
  EXPECT_EQ(v4->attribute, 99);
  EXPECT_TRUE(v4->more->more_bytes.empty());
  EXPECT_EQ(v4->scope_low, 0x2120u);
  EXPECT_EQ(v4->scope_high, 0x21FFu);

  // p: one symbol per frame-base range
  auto* p1 = dbg::find_symbol_by_name("p", 0x2100);
  auto* p2 = dbg::find_symbol_by_name("p", 0x2150);
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->scope_high, 0x2117u);
  EXPECT_EQ(p2->scope_low, 0x2118u);
  EXPECT_EQ(p2->scope_high, 0x21FFu);

  for (const char* nowhere : {"gone", "tail"}) {
    SCOPED_TRACE(nowhere);
    auto* s = dbg::find_symbol_by_name(nowhere, 0x2150);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attribute, 99);
    EXPECT_TRUE(s->more->more_bytes.empty());
    EXPECT_EQ(s->scope_low, 0x2100u);
    EXPECT_EQ(s->scope_high, 0x21FFu);
  }

  // Outside the function, only the absolute entry of the list overlaps the unit-wide scope... which
  // ends at 0x2FFF, so nothing; the unit range bounds it.
  EXPECT_EQ(dbg::find_symbol_by_name("abs", 0x4000), nullptr);
  auto* abs1 = dbg::find_symbol_by_name("abs", 0x2105);
  ASSERT_NE(abs1, nullptr);
  EXPECT_EQ(abs1->attribute, 2);
}

TEST_F(DwarfConvert, ListsOfAUnitWithoutRangeAreSectionRelativeForCompilerKind2) {
  Bytes l;
  l.u32(0x100).u32(0x110).u16(1).u8(0x53);
  l.u32(0).u32(0);
  loc = l.v;
  image.has_section_table = true;
  image.section_headers.resize(2);
  image.section_headers[1].sh_addr = 0x2000;
  image.section_headers[1].sh_size = 0x1000;
  image.allocatable_sections = {1};
  Node cu(0x11);
  cu.name("u.c");
  cu.kid(int_type(1));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
  fn.kid(Node(0x34).name("v").type(1).data4(0x02, 0));
  cu.kid(fn);
  for (uint8_t kind : {uint8_t{2}, uint8_t{0}}) {
    dbg::reset_debug_stores();
    dbg::init_debug_stores();
    tables.clear();
    built = build_unit(cu);
    ByteReader a(built.abbrev.v.data(), built.abbrev.v.size());
    ASSERT_EQ(read_abbreviation_tables(a, tables), 0);
    ByteReader i(built.info.v.data(), built.info.v.size());
    ASSERT_EQ(read_debug_information(i, i, tables, [](const std::string&) {}), 0);
    ConvertInput in{tables, image, loc};
    in.compiler_kind = kind;
    ASSERT_EQ(convert_debug_entries(in), 0);
    dbg::rebuild_symbol_tree();
    // kind 2: 0x100 from the start of the section holding the scope; otherwise taken as it stands,
    // which lies outside the function: there the local has no location
    auto* v = dbg::find_symbol_by_name("v", 0x2105);
    ASSERT_NE(v, nullptr);
    if (kind == 2) {
      EXPECT_EQ(v->attribute, 2);
      EXPECT_EQ(v->scope_low, 0x2100u);
      EXPECT_EQ(v->scope_high, 0x210Fu);
    } else {
      EXPECT_EQ(v->attribute, 99);
      EXPECT_TRUE(v->more->more_bytes.empty());
    }
  }
}

// Units are converted one after the other and their entries dropped as they go, unless a reference
// leaves its unit: then the entry it names must still be there.
TEST_F(DwarfConvert, ReferencesIntoAnEarlierUnitAreFollowed) {
  Node a = unit();
  a.kid(int_type(1));
  a.kid(Node(0x34, 2).name("limit").type(1).block(0x02, addr_4000));
  a.kid(Node(0x2e).name("first").range(0x2000, 0x2010));
  Built ua = build_unit(a);
  auto to_a = [&](int id) { return Bytes().u32(ua.offsets.at(id)); };  // unit a starts the section
  Node b = Node(0x11).name("v.c").range(0x3000, 0x4000);
  b.kid(Node(0x01, 3).form(0x49, DW_FORM_ref_addr, to_a(1)).kid(Node(0x21).data4(0x37, 6)));
  b.kid(Node(0x01, 4).form(0x49, DW_FORM_ref_addr, to_a(1)).kid(Node(0x21).form(0x2f, DW_FORM_ref_addr, to_a(2))));
  b.kid(Node(0x2e).name("second").range(0x3000, 0x3010));
  b.kid(Node(0x16, 5).name("count_t").type(6));
  b.kid(int_type(6));
  Built ub = build_unit(b);
  ASSERT_NO_FATAL_FAILURE(read_two_units(ua, ub));
  ASSERT_EQ(tables.information_units.size(), 2u);
  ConvertInput in{tables, image, loc};
  ASSERT_EQ(convert_debug_entries(in), 0);

  const uint32_t b_at = static_cast<uint32_t>(ua.info.v.size());
  auto b_type = [&](int id) { return dbg::find_type_by_number(b_at + ub.offsets.at(id) + 1000); };
  ASSERT_TRUE(b_type(3) && b_type(4));
  EXPECT_EQ(b_type(3)->kind, 90u);
  EXPECT_EQ(b_type(3)->more->total_size, 24u);
  EXPECT_EQ(b_type(3)->more->element_type, ua.offsets.at(1) + 1000);
  EXPECT_EQ(b_type(4)->more->names, (std::vector<std::string>{"limit"}));
  // Every function's record comes before the types of either unit.
  std::vector<std::string> order;
  for (auto* t = dbg::get_type_list_head(); t; t = t->next) order.push_back(t->name);
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "first");
  EXPECT_EQ(order[1], "second");
  EXPECT_EQ(order[2], "int");
  EXPECT_EQ(order.back(), "int");
}

// Without references between them, the second unit's types still follow every function.
TEST_F(DwarfConvert, TypesFollowTheFunctionsOfEveryUnit) {
  Node a = unit();
  a.kid(int_type(1));
  a.kid(Node(0x2e).name("first").range(0x2000, 0x2010));
  Node b = Node(0x11).name("v.c").range(0x3000, 0x4000);
  b.kid(Node(0x24, 2).name("char").data1(0x0b, 1).data1(0x3e, 8));
  b.kid(Node(0x2e).name("second").range(0x3000, 0x3010));
  Built ua = build_unit(a), ub = build_unit(b);
  ASSERT_NO_FATAL_FAILURE(read_two_units(ua, ub));
  ConvertInput in{tables, image, loc};
  ASSERT_EQ(convert_debug_entries(in), 0);
  std::vector<std::string> order;
  for (auto* t = dbg::get_type_list_head(); t; t = t->next) order.push_back(t->name);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "int", "char"}));
  EXPECT_EQ(dbg::get_type_record_count(), 4u);
  ASSERT_TRUE(dbg::find_type_by_number(ua.offsets.at(1) + 1000));
  EXPECT_EQ(dbg::find_type_by_number(ua.offsets.at(1) + 1000)->name, "int");
}

// A 64-bit value or a double in two registers is one object: the fold keeps the whole expression for
// the stopped target, where a single register stays a register variable.
TEST_F(DwarfConvert, RegisterPiecesAreLeftToTheStoppedTarget) {
  Bytes l;
  l.u32(0x100).u32(0x110).u16(6).u8(0x58).u8(0x93).u8(4).u8(0x56).raw(std::vector<uint8_t>{0x93, 4});
  l.u32(0).u32(0);
  loc = l.v;
  Node cu = unit();
  cu.kid(Node(0x24, 1).name("long long unsigned int").data1(0x0b, 8).data1(0x3e, 7));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
  fn.kid(Node(0x34).name("h").type(1).block(0x02, {0x58, 0x93, 4, 0x56, 0x93, 4}));
  fn.kid(Node(0x34).name("hx").type(1).block(0x02, {0x90, 70, 0x93, 4, 0x53, 0x93, 4}));
  fn.kid(Node(0x34).name("listed").type(1).data4(0x02, 0));
  fn.kid(Node(0x34).name("r").type(1).block(0x02, {0x53}));
  cu.kid(fn);
  ASSERT_EQ(convert(cu), 0);
  for (const char* n : {"h", "hx", "listed"}) {
    auto* s = dbg::find_symbol_by_name(n, 0x2105);
    ASSERT_NE(s, nullptr) << n;
    EXPECT_EQ(s->attribute, 99) << n;
    EXPECT_EQ(s->more->more_bytes.size(), n == std::string("hx") ? 7u : 6u) << n;
  }
  EXPECT_EQ(dbg::find_symbol_by_name("r", 0x2105)->attribute, 2);
}

// A block whose code is a list of ranges (the optimiser's blocks and inlined copies) makes its locals
// visible in those ranges only; the list's base address entry moves the ranges after it.
TEST_F(DwarfConvert, BlockRangesBoundTheScopeOfTheirLocals) {
  Bytes r;
  r.u32(0x110).u32(0x120);               // relative to the unit's low pc 0x2000
  r.u32(0xFFFFFFFF).u32(0x2180);         // a new base
  r.u32(0x0).u32(0x10);                  // 0x2180-0x218F
  r.u32(0x50).u32(0x50);                 // empty: covers nothing
  r.u32(0).u32(0);
  ranges = r.v;
  Node cu = unit();
  cu.kid(int_type(1));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
  Node block(0x0b);
  block.data4(0x55, 0);
  block.kid(Node(0x34).name("in_block").type(1).block(0x02, {0x53}));
  block.kid(Node(0x34).name("on_frame").type(1).block(0x02, {0x91, 0x70}));
  fn.kid(block);
  Node inl(0x1d);
  inl.data4(0x55, 0).kid(Node(0x05).name("arg").type(1).block(0x02, {0x54}));
  fn.kid(inl);
  cu.kid(fn);
  ASSERT_EQ(convert(cu), 0);
  for (const char* n : {"in_block", "on_frame", "arg"}) {
    SCOPED_TRACE(n);
    for (uint32_t pc : {0x2110u, 0x211Fu, 0x2180u, 0x218Fu}) EXPECT_NE(dbg::find_symbol_by_name(n, pc), nullptr) << pc;
    for (uint32_t pc : {0x2100u, 0x2120u, 0x2150u, 0x2190u, 0x2250u, 0x2800u})
      EXPECT_EQ(dbg::find_symbol_by_name(n, pc), nullptr) << pc;
  }
  EXPECT_EQ(dbg::find_symbol_by_name("on_frame", 0x2180)->attribute, 98);
}

// A structure, union or enumeration that one unit only declares (an opaque type) stands for the one
// another unit defines under the same name; one defined nowhere stays untyped.
TEST_F(DwarfConvert, DeclaredOnlyTypesTakeTheDefinitionOfAnotherUnit) {
  Node a = unit();
  a.kid(Node(0x13, 1).name("state").flag(0x3c, 1));
  a.kid(Node(0x17, 2).name("cell").flag(0x3c, 1));
  a.kid(Node(0x04, 3).name("mode").flag(0x3c, 1));
  a.kid(Node(0x13, 4).name("nowhere").flag(0x3c, 1));
  a.kid(Node(0x0f, 5).data1(0x0b, 4).type(1));
  Node b = Node(0x11).name("v.c").range(0x3000, 0x4000);
  b.kid(int_type(6));
  b.kid(Node(0x13, 7).name("state").data1(0x0b, 4).kid(member("n", 6, 0)));
  b.kid(Node(0x17, 8).name("cell").data1(0x0b, 4).kid(Node(0x0d).name("i").type(6)));
  b.kid(Node(0x04, 9).name("mode").data1(0x0b, 4).kid(Node(0x28).name("fast").data1(0x1c, 1)));
  Built ua = build_unit(a), ub = build_unit(b);
  ASSERT_NO_FATAL_FAILURE(read_two_units(ua, ub));
  ConvertInput in{tables, image, loc};
  ASSERT_EQ(convert_debug_entries(in), 0);
  const uint32_t b_at = static_cast<uint32_t>(ua.info.v.size());
  auto in_a = [&](int id) { return dbg::find_type_by_number(ua.offsets.at(id) + 1000); };
  for (int id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    ASSERT_NE(in_a(id), nullptr);
    EXPECT_EQ(in_a(id)->kind, 84u);
    ASSERT_NE(in_a(id)->more, nullptr);
    EXPECT_EQ(in_a(id)->more->referenced_type, b_at + ub.offsets.at(id + 6) + 1000);
  }
  ASSERT_NE(in_a(4), nullptr);
  EXPECT_EQ(in_a(4)->kind, 199u);
  // The pointer to the opaque structure reaches the definition's members through it.
  EXPECT_EQ(in_a(5)->more->referenced_type, ua.offsets.at(1) + 1000);
  auto* state = dbg::find_type_by_number(b_at + ub.offsets.at(7) + 1000);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->kind, 83u);
  EXPECT_EQ(state->more->names, (std::vector<std::string>{"n"}));
}

// Linked with --gc-sections: a dropped function keeps its entry with a range at 0 (or an empty one)
// and dropped data its address 0. An empty range (0..0 too, as in firmware whose flash starts at 0)
// belongs to nothing; a range that starts at 0 and data at 0 belong to nothing where the program has
// nothing there: neither they nor the locals inside them shadow a name anywhere.
TEST_F(DwarfConvert, CodeAndDataTheLinkerDroppedBelongToNothing) {
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x34).name("dropped_data").type(1).flag(0x3f, 1).block(0x02, {0x03, 0, 0, 0, 0}));
  cu.kid(Node(0x34).name("kept").type(1).flag(0x3f, 1).block(0x02, addr_4000));
  Node gone(0x2e);
  gone.name("gone").range(0, 0).block(0x40, {0x51});
  gone.kid(Node(0x05).name("item").type(1).block(0x02, {0x53}));
  gone.kid(Node(0x0b).range(0, 0x10).kid(Node(0x34).name("deep").type(1).block(0x02, {0x54})));
  gone.kid(Node(0x34).name("none").type(1));
  cu.kid(gone);
  Node empty(0x2e);
  empty.name("empty").range(0x2300, 0x2300).kid(Node(0x34).name("e_local").type(1).block(0x02, {0x55}));
  cu.kid(empty);
  cu.kid(Node(0x2e).name("live").range(0x2100, 0x2200).kid(Node(0x34).name("x").type(1).block(0x02, {0x56})));
  cu.kid(Node(0x2e).name("reset").range(0, 0x40).kid(Node(0x34).name("r_local").type(1).block(0x02, {0x57})));
  for (uint32_t code_low : {0x1000u, 0u}) {
    SCOPED_TRACE(code_low);
    dbg::reset_debug_stores();
    dbg::init_debug_stores();
    tables.clear();
    image.code_low_address = code_low;
    ASSERT_EQ(convert(cu), 0);
    const bool at_zero = code_low == 0;
    for (const char* n : {"dropped_data", "reset", "r_local"}) EXPECT_EQ(dbg::is_debug_symbol_name(n), at_zero) << n;
    for (const char* n : {"gone", "item", "deep", "none", "empty", "e_local"})
      EXPECT_FALSE(dbg::is_debug_symbol_name(n)) << n;
    ASSERT_NE(dbg::find_symbol_by_name("x", 0x2150), nullptr);
    EXPECT_EQ(dbg::find_symbol_by_name("kept", 0x2150)->address, 0x4000u);
    EXPECT_EQ(dbg::find_symbol_by_name("live", 0x2150)->address, 0x2100u);
  }
}

// A local is the local wherever its function runs: where it has no location (none at all, or none in
// this part of its list) it is optimised away, never the global of the same name. A constant the
// compiler gives instead of a location is an expression that yields it.
TEST_F(DwarfConvert, LocalsWithoutALocationAndConstantLocals) {
  Bytes l;
  l.u32(0x100).u32(0x110).u16(1).u8(0x53);  // r3 over 0x2100-0x210F only
  l.u32(0).u32(0);
  loc = l.v;
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x34).name("count").type(1).flag(0x3f, 1).block(0x02, addr_4000));
  Node fn(0x2e);
  fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
  fn.kid(Node(0x34).name("count").type(1).data4(0x02, 0));
  fn.kid(Node(0x34).name("gone").type(1));
  fn.kid(Node(0x34).name("outside").type(1).flag(0x3f, 1).flag(0x3c, 1));  // a declaration: no symbol
  fn.kid(Node(0x34).name("k").type(1).data1(0x1c, 5));
  fn.kid(Node(0x34).name("neg").type(1).sdata(0x1c, -3));
  fn.kid(Node(0x34).name("big").type(1).data4(0x1c, 0x12345678));
  fn.kid(Node(0x34).name("blk").type(1).block(0x1c, {1, 2, 3, 4, 5, 6, 7, 8}));
  fn.kid(Node(0x34).name("wide").type(1).form(0x1c, DW_FORM_data8, Bytes().u32(0xA1B2C3D4).u32(0x01020304)));
  cu.kid(fn);
  // An abstract instance has no code: its locals are its copies' business.
  cu.kid(Node(0x2e).name("abstract").kid(Node(0x34).name("abstract_local").type(1)));
  ASSERT_EQ(convert(cu), 0);

  EXPECT_EQ(dbg::find_symbol_by_name("count", 0x2105)->attribute, 2);
  for (uint32_t pc : {0x2110u, 0x21FFu}) {
    auto* c = dbg::find_symbol_by_name("count", pc);
    EXPECT_EQ(c->attribute, 99) << pc;
    EXPECT_TRUE(c->more->more_bytes.empty()) << pc;
  }
  EXPECT_EQ(dbg::find_symbol_by_name("count", 0x2500)->address, 0x4000u);  // outside fn: the global
  auto* gone = dbg::find_symbol_by_name("gone", 0x2150);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->attribute, 99);
  EXPECT_EQ(gone->scope_low, 0x2100u);
  EXPECT_EQ(gone->scope_high, 0x21FFu);
  EXPECT_FALSE(dbg::is_debug_symbol_name("outside"));
  EXPECT_FALSE(dbg::is_debug_symbol_name("abstract_local"));

  using K = DwarfLocationKind;
  struct Constant {
    const char* name;
    uint32_t value;
    std::vector<uint8_t> bytes;
  } constants[] = {
      {"k", 5, {}},
      {"neg", 0xFFFFFFFD, {}},
      {"big", 0x12345678, {}},
      {"blk", 0x01020304, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"wide", 0xA1B2C3D4, {0xA1, 0xB2, 0xC3, 0xD4, 1, 2, 3, 4}},
  };
  for (const Constant& c : constants) {
    SCOPED_TRACE(c.name);
    auto* s = dbg::find_symbol_by_name(c.name, 0x2150);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attribute, 99);
    const auto& e = s->more->more_bytes;
    const DwarfLocation r = evaluate_dwarf_location_kind(e.data(), static_cast<uint16_t>(e.size()), 4, 0, 0, 0);
    EXPECT_EQ(r.kind, K::value);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.bytes, c.bytes);
  }
}

// C11 anonymous structures and unions (every register header has them): their members are members of
// the enclosing type, at their offsets in it. A union whose members all start with it keeps no
// locations; one with an anonymous structure places every member. A flexible array member has a
// dimension of unknown length.
TEST_F(DwarfConvert, AnonymousMembersAndFlexibleArrays) {
  Node cu = unit();
  cu.kid(int_type(1));
  cu.kid(Node(0x24, 2).name("unsigned char").data1(0x0b, 1).data1(0x3e, 8));
  cu.kid(Node(0x13, 3)
             .data1(0x0b, 4)
             .kid(member("a", 2, 0))
             .kid(member("b", 2, 1))
             .kid(Node(0x0d).name("c").type(2).data1(0x38, 2)));
  cu.kid(Node(0x17, 4).data1(0x0b, 4).kid(Node(0x0d).name("R").type(1)).kid(Node(0x0d).type(3)));
  cu.kid(Node(0x35, 5).type(4));  // volatile
  cu.kid(Node(0x13, 6)
             .name("reg")
             .data1(0x0b, 12)
             .kid(member("first", 1, 0))
             .kid(Node(0x0d).type(5).block(0x38, {0x23, 4}))
             .kid(member("pad", 1, 8)));
  cu.kid(
      Node(0x17, 7).name("plain").data1(0x0b, 4).kid(Node(0x0d).name("i").type(1)).kid(Node(0x0d).name("u").type(1)));
  cu.kid(Node(0x01, 8).type(2).kid(Node(0x21)));
  cu.kid(Node(0x13, 9).name("packet").data1(0x0b, 4).kid(member("len", 1, 0)).kid(member("data", 8, 4)));
  ASSERT_EQ(convert(cu), 0);

  using Locations = std::vector<std::vector<uint32_t>>;
  ASSERT_EQ(type(6)->kind, 83u);
  EXPECT_EQ(type(6)->more->names, (std::vector<std::string>{"first", "R", "a", "b", "c", "pad"}));
  EXPECT_EQ(type(6)->more->member_locations,
            (Locations{{0x23, 0}, {0x23, 4}, {0x23, 4}, {0x23, 5}, {0x23, 6}, {0x23, 8}}));
  EXPECT_EQ(type(6)->more->member_types[1], built.offsets[1] + 1000);
  EXPECT_EQ(type(6)->more->member_types[3], built.offsets[2] + 1000);
  ASSERT_EQ(type(4)->kind, 85u);
  EXPECT_EQ(type(4)->more->names, (std::vector<std::string>{"R", "a", "b", "c"}));
  EXPECT_EQ(type(4)->more->member_locations, (Locations{{0x23, 0}, {0x23, 0}, {0x23, 1}, {0x23, 2}}));
  ASSERT_EQ(type(7)->kind, 85u);
  EXPECT_TRUE(type(7)->more->member_locations.empty());

  ASSERT_EQ(type(8)->kind, 90u);
  EXPECT_EQ(type(8)->more->member_types, (std::vector<uint32_t>{0}));
  EXPECT_EQ(type(8)->more->total_size, 0u);
  EXPECT_EQ(type(9)->kind, 83u);
}

// A pointer the compiler replaced by the object it points to keeps that object's location, range by
// range, in the store's form: a register, memory, the frame.
TEST_F(DwarfConvert, ImplicitPointersKeepTheirObjectsLocation) {
  auto make = [&](uint32_t target) {
    Node cu = unit();
    cu.kid(int_type(1));
    cu.kid(Node(0x0f, 2).type(1));
    Node fn(0x2e);
    fn.name("fn").range(0x2100, 0x2200).block(0x40, {0x51});
    fn.kid(Node(0x34, 3).name("obj").type(1).block(0x02, {0x55}));
    fn.kid(Node(0x34, 4).name("mem").type(1).block(0x02, addr_4000));
    fn.kid(Node(0x34, 5).name("frame").type(1).block(0x02, {0x91, 0x70}));
    for (auto [name, id] : {std::pair{"p", 3}, std::pair{"q", 4}, std::pair{"f", 5}}) {
      const uint32_t at = target ? built.offsets.at(id) : 0;
      fn.kid(Node(0x34).name(name).type(2).block(
          0x02, {0xf2, uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 4}));
    }
    cu.kid(fn);
    return cu;
  };
  built = build_unit(make(0));  // the objects' offsets, the same in the second build
  ASSERT_EQ(convert(make(1)), 0);
  struct Case {
    const char* name;
    uint8_t attribute;
    std::vector<uint8_t> expression;
  } cases[] = {
      {"p", 99, {0xff, 1, 0x55, 4}},
      {"q", 99, {0xff, 5, 0x03, 0, 0, 0x40, 0, 4}},
      {"f", 98, {0xff, 2, 0x91, 0x70, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = dbg::find_symbol_by_name(c.name, 0x2150);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attribute, c.attribute);
    EXPECT_EQ(s->more->more_bytes, c.expression);
  }
  EXPECT_EQ(dbg::find_symbol_by_name("f", 0x2150)->extra->data, (std::vector<uint8_t>{0x51}));
}
