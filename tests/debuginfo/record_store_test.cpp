#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "store_fixture.h"

namespace zdb::debuginfo::test {
namespace {

std::vector<uint32_t> object_addresses() {
  std::vector<uint32_t> out;
  for (object_record* r = get_object_list_head(); r; r = r->next) out.push_back(r->address);
  return out;
}

const uint8_t kData[4] = {1, 2, 3, 4};

TEST_F(StoreTest, ObjectListIsOrderedBySignedAddressWithTheHeadRuleForEquals) {
  ASSERT_TRUE(put_object_record(0x100, 1, kData));
  ASSERT_TRUE(put_object_record(0x80000000, 2, kData));  // sorts before every lower address
  ASSERT_TRUE(put_object_record(0x200, 1, kData));
  EXPECT_EQ(object_addresses(), (std::vector<uint32_t>{0x80000000, 0x100, 0x200}));

  // An equal of the head goes behind it; an equal elsewhere goes in front.
  put_object_record(0x80000000, 3, kData);
  put_object_record(0x200, 4, kData);
  std::vector<uint16_t> lengths;
  for (object_record* r = get_object_list_head(); r; r = r->next) lengths.push_back(r->length);
  EXPECT_EQ(lengths, (std::vector<uint16_t>{2, 3, 1, 4, 1}));
  EXPECT_EQ(get_object_byte_count(), 11u);

  EXPECT_FALSE(put_object_record(0x300, 257, kData));  // more than one record can hold
}

TEST_F(StoreTest, ObjectCursorEndsAndRewinds) {
  put_object_record(0x10, 2, kData);
  put_object_record(0x8, 4, kData);
  rewind_object_list();
  uint32_t address = 0;
  uint16_t length = 0;
  uint8_t data[256] = {};
  ASSERT_TRUE(next_object_record(address, length, data));
  EXPECT_EQ(address, 0x8u);
  EXPECT_EQ(data[3], 4);
  ASSERT_TRUE(next_object_record(address, length, data));
  EXPECT_FALSE(next_object_record(address, length, data));
  EXPECT_EQ(address, 0x10u);  // outputs untouched at the end
  EXPECT_EQ(length, 2);
  rewind_object_list();
  ASSERT_TRUE(next_object_record(address, length, data));
  EXPECT_EQ(address, 0x8u);
  free_object_records();
  EXPECT_EQ(get_object_byte_count(), 0u);
  EXPECT_EQ(get_object_list_head(), nullptr);
}

TEST_F(StoreTest, LineEqualToTheLastInsertedGoesJustBelowIt) {
  put_debug_line(0x100, 1, 10);
  put_debug_line(0x200, 1, 20);
  put_debug_line(0x200, 1, 21);  // cursor is the 0x200 record: goes below it
  put_debug_line(0x300, 1, 30);
  put_debug_line(0x200, 1, 22);  // from a higher cursor: above all equals
  put_debug_line(0x100, 1, 11);  // from a higher cursor: above its equal
  put_debug_line(0x200, 1, 23);  // from a lower cursor: below all equals
  std::vector<uint32_t> order;
  for (const debug_line_record& r : get_line_records()) order.push_back(r.line_number());
  EXPECT_EQ(order, (std::vector<uint32_t>{10, 11, 23, 21, 20, 22, 30}));
  EXPECT_EQ(get_line_record_count(), 7u);
}

// Rows of several rising runs taken in turns (code in flash and in RAM, unit after unit), equal
// addresses and strays, thousands of them (past where the store stops walking its list): the list is
// the one the cursor walk builds.
// Line rows (one by one and in batches) and address records land where the cursor walk puts them, on
// the shapes loads give: interleaved rising runs, several records at one address, strays. Halfway the
// store's line index is released, as after a reader's line pass: the next row out of order builds it
// again from the list.
TEST_F(StoreTest, InterleavedRisingRunsLandWhereTheCursorWalkPutsThem) {
  struct row {
    uint32_t address, id;
  };
  std::vector<row> walked;  // the cursor walk, literally
  std::vector<row> arrivals;
  size_t cursor = 0;
  auto walk_insert = [&](row r) {
    arrivals.push_back(r);
    if (walked.empty()) {
      walked.push_back(r);
      cursor = 0;
      return;
    }
    size_t at;
    if (r.address < walked[cursor].address) {
      size_t k = cursor;
      while (k > 0 && r.address < walked[k].address) --k;
      at = r.address < walked[k].address ? k : k + 1;  // past the head, or just above the stop
    } else {
      size_t k = cursor;
      while (k + 1 < walked.size() && r.address > walked[k].address) ++k;
      at = r.address > walked[k].address ? k + 1 : k;  // past the tail, or just below the stop
    }
    walked.insert(walked.begin() + static_cast<std::ptrdiff_t>(at), r);
    cursor = at;
  };
  uint32_t flash = 0x10000, ram = 0x40000000, id = 0, seed = 53;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int unit = 0; unit < 40; ++unit) {
    for (int k = 0; k < 150; ++k) {
      walk_insert({flash, ++id});
      if (rnd() % 8) flash += 4;  // now and then two rows at one address
      if (k % 50 == 7)
        for (int j = 0; j < 4; ++j) walk_insert({rnd() % 3, ++id});  // frame-relative locals at 0, registers
    }
    for (int k = 0; k < 20; ++k) {
      walk_insert({ram, ++id});
      ram += 4;
    }
    walk_insert({0x8000 + rnd() % 0x40000 * 4, ++id});  // anywhere below, between or above
    if (unit == 20)
      for (int j = 0; j < 1200; ++j) walk_insert({1, ++id});  // one address, past two chunks' worth
  }
  std::vector<uint32_t> expected;
  for (const row& r : walked) expected.push_back(r.id);

