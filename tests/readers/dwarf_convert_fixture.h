#pragma once
// The DWARF conversion suites' fixture: a tree of entries written as one unit, converted into a fresh store.
#include <map>
#include <set>

#include "shell/messages.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "readers/dwarf_convert.h"
#include "readers/dwarf_expr.h"
#include "reader_test_util.h"

namespace dwarf_convert_test {

using namespace zdb::readers;
using namespace zdb::readers::test;
namespace dbg = zdb::debuginfo;
namespace shell = zdb::shell;

// A tree of entries written as one DWARF 2 unit; every entry gets an abbreviation of its own.
struct Node {
  struct Attr {
    uint16_t at, form;
    Bytes value;
    int ref = -1;  // id of the entry referred to (ref4)
  };
  int id = -1;
  uint16_t tag = 0;
  std::vector<Attr> attrs;
  std::vector<Node> kids;
  bool children = false;

  Node(uint16_t t, int i = -1) : id(i), tag(t) {}
  Node& str(uint16_t at, const std::string& s) {
    attrs.push_back({at, DW_FORM_string, Bytes().str(s)});
    return *this;
  }
  Node& data4(uint16_t at, uint32_t v) {
    attrs.push_back({at, DW_FORM_data4, Bytes().u32(v)});
    return *this;
  }
  Node& data1(uint16_t at, uint8_t v) {
    attrs.push_back({at, DW_FORM_data1, Bytes().u8(v)});
    return *this;
  }
  Node& sdata(uint16_t at, int32_t v) {
    attrs.push_back({at, DW_FORM_sdata, Bytes().sleb(v)});
    return *this;
  }
  Node& addr(uint16_t at, uint32_t v) {
    attrs.push_back({at, DW_FORM_addr, Bytes().u32(v)});
    return *this;
  }
  Node& flag(uint16_t at, uint8_t v) {
    attrs.push_back({at, DW_FORM_flag, Bytes().u8(v)});
    return *this;
  }
  Node& block(uint16_t at, std::vector<uint8_t> b) {
    attrs.push_back({at, DW_FORM_block1, Bytes().u8(static_cast<uint32_t>(b.size())).raw(b)});
    return *this;
  }
  Node& ref(uint16_t at, int target) {
    attrs.push_back({at, DW_FORM_ref4, Bytes().u32(0), target});
    return *this;
  }
  Node& form(uint16_t at, uint16_t f, Bytes v) {
    attrs.push_back({at, f, v});
    return *this;
  }
  Node& kid(Node n) {
    kids.push_back(std::move(n));
    children = true;
    return *this;
  }
  Node& name(const std::string& s) { return str(0x03, s); }
  Node& type(int target) { return ref(0x49, target); }
  Node& range(uint32_t lo, uint32_t hi) { return addr(0x11, lo).addr(0x12, hi); }
};

struct Built {
  Bytes abbrev, info;
  std::map<int, uint32_t> offsets;
};

inline void emit(const Node& n, Built& b, uint32_t& code, std::vector<std::pair<size_t, int>>& patches) {
  uint32_t c = ++code;
  b.abbrev.uleb(c).uleb(n.tag).u8(n.children ? 1 : 0);
  for (auto& a : n.attrs) b.abbrev.uleb(a.at).uleb(a.form);
  b.abbrev.uleb(0).uleb(0);
  if (n.id >= 0) b.offsets[n.id] = static_cast<uint32_t>(b.info.size());
  b.info.uleb(c);
  for (auto& a : n.attrs) {
    if (a.ref >= 0) patches.emplace_back(b.info.size(), a.ref);
    b.info.raw(a.value.v);
  }
  if (!n.children) return;
  for (auto& k : n.kids) emit(k, b, code, patches);
  b.info.u8(0);
}

inline Built build_unit(const Node& cu) {
  Built b;
  b.info.u32(0).u16(2).u32(0).u8(4);
  uint32_t code = 0;
  std::vector<std::pair<size_t, int>> patches;
  emit(cu, b, code, patches);
  b.abbrev.uleb(0);
  uint32_t length = static_cast<uint32_t>(b.info.size() - 4);
  for (int i = 0; i < 4; ++i) b.info.v[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  for (auto [at, id] : patches) {
    uint32_t off = b.offsets.at(id);
    for (int i = 0; i < 4; ++i) b.info.v[at + i] = static_cast<uint8_t>(off >> (24 - 8 * i));
  }
  return b;
}

struct NullWindow : shell::OutputSink {
  void output_changed(const shell::ResponseList&) override {}
};

class DwarfConvert : public testing::Test {
 protected:
  NullWindow window;
  Built built;
  DwarfTables tables;
  ElfImage image;
  std::vector<uint8_t> loc;
  std::vector<uint8_t> ranges;  // ".debug_ranges"

  void SetUp() override {
    shell::reset_output_state();
    shell::command_output.install(window);
    dbg::reset_debug_context();
    dbg::reset_debug_stores();
    dbg::init_debug_stores();
    shell::output_state.output.clear();
    image.code_low_address = 0x1000;
    image.code_high_address = 0x8FFF;
  }
  void TearDown() override {
    dbg::reset_debug_stores();
    shell::reset_output_state();
  }
  uint8_t convert(const Node& cu) {
    built = build_unit(cu);
    ByteReader a(built.abbrev.v.data(), built.abbrev.v.size());
    EXPECT_EQ(read_abbreviation_tables(a, tables), 0);
    ByteReader i(built.info.v.data(), built.info.v.size());
    EXPECT_EQ(read_debug_information(i, i, tables, [](const std::string&) {}), 0);
    ConvertInput in{tables, image, loc};
    in.ranges_section = &ranges;
    uint8_t e = convert_debug_entries(in);
    dbg::rebuild_symbol_tree();  // as the load front end does after the debug entry
    dbg::rebuild_address_tree();
    return e;
  }
  // Unit b follows unit a in one section: b's header points at its abbreviations behind a's.
  void read_two_units(const Built& ua, Built& ub) {
    const auto abbrev_b = static_cast<uint32_t>(ua.abbrev.v.size());
    for (int i = 0; i < 4; ++i) ub.info.v[6 + i] = static_cast<uint8_t>(abbrev_b >> (24 - 8 * i));
    Bytes abbrev = ua.abbrev, info = ua.info;
    abbrev.raw(ub.abbrev.v);
    info.raw(ub.info.v);
    ByteReader ar(abbrev.v.data(), abbrev.v.size());
    ASSERT_EQ(read_abbreviation_tables(ar, tables), 0);
    ByteReader ir(info.v.data(), info.v.size());
    ASSERT_EQ(read_debug_information(ir, ir, tables, [](const std::string&) {}), 0);
  }
  const dbg::debug_type_record* type(int id) { return dbg::find_type_by_number(built.offsets.at(id) + 1000); }
  std::vector<const dbg::debug_symbol_record*> all(const std::string& name, std::vector<uint32_t> pcs) {
    std::vector<const dbg::debug_symbol_record*> out;
    for (uint32_t pc : pcs)
      if (auto* s = dbg::find_symbol_by_name(name, pc)) out.push_back(s);
    return out;
  }
};

inline Node unit() { return Node(0x11).name("u.c").range(0x2000, 0x3000); }
inline Node int_type(int id) { return Node(0x24, id).name("int").data1(0x0b, 4).data1(0x3e, 5); }
inline Node member(const std::string& n, int type, uint8_t offset) {
  return Node(0x0d).name(n).type(type).block(0x38, {0x23, offset});
}

inline const std::vector<uint8_t> addr_4000 = {0x03, 0x00, 0x00, 0x40, 0x00};

}  // namespace dwarf_convert_test