  std::vector<uint32_t> got;
  debug_context.store_core = 1;
  for (size_t i = 0; i < arrivals.size(); ++i) {
    if (i == arrivals.size() / 2) release_line_groups();
    ASSERT_TRUE(put_debug_line(arrivals[i].address, 1, arrivals[i].id));
  }
  for (const debug_line_record& r : get_line_records()) got.push_back(r.line_number());
  EXPECT_EQ(got, expected) << "lines one by one";

  got.clear();
  debug_context.store_core = 2;
  std::vector<line_row> rows;
  for (const row& r : arrivals) rows.push_back({r.address, 1, r.id});
  bool released = false;
  for (size_t i = 0, n = 1; i < rows.size(); i += n, n = n % 37 + 1) {
    if (!released && i >= rows.size() / 2) released = true, release_line_groups();
    ASSERT_TRUE(put_debug_lines(rows.data() + i, std::min(n, rows.size() - i)));
  }
  for (const debug_line_record& r : get_line_records()) got.push_back(r.line_number());
  EXPECT_EQ(got, expected) << "lines in batches";

  got.clear();
  debug_context.store_core = 1;
  for (const row& r : arrivals) {
    ASSERT_TRUE(put_debug_symbol(8, 0, symbol_location{}, 0, 0xFFFFFFFF, r.id, "v" + std::to_string(r.id)));
    ASSERT_TRUE(put_debug_address(r.address, get_last_symbol_record()));
  }
  for (const debug_address_record& r : get_address_records()) got.push_back(r.symbol->address);
  EXPECT_EQ(got, expected) << "address records";
  debug_context.store_core = 0;
}

TEST_F(StoreTest, LineLookupsNeedTheTreeAndAnExactStart) {
  put_debug_line(0x1000, 1, 5);
  put_debug_line(0x1008, 1, 6);
  put_debug_line(0x1004, 1, 6);
  put_debug_line(0x90000000, 2, 6);
  EXPECT_EQ(find_line_by_address(0x1000), nullptr);  // still a list
  rebuild_line_tree();
  ASSERT_NE(find_line_by_address(0x1008), nullptr);
  EXPECT_EQ(find_line_by_address(0x1002), nullptr);
  EXPECT_EQ(find_line_by_address(0x90000000)->file_number(), 2u);
  EXPECT_EQ(find_line_by_file_line(1, 6)->address, 0x1004u);  // lowest address of the line
  EXPECT_EQ(find_line_by_file_line(3, 6), nullptr);
}

// Type detail lists equal to ones stored before share their elements: every type still reads back
// exactly its own lists, whatever the others hold (equal, a prefix, the same numbers in another
// field, names whose references could read as numbers), and again after the store is emptied.
TEST_F(StoreTest, SharedTypeListsReadBackAsPut) {
  struct row {
    uint32_t number;
    uint32_t kind;
    std::vector<std::string> names;
    std::vector<uint32_t> values, types, bit_sizes;
  };
  const std::vector<row> rows = {
      {0x100, 'S', {"a", "b"}, {}, {1, 2}, {0, 0}},
      {0x101, 'S', {"a", "b"}, {}, {1, 2}, {0, 0}},  // all equal to the one before
      {0x102, 'S', {"a"}, {}, {1}, {0}},             // prefixes
      {0x103, 'U', {"b", "a"}, {}, {0, 0}, {1, 2}},  // the same numbers in other fields
      {0x104, 'N', {"a", "b"}, {1, 2}, {}, {}},
      {0x105, 'N', {"a", "", "b"}, {0, 0, 0}, {}, {}},  // an empty name
  };
  for (int round = 0; round < 2; ++round) {
    for (const row& r : rows) {
      type_detail d;
      d.names = r.names;
      d.values = r.values;
      d.member_types = r.types;
      d.member_bit_sizes = r.bit_sizes;
      d.member_bit_offsets = r.bit_sizes;
      ASSERT_TRUE(put_debug_type_more("t", r.number, r.kind, d));
    }
    for (const row& r : rows) {
      const debug_type_record* t = find_type_by_number(r.number);
      ASSERT_NE(t, nullptr);
      std::vector<std::string> names;
      for (const symbol_name& n : t->more->names) names.push_back(n.str());
      EXPECT_EQ(names, r.names) << r.number;
      EXPECT_EQ(std::vector<uint32_t>(t->more->values.begin(), t->more->values.end()),
                r.kind == 'N' ? r.values : std::vector<uint32_t>{})
          << r.number;
      if (r.kind == 'N') continue;
      EXPECT_EQ(std::vector<uint32_t>(t->more->member_types.begin(), t->more->member_types.end()), r.types) << r.number;
      EXPECT_EQ(std::vector<uint32_t>(t->more->member_bit_sizes.begin(), t->more->member_bit_sizes.end()), r.bit_sizes);
      EXPECT_EQ(std::vector<uint32_t>(t->more->member_bit_offsets.begin(), t->more->member_bit_offsets.end()),
                r.bit_sizes);
    }
    free_debug_records();
  }
}

// A row keeps its file and line in one word when they fit, aside when they do not: both answer alike,
// in batches and one by one, and after the store is emptied and filled again.
TEST_F(StoreTest, LineNumbersAnswerAlikeWhetherPackedOrKeptAside) {
  const std::vector<line_row> rows = {
      {0x10, 0, 0},
      {0x14, 4095, 524287},  // the largest that pack
      {0x18, 4096, 1},
      {0x1C, 1, 524288},  // one past each
      {0x20, 19999, 0xFFFFFFFF},
      {0x20, 7, 3},  // kept aside, then packed, at one address
      {0x24, 0xFFFFFFFF, 9},
  };
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(put_debug_lines(rows.data(), 4));
    for (size_t i = 4; i < rows.size(); ++i)
      ASSERT_TRUE(put_debug_line(rows[i].address, rows[i].file_number, rows[i].line_number));
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> got;
    for (const debug_line_record& r : get_line_records()) got.emplace_back(r.address, r.file_number(), r.line_number());
    // Equal addresses: the later row goes just below the earlier.
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> want = {
        {0x10, 0, 0}, {0x14, 4095, 524287},      {0x18, 4096, 1},      {0x1C, 1, 524288},
        {0x20, 7, 3}, {0x20, 19999, 0xFFFFFFFF}, {0x24, 0xFFFFFFFF, 9}};
    EXPECT_EQ(got, want) << "round " << round;
    rebuild_line_tree();
    for (const line_row& r : rows) {
      if (r.file_number > 0xFFFF) continue;  // the search takes 16-bit file numbers
      const debug_line_record* found = find_line_by_file_line(static_cast<uint16_t>(r.file_number), r.line_number);
      ASSERT_NE(found, nullptr) << r.file_number << ":" << r.line_number;
      EXPECT_EQ(found->address, r.address);
    }
    EXPECT_EQ(find_line_by_address(0x1C)->line_number(), 524288u);
    EXPECT_EQ(find_line_by_address(0x18)->file_number(), 4096u);
    EXPECT_EQ(find_line_by_address(0x20)->file_number(), 7u);
    free_debug_records();
  }
}
// Records at address 0 are kept apart from the others: the list, the cursor walk across both parts
// (also from a tree's root in either part) and the tree over all of them stay those of one list.
TEST_F(StoreTest, AddressRecordsAtZeroWalkAndSearchAsOneList) {
  std::map<const debug_symbol_record*, std::string> name_of;
  auto put = [&](uint32_t address, const std::string& name) {
    ASSERT_TRUE(put_debug_symbol(8, 0, symbol_location{}, 0, 0xFFFFFFFF, address, name));
    name_of[get_last_symbol_record()] = name;
    ASSERT_TRUE(put_debug_address(address, get_last_symbol_record()));
  };
  auto names = [&] {
    std::string out;
    for (const debug_address_record& r : get_address_records()) out += name_of[r.symbol] + " ";
    return out;
  };
  auto name = [&](const debug_address_record* r) { return r ? name_of[r->symbol] : std::string("-"); };
  for (const auto& [address, n] :
       std::vector<std::pair<uint32_t, std::string>>{{4, "d4"}, {0, "a"}, {0, "b"}, {0, "c"}, {8, "d8"}, {12, "d12"}})
    ASSERT_NO_FATAL_FAILURE(put(address, n));
  EXPECT_EQ(names(), "c b a d4 d8 d12 ");
  rebuild_address_tree();
  const debug_address_record* root = find_address_record(4);
  const auto [lower, higher] = address_tree_children(root);
  EXPECT_EQ(name(lower) + " " + name(higher), "b d12");
  const debug_address_record* zero = find_address_record(0);  // the first at 0 on the search path
  EXPECT_EQ(name(zero), "b");
  const auto [zl, zh] = address_tree_children(zero);
  EXPECT_EQ(name(zl) + " " + name(zh), "c a");
  EXPECT_EQ(find_address_record(2), nullptr);

  flatten_address_tree();  // the root (d4) is the cursor: a record at 0 goes behind the others at 0
  ASSERT_NO_FATAL_FAILURE(put(0, "e"));
  EXPECT_EQ(names(), "c b a e d4 d8 d12 ");
  rebuild_address_tree();
  flatten_address_tree();  // the root is now e, at 0
  ASSERT_NO_FATAL_FAILURE(put(0, "f"));
  ASSERT_NO_FATAL_FAILURE(put(6, "d6"));
  EXPECT_EQ(names(), "c b a f e d4 d6 d8 d12 ");
}

TEST_F(StoreTest, RebuiltTreesHaveMinimumHeightInListOrder) {
  struct Case {
    int n;
    uint32_t root, left, right;
  } cases[] = {{1, 1, 0, 0}, {2, 2, 1, 0}, {4, 4, 2, 0}, {7, 4, 2, 6}};
  for (const auto& c : cases) {
    reset_debug_stores();
    for (int i = 1; i <= c.n; ++i) put_debug_address(i, nullptr);
    rebuild_address_tree();
    const debug_address_record* root = find_address_record(c.root);
    ASSERT_NE(root, nullptr);
    const auto [lower, higher] = address_tree_children(root);
    EXPECT_EQ(lower ? lower->address : 0, c.left) << c.n;
    EXPECT_EQ(higher ? higher->address : 0, c.right) << c.n;
    for (int i = 1; i <= c.n; ++i) EXPECT_NE(find_address_record(i), nullptr) << c.n << " " << i;
    flatten_address_tree();
    int count = 0;
    uint32_t last = 0;
    for (const debug_address_record& r : get_address_records()) {
      EXPECT_GT(r.address, last);
      last = r.address;
      ++count;
    }
    EXPECT_EQ(count, c.n);
  }
  reset_debug_stores();
  flatten_line_tree();  // flattening nothing keeps the empty list as it is
  rebuild_line_tree();
  EXPECT_EQ(get_line_list_head(), nullptr);
}

bool put_symbol(const char* name, uint32_t low, uint32_t high, uint8_t attribute = 8) {
  return put_debug_symbol(attribute, 0, nullptr, low, high, 0, name, nullptr);
}

TEST_F(StoreTest, SameNameSymbolsChainNarrowestFirstAndTheListHoldsTheNarrowest) {
  put_symbol("i", 0x100, 0x1FF);     // 0xFF wide
  put_symbol("i", 0x0, 0xFFFFFFFF);  // full range: the widest, compared unsigned
  put_symbol("a", 0, 0);
  put_symbol("i", 0x140, 0x14F);     // narrowest: takes the list place
  put_symbol("z", 0, 0);
  std::vector<std::string> names;
  for (debug_symbol_record* m = get_symbol_list_head(); m; m = m->right()) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "i", "z"}));
  std::vector<uint32_t> spans;
  for (debug_symbol_record* r = get_symbol_list_head()->right(); r; r = r->chain)
    spans.push_back(r->scope_high - r->scope_low);
  EXPECT_EQ(spans, (std::vector<uint32_t>{0xF, 0xFF, 0xFFFFFFFF}));

  rebuild_symbol_tree();
  EXPECT_EQ(find_symbol_by_name("i", 0x145)->scope_low, 0x140u);
  EXPECT_EQ(find_symbol_by_name("i", 0x180)->scope_low, 0x100u);  // the global does not hide it
  EXPECT_EQ(find_symbol_by_name("  i\t", 0x10)->scope_low, 0x0u);
  EXPECT_EQ(find_symbol_by_name("j", 0x10), nullptr);
}

TEST_F(StoreTest, NameOutOfScopeFallsBackToAFunctionOnlyForElfAndImageCraft) {
  put_symbol("f", 0x100, 0x1FF, 4);
  rebuild_symbol_tree();
  for (uint8_t format : {1, 2, 3, 4}) {
    set_debug_format(format);
    debug_symbol_record* found = find_symbol_by_name("f", 0x500);
    EXPECT_EQ(found != nullptr, format >= 3) << int(format);
    EXPECT_EQ(get_symbol_out_of_scope(), 1) << int(format);
  }
  EXPECT_NE(find_symbol_by_name("f", 0x100), nullptr);
  EXPECT_EQ(get_symbol_out_of_scope(), 0);
}

TEST_F(StoreTest, LongSameNameChainsAnswerAsTheChainWalkDoes) {
  // Nested and overlapping scopes of one name, more than a short chain.
  for (uint32_t i = 0; i < 200; ++i) put_symbol("x", 0x1000 + i * 16, 0x1000 + i * 16 + (i % 7) * 40);
  put_symbol("x", 0, 0xFFFFFFFF);
  rebuild_symbol_tree();
  for (uint32_t address = 0xFF0; address < 0x2000; address += 3) {
    debug_symbol_record* expected = nullptr;
    for (debug_symbol_record* r = get_symbol_tree_root(); r; r = r->chain)
      if (unsigned_in_range(address, r->scope_low, r->scope_high)) {
        expected = r;
        break;
      }
    ASSERT_EQ(find_symbol_by_name("x", address), expected) << std::hex << address;
  }
}

// A frame-relative location: its expression, and the enclosing function's frame base as its extra.
static symbol_location frame_location(std::span<const uint8_t> expression, std::span<const uint8_t> base) {
  symbol_location l;
  l.has_more = true;
  l.pointer_size = 4;
  l.expression = expression;
  l.has_extra = true;
  l.extra_data = base;
  return l;
}

// Symbols refer to shared places (scope, address, frame base): a scope a reader completes later changes that
// symbol alone, and its same-name chain places later entries by the new width.
TEST_F(StoreTest, ASymbolsScopeChangedAfterItIsStoredLeavesTheSymbolsThatSharedItsPlace) {
  const uint8_t fbreg[] = {0x91, 0x08}, base1[] = {0x71, 0x00}, base2[] = {0x71, 0x08};
  auto frame = [&](std::span<const uint8_t> base) { return frame_location(fbreg, base); };
  const std::vector<symbol_piece> pieces = {{98, 0x100, 0x10F, 0, frame(base1)}, {98, 0x110, 0x17F, 0, frame(base2)}};
  for (const char* name : {"a", "b", "i"}) ASSERT_TRUE(put_debug_symbols(1010, name, pieces));
  ASSERT_TRUE(put_symbol("i", 0x100, 0x1FF));
  ASSERT_TRUE(put_symbol("z", 0, 0));  // a place of zeros
  debug_symbol_record* z = get_last_symbol_record();
  std::vector<debug_symbol_record*> records;  // a, a, b, b, i, i, i, z: chains narrowest first
  for (debug_symbol_record* m = get_symbol_list_head(); m; m = m->right())
    for (debug_symbol_record* r = m; r; r = r->chain) records.push_back(r);
  ASSERT_EQ(records.size(), 8u);
  ASSERT_EQ(records[7], z);

  struct change {
    size_t record;
    bool high;
    uint32_t value;
  };
  // The narrower "i" widened past the global one, then the first "a" piece and the place of zeros.
  for (const change& c : std::vector<change>{{4, true, 0x2FF}, {0, false, 0x104}, {0, true, 0x104}}) {
    if (c.high)
      records[c.record]->scope_high = c.value;
    else
      records[c.record]->scope_low = c.value;
  }
  z->scope_high = 0x20;

  struct expected {
    size_t record;
    uint32_t low, high;
    uint8_t base;  // second byte of its frame base, or 0xFF for none
  };
  for (const expected& e : std::vector<expected>{{0, 0x104, 0x104, 0x00},
                                                 {1, 0x110, 0x17F, 0x08},
                                                 {2, 0x100, 0x10F, 0x00},
                                                 {3, 0x110, 0x17F, 0x08},
                                                 {4, 0x100, 0x2FF, 0x00},
                                                 {5, 0x110, 0x17F, 0x08},
                                                 {6, 0x100, 0x1FF, 0xFF}}) {
    const debug_symbol_record* r = records[e.record];
    EXPECT_EQ(r->scope_low, e.low) << e.record;
    EXPECT_EQ(r->scope_high, e.high) << e.record;
    EXPECT_EQ(r->address, 0u) << e.record;
    EXPECT_EQ(r->extra ? r->extra->data[1] : 0xFF, e.base) << e.record;
    std::vector<uint8_t> expression;
    if (r->more) expression.assign(r->more->more_bytes.begin(), r->more->more_bytes.end());
    EXPECT_EQ(expression, (e.base == 0xFF ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x91, 0x08})) << e.record;
  }
  EXPECT_EQ(z->scope_low, 0u);
  EXPECT_EQ(z->scope_high, 0x20u);

  // A chain keeps its order; a new entry goes by the widths as they are now: in front of the
  // widened one, which stays in front of the rest.
  ASSERT_TRUE(put_symbol("i", 0x180, 0x27F));
  debug_symbol_record* late = get_last_symbol_record();
  rebuild_symbol_tree();
  EXPECT_EQ(find_symbol_by_name("a", 0x104), records[0]);
  EXPECT_EQ(find_symbol_by_name("a", 0x108), nullptr);
  EXPECT_EQ(find_symbol_by_name("b", 0x108), records[2]);
  EXPECT_EQ(find_symbol_by_name("i", 0x120), records[4]);
  EXPECT_EQ(find_symbol_by_name("i", 0x200), late);
  EXPECT_EQ(find_symbol_by_name("i", 0x2F0), records[4]);
  EXPECT_EQ(find_symbol_by_name("z", 0x20), z);
  EXPECT_EQ(find_symbol_by_name("z", 0x21), nullptr);
}

TEST_F(StoreTest, SourceFilesAreCountedPerCoreUpToTheirLimit) {
  make_dual_core();
  ASSERT_TRUE(put_debug_file("src/main.c"));
  EXPECT_EQ(get_source_file_name(1), "src\\main.c");
  for (uint32_t i = 2; i <= max_source_files; ++i) ASSERT_TRUE(put_debug_file("f"));
  EXPECT_FALSE(put_debug_file("one too many"));
  EXPECT_EQ(get_source_file_count(), max_source_files);
  set_current_core(2);
  EXPECT_EQ(get_source_file_count(), 0u);
  EXPECT_TRUE(put_debug_file("core2.c"));
  EXPECT_EQ(get_debug_format(), 1);
  EXPECT_EQ(get_line_list_head(), nullptr);
}

TEST_F(StoreTest, TypesKeepWhatTheirKindUsesAndTheFirstOfANumberIsFound) {
  const uint8_t bytes[3] = {9, 8, 7};
  type_detail pointer;
  pointer.referenced_type = 0x120;
  pointer.byte_size = 4;
  pointer.names = {"ignored"};
  ASSERT_TRUE(put_debug_type_more("p", 0x101, 'O', pointer));
  type_detail name;
  name.referenced_type = 0x101;
  name.byte_size = 4;
  ASSERT_TRUE(put_debug_type_more("t", 0x102, 'T', name));
  ASSERT_TRUE(put_debug_type("again", 0x101, 'S', 3, bytes));
  EXPECT_EQ(get_type_record_count(), 3u);

  debug_type_record* p = find_type_by_number(0x101);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "p");
  EXPECT_EQ(p->more->referenced_type, 0x120u);
  EXPECT_EQ(p->more->byte_size, 4u);
  EXPECT_TRUE(p->more->names.empty());
  EXPECT_EQ(find_type_by_number(0x102)->more->byte_size, 0u);
  EXPECT_EQ(p->next->next->more->more_bytes, (std::vector<uint8_t>{9, 8, 7}));

  std::vector<uint8_t> big(max_more_bytes + 1);
  EXPECT_FALSE(put_debug_type("big", 0x200, 'S', static_cast<uint16_t>(big.size()), big.data()));
  EXPECT_EQ(get_type_record_count(), 3u);
}

// Types and symbols share one copy of each text. Names that only types carry are no symbols, and
// types put before the first symbol keep their names when symbols of the same names arrive.
TEST_F(StoreTest, TypeAndMemberNamesSurviveTheFirstSymbolAndAreNoSymbols) {
  for (int round = 0; round < 2; ++round) {
    type_detail s;
    s.byte_size = 8;
    s.names = {"x", "a_member_name_longer_than_sso", ""};
    s.member_types = {0x101, 0x101, 0x101};
    s.member_locations = {{0x23, 0}, {0x23, 4}, {0x23, 8}};
    ASSERT_TRUE(put_debug_type_more("device_registers_t", 0x103, 'S', s));
    type_detail e;
    e.values = {0, 1};
    e.names = {"IDLE", "x"};
    ASSERT_TRUE(put_debug_type_more("", 0x104, 'N', e));
    ASSERT_TRUE(put_symbol("x", 0, 0xFFFFFFFF));
    ASSERT_TRUE(put_symbol("device_registers_t", 0, 0xFFFFFFFF));

    const debug_type_record* t = find_type_by_number(0x103);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "device_registers_t");
    EXPECT_EQ(t->more->names, s.names);
    EXPECT_EQ(find_type_by_number(0x104)->name, "");
    EXPECT_EQ(find_type_by_number(0x104)->more->names, e.names);
    std::vector<std::string> symbols;
    for (debug_symbol_record* m = get_symbol_list_head(); m; m = m->right()) symbols.push_back(m->name);
    EXPECT_EQ(symbols, (std::vector<std::string>{"device_registers_t", "x"}));
    free_debug_records();
  }
}

// Type detail lists are copied into the store's chunks (released with them), across chunk ends;
// a list too long for that stays on the heap. Either way the copy reads as the reader's.
TEST_F(StoreTest, TypeDetailListsAreTheStoresCopiesAcrossChunksAndLongOnesStayOnTheHeap) {
  for (int round = 0; round < 2; ++round) {
    type_detail s;
    s.byte_size = 64;
    for (uint32_t i = 0; i < 200; ++i) {
      s.names.push_back(i % 2 ? "m" + std::to_string(i) : "a_member_name_longer_than_sso_" + std::to_string(i));
      s.member_types.push_back(0x100 + i);
      s.member_locations.push_back({0x23, i});
      s.member_bit_sizes.push_back(i % 3);
      s.member_bit_offsets.push_back(i % 5);
    }
    const uint32_t types = 400;  // about 1 MiB of lists: several chunks
    for (uint32_t n = 0; n < types; ++n) ASSERT_TRUE(put_debug_type_more("s", 0x1000 + n, 'S', s));
    type_detail e;
    for (uint32_t i = 0; i < 20000; ++i) e.values.push_back(i * 7);  // 80 KB
    e.names = {"A", "B"};
    ASSERT_TRUE(put_debug_type_more("e", 0x900, 'N', e));

    for (uint32_t n = 0; n < types; n += 37) {
      const debug_more_record& d = *find_type_by_number(0x1000 + n)->more;
      EXPECT_EQ(d.names, s.names);
      EXPECT_EQ(d.member_types, s.member_types);
      EXPECT_EQ(d.member_locations, s.member_locations);
      EXPECT_EQ(d.member_bit_sizes, s.member_bit_sizes);
      EXPECT_EQ(d.member_bit_offsets, s.member_bit_offsets);
      EXPECT_TRUE(in_record_range(d.member_types.data()));
      EXPECT_TRUE(in_record_range(d.member_locations[199].data()));
    }
    const debug_more_record& d = *find_type_by_number(0x900)->more;
    EXPECT_EQ(d.values, e.values);
    EXPECT_FALSE(in_record_range(d.values.data()));
    EXPECT_TRUE(in_record_range(d.names.data()));
    if (round == 0) free_debug_records(); else reset_debug_stores();
    EXPECT_EQ(find_type_by_number(0x900), nullptr);
  }
}

// Long name lists recur from unit to unit (a header's enumerations): each stored list reads as the one
// put, whether an equal list came just before it or one differing in a single name, its length or an
// empty name, and after the store was emptied between them.
TEST_F(StoreTest, LongNameListsReadAsPutWhenTheyRecurOrDifferByOneName) {
  std::vector<std::string> base;
  for (int i = 0; i < 300; ++i) base.push_back("IRQ_SOURCE_" + std::to_string(i));
  auto changed = [&](auto&& edit) {
    std::vector<std::string> v = base;
    edit(v);
    return v;
  };
  const std::vector<std::vector<std::string>> lists = {
      base,
      base,
      changed([](auto& v) { v[150] = "IRQ_SOURCE_X"; }),
      changed([](auto& v) { v[299] = ""; }),
      changed([](auto& v) { v.push_back("IRQ_SOURCE_300"); }),
      changed([](auto& v) { v.pop_back(); }),
      changed([](auto& v) { v[0] = "IRQ_SOURCE_0_with_a_name_longer_than_sso"; }),
      base,
  };
  for (int round = 0; round < 2; ++round) {
    for (size_t n = 0; n < lists.size(); ++n) {
      type_detail e;
      e.names = lists[n];
      for (size_t i = 0; i < e.names.size(); ++i) e.values.push_back(static_cast<uint32_t>(i));
      ASSERT_TRUE(put_debug_type_more("irq_source", 0x2000 + static_cast<uint32_t>(n), 'N', e));
    }
    for (size_t n = 0; n < lists.size(); ++n) {
      const debug_more_record& d = *find_type_by_number(0x2000 + static_cast<uint32_t>(n))->more;
      ASSERT_EQ(d.names.size(), lists[n].size()) << n;
      for (size_t i = 0; i < lists[n].size(); ++i) EXPECT_EQ(d.names[i], lists[n][i]) << n << " " << i;
    }
    free_debug_records();
  }
}

TEST_F(StoreTest, FreeingAStoreLeavesTheOtherAndGivesBackItsModules) {
  make_dual_core();
  put_debug_line(0x10, 1, 1);
  put_symbol("s", 0, 0);
  set_current_core(2);
  put_debug_line(0x20, 1, 1);
  rebuild_line_tree();
  // Core 2's modules 1-2, then core 1's 3-7.
  source_modules.source_module_count = 7;
  for (uint32_t n = 0; n < 7; ++n) source_modules.source_module_table[n] = "m" + std::to_string(n + 1);
  store_of(2).index.appended_source_modules = 2;
  store_of(1).index.first_source_module = 2;
  store_of(1).index.appended_source_modules = 5;
  set_current_core(1);
  free_debug_records();
  EXPECT_EQ(get_line_record_count(), 0u);
  EXPECT_EQ(get_symbol_list_head(), nullptr);
  EXPECT_EQ(source_modules.source_module_count, 2u);
  free_debug_records();  // nothing more to give back
  EXPECT_EQ(source_modules.source_module_count, 2u);
  set_current_core(2);
  EXPECT_NE(find_line_by_address(0x20), nullptr);
  EXPECT_EQ(source_module_name(2), "m2");
  // A store whose modules other modules follow only empties its own: the later numbers keep their names.
  source_modules.source_module_count = 4;
  source_modules.source_module_table[2] = "m3";
  source_modules.source_module_table[3] = "m4";
  free_debug_records();  // core 2's modules 1-2
  EXPECT_EQ(source_modules.source_module_count, 4u);
  EXPECT_EQ(source_module_name(1), "");
  EXPECT_EQ(source_module_name(2), "");
  EXPECT_EQ(source_module_name(3), "m3");
}

}  // namespace
}  // namespace zdb::debuginfo::test

namespace zdb::debuginfo::test {
namespace {

TEST_F(StoreTest, TypeChainsResolveToABuiltInNumberAndALoopFailsAsMissing) {
  set_debug_format(3);
  type_detail to_pointer;
  to_pointer.referenced_type = 0x101;
  put_debug_type_more("name_t", 0x100, 'T', to_pointer);  // a name for the pointer type
  type_detail to_int;
  to_int.referenced_type = 7;
  put_debug_type_more("ptr", 0x101, 'O', to_int);
  type_resolution r;
  ASSERT_TRUE(resolve_type_number(0x100, r));
  EXPECT_EQ(r.number, static_cast<uint32_t>('O'));
  EXPECT_EQ(r.last->name, "ptr");
  EXPECT_TRUE(resolve_type_number(7, r));
  EXPECT_EQ(r.last, nullptr);

  type_detail loop;
  loop.referenced_type = 0x200;
  put_debug_type_more("self", 0x200, 'T', loop);
  EXPECT_FALSE(resolve_type_number(0x200, r));
  EXPECT_FALSE(resolve_type_number(0x300, r));
}

// Everything the store's lists say, in list order: symbols with their chains and details, address
// records with the symbol each names, line rows.
std::vector<std::string> store_lists() {
  std::vector<std::string> out;
  auto bytes = [](auto&& list) {
    std::string s;
    for (uint8_t b : list) s += std::to_string(b) + ".";
    return s;
  };
  auto symbol = [&](const debug_symbol_record* r) {
    std::string s = std::string(r->name) + " " + std::to_string(r->attribute) + " " + std::to_string(r->type_number) +
                    " " + std::to_string(r->scope_low) + "-" + std::to_string(r->scope_high) + " @" +
                    std::to_string(r->address);
    if (r->more) s += " more " + std::to_string(r->more->pointer_size) + ":" + bytes(r->more->more_bytes);
    if (r->extra) s += " extra " + std::to_string(r->extra->type) + ":" + bytes(r->extra->data);
    return s;
  };
  for (debug_symbol_record* m = get_symbol_list_head(); m; m = m->right())
    for (debug_symbol_record* r = m; r; r = r->chain) out.push_back(symbol(r));
  for (const debug_address_record& a : get_address_records())
    out.push_back("address " + std::to_string(a.address) + " " + symbol(a.symbol));
  for (const debug_line_record& l : get_line_records())
    out.push_back("line " + std::to_string(l.address) + " " + std::to_string(l.file_number()) + ":" +
                  std::to_string(l.line_number()));
  return out;
}

// A variable's pieces and a program's rows put at once leave the store as putting them one by one
// does: same-name chains across variables, pieces sharing an expression, extras given by content
// and by the store's copy, records at 0 between groups made above and below them, rows out of order.
TEST_F(StoreTest, PiecesAndRowsPutAtOnceLeaveTheStoreAsPuttingThemOneByOne) {
  const uint8_t fbreg[] = {0x91, 0x08}, fbreg2[] = {0x91, 0x10}, base1[] = {0x71, 0x00}, base2[] = {0x71, 0x08};
  const uint8_t long_base[] = {0x71, 0x00, 0x71, 0x00, 0x22, 0x22, 0x22, 0x22};
  struct variable {
    std::string name;
    uint32_t type;
    std::vector<symbol_piece> pieces;
  };
  const std::vector<variable> variables = {
      {"i",
       1010,
       {{98, 0x100, 0x10F, 0, frame_location(fbreg, base1)},
        {98, 0x110, 0x17F, 0, frame_location(fbreg, base2)},
        {98, 0x180, 0x183, 0, frame_location(fbreg, long_base)}}},
      {"g", 1020, {{8, 0, 0xFFFFFFFF, 0x4000, {}}}},
      {"i", 1010, {{98, 0x200, 0x2FF, 0, frame_location(fbreg2, base1)}, {2, 0x200, 0x20F, 31, {}}}},
      {"f", 0, {{8, 0x100, 0x1FF, 0x2000, {}}, {98, 0x100, 0x17F, 0, frame_location(fbreg, base2)}}},
      {"i",
       1030,
       {{98, 0x100, 0x10F, 0, frame_location(fbreg2, base1)}, {98, 0x110, 0x1FF, 0, frame_location(fbreg2, base2)}}},
      {"a_long_name", 0, {{98, 0x300, 0x3FF, 0, frame_location(fbreg, base1)}, {8, 0, 0xFFFFFFFF, 0x3000, {}}}},
  };
  const std::vector<line_row> rows = {{0x100, 1, 10}, {0x104, 1, 11}, {0x104, 1, 12}, {0x0F0, 1, 9},
                                      {0x108, 2, 3},  {0x104, 1, 13}, {0x200, 2, 4}};

  debug_context.store_core = 1;
  for (const variable& v : variables)
    for (const symbol_piece& p : v.pieces) {
      ASSERT_TRUE(put_debug_symbol(p.attribute, v.type, p.location, p.scope_low, p.scope_high, p.address, v.name));
      ASSERT_TRUE(put_debug_address(p.address, get_last_symbol_record()));
    }
  for (const line_row& r : rows) ASSERT_TRUE(put_debug_line(r.address, r.file_number, r.line_number));
  const std::vector<std::string> one_by_one = store_lists();

  debug_context.store_core = 2;
  for (size_t k = 0; k < variables.size(); ++k) {
    std::vector<symbol_piece> pieces = variables[k].pieces;
    // Every other variable hands over the store's copy of its frame bases.
    if (k % 2)
      for (symbol_piece& p : pieces)
        if (p.location.has_extra) p.extra = share_debug_extra(0, p.location.extra_data);
    ASSERT_TRUE(put_debug_symbols(variables[k].type, variables[k].name, pieces));
  }
  ASSERT_TRUE(put_debug_lines(rows.data(), 3));
  ASSERT_TRUE(put_debug_lines(rows.data() + 3, rows.size() - 3));
  EXPECT_EQ(store_lists(), one_by_one);
  EXPECT_EQ(one_by_one.size(), 12u + 12u + rows.size());
  debug_context.store_core = 0;
}

// Records spread over several chunks, two arenas taking chunks in turn, and chunks given back and
// taken again: every reference leads back to its own record, and nil stays nil.
// A detail block's lists are one pointer each: a copy owns its own elements, in the store's chunks
// when made for the store and on the heap otherwise; a move hands the block over and leaves none.
TEST(StoreList, CopiesOwnTheirElementsWhereTheyAreMadeAndMovesHandThemOver) {
  store_list<uint32_t> heap(std::vector<uint32_t>{1, 2, 3});
  EXPECT_FALSE(in_record_range(heap.data()));
  EXPECT_EQ(heap, (std::vector<uint32_t>{1, 2, 3}));
  store_list<store_list<uint32_t>> nested(std::vector<std::vector<uint32_t>>{{}, {7}, {8, 9}});
  ASSERT_EQ(nested.size(), 3u);
  EXPECT_TRUE(nested[0].empty());
  EXPECT_EQ(nested[2], (std::vector<uint32_t>{8, 9}));
  debug_more_record built;  // as a reader builds a block: on the heap
  built.member_types = heap;
  built.member_locations = nested;
  built.more_bytes = {0x91, 0x08};
  EXPECT_FALSE(in_record_range(built.member_types.data()));
  list_bytes bytes;
  debug_more_record stored;
  {
    const list_target_scope into(bytes);
    stored = built;  // the store's copy
  }
  EXPECT_TRUE(in_record_range(stored.member_types.data()));
  EXPECT_TRUE(in_record_range(stored.member_locations[2].data()));
  EXPECT_EQ(stored.more_bytes, (std::vector<uint8_t>{0x91, 0x08}));
  EXPECT_EQ(stored.member_locations, nested);
  const uint32_t* elements = built.member_types.data();
  debug_more_record taken = std::move(built);
  EXPECT_TRUE(built.member_types.empty());
  EXPECT_EQ(built.member_types.size(), 0u);
  EXPECT_EQ(taken.member_types.data(), elements);
  EXPECT_EQ(taken.member_types, heap);
  stored.member_types = store_list<uint32_t>();
  EXPECT_TRUE(stored.member_types.empty());
  taken = stored;  // a deep copy: each keeps its own
  EXPECT_TRUE(taken.member_types.empty());
  EXPECT_EQ(taken.member_locations, nested);
  EXPECT_NE(taken.member_locations[2].data(), stored.member_locations[2].data());
  EXPECT_FALSE(in_record_range(taken.member_locations[2].data()));
}

TEST(CompactArena, ReferencesLeadBackToTheirRecordsAcrossChunksAndReuse) {
  struct rec {
    uint32_t id = 0;
    record_ref<rec> next;
  };
  EXPECT_EQ(record_ref<rec>(nullptr).value(), 0u);
  EXPECT_EQ(static_cast<rec*>(record_ref<rec>()), nullptr);
  for (int round = 0; round < 2; ++round) {
    compact_arena<rec> a, b;
    const uint32_t n = 6 * record_chunk_size / sizeof(rec);  // four chunks each
    rec* prev = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      rec& r = (i % 2 ? a : b).emplace_back();
      r.id = i;
      r.next = prev;
      prev = &r;
    }
    EXPECT_EQ(a.size() + b.size(), n);
    uint32_t expect = n;
    for (rec* r = prev; r; r = r->next) ASSERT_EQ(r->id, --expect);
    EXPECT_EQ(expect, 0u);
    a.for_each([](rec& r) { EXPECT_EQ(static_cast<rec*>(record_ref<rec>(&r)), &r); });
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.back().id, n - 2);
  }
}

}  // namespace
}  // namespace zdb::debuginfo::test
