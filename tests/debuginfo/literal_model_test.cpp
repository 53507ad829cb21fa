// Holds the store's indexes against a plain implementation of the list walks and trees that
// define which record is found among equal keys: same records, same order, every time.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_map>

#include "store_fixture.h"

namespace zdb::debuginfo::test {
namespace {

// ---- The literal model: cursor walks over linked lists, array-based rebuild, stack walks ----

struct MLine {
  uint32_t file, line, address;
  MLine *lower = nullptr, *higher = nullptr;
  int id;
};
struct MAddr {
  uint32_t address;
  MAddr *lower = nullptr, *higher = nullptr;
  int id;
};
struct MSym {
  uint8_t attribute;
  uint32_t low, high;
  std::string name;
  MSym *left = nullptr, *chain = nullptr, *right = nullptr;
  int id;
};
struct MObj {
  uint32_t address;
  MObj* next = nullptr;
  int id;
};

// Lists ordered by address with a cursor (lines and address records share the rule).
template <class R>
struct AddressList {
  R *head = nullptr, *tail = nullptr, *root = nullptr, *cursor = nullptr;

  void insert(R* r) {
    if (root) flatten();
    if (!head) {
      head = tail = cursor = r;
      return;
    }
    if (r->address < cursor->address) {
      R* w = cursor;
      while (w && r->address < w->address) w = w->lower;
      if (!w) {
        r->higher = head;
        head->lower = r;
        head = r;
      } else {
        r->lower = w;
        r->higher = w->higher;
        if (w->higher) w->higher->lower = r; else tail = r;
        w->higher = r;
      }
    } else {
      R* w = cursor;
      while (w && r->address > w->address) w = w->higher;
      if (!w) {
        r->lower = tail;
        tail->higher = r;
        tail = r;
      } else {
        r->higher = w;
        r->lower = w->lower;
        if (w->lower) w->lower->higher = r; else head = r;
        w->lower = r;
      }
    }
    cursor = r;
  }
  void flatten() { flatten_tree(root, head, tail, cursor, &R::lower, &R::higher); }
  void rebuild() { rebuild_tree(root, head, &R::lower, &R::higher); }
  R* find(uint32_t address) const {
    R* n = root;
    while (n) {
      if (n->address == address) return n;
      n = address < n->address ? n->lower : n->higher;
    }
    return nullptr;
  }
  // Lines: of the records at one address the lowest in list order (the last one stored there).
  R* find_lowest(uint32_t address) const {
    R* found = nullptr;
    for (R* n = root; n; n = address > n->address ? n->higher : n->lower)
      if (n->address == address) found = n;
    return found;
  }

  template <class T>
  static void flatten_tree(T*& root, T*& head, T*& tail, T*& cursor, T* T::*lo, T* T::*hi) {
    if (!root) return;
    head = tail = nullptr;
    cursor = root;
    T* stack[256];
    uint16_t sp = 0;
    T* n = root;
    for (;;) {
      while (n) {
        stack[sp++] = n;
        n = n->*lo;
      }
      if (sp == 0) break;
      n = stack[--sp];
      T* right = n->*hi;
      if (!head) {
        head = tail = n;
        n->*lo = n->*hi = nullptr;
      } else {
        tail->*hi = n;
        n->*lo = tail;
        n->*hi = nullptr;
        tail = n;
      }
      n = right;
    }
    root = nullptr;
  }

  template <class T>
  static void rebuild_tree(T*& root, T*& head, T* T::*lo, T* T::*hi) {
    if (!head) return;
    T* S[257];
    uint8_t H[257];
    int k = 0;
    bool leaf = true;
    while (head) {
      if (leaf) {
        ++k;
        S[k] = head;
        H[k] = 0;
        head = head->*hi;
        S[k]->*lo = S[k]->*hi = nullptr;
        leaf = false;
        while (k > 1 && H[k] == static_cast<uint8_t>(H[k - 1] - 1)) {
          --k;
          S[k]->*hi = S[k + 1];
        }
      } else {
        head->*lo = S[k];
        S[k] = head;
        H[k] = static_cast<uint8_t>(H[k] + 1);
        head = head->*hi;
        S[k]->*hi = nullptr;
        leaf = true;
      }
    }
    while (k > 1) {
      --k;
      S[k]->*hi = S[k + 1];
    }
    root = S[1];
  }
};

struct LineList : AddressList<MLine> {
  MLine* find_file_line(uint16_t file, uint32_t line) const {
    MLine* stack[256];
    uint16_t sp = 0;
    MLine* n = root;
    bool came_back = false;
    while (n) {
      if (!came_back)
        while (n->lower) {
          stack[sp++] = n;
          n = n->lower;
        }
      MLine* right = n->higher;
      if (n->file == file && n->line == line) return n;
      came_back = false;
      n = right;
      if (!n && sp > 0) {
        n = stack[--sp];
        came_back = true;
      }
    }
    return nullptr;
  }
};

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

struct SymbolList {
  MSym *head = nullptr, *tail = nullptr, *root = nullptr, *cursor = nullptr;

  static uint32_t span(const MSym* s) { return s->high - s->low; }

  void chain_insert(MSym* m, MSym* r) {
    MSym* prev = nullptr;
    MSym* e = m;
    while (e && span(e) <= span(r)) {
      prev = e;
      e = e->chain;
    }
    if (prev) {
      r->chain = prev->chain;
      prev->chain = r;
      return;
    }
    r->chain = m;
    r->left = m->left;
    r->right = m->right;
    if (m->left) m->left->right = r; else head = r;
    if (m->right) m->right->left = r; else tail = r;
    cursor = r;
  }
  void insert(MSym* r) {
    if (root) flatten();
    if (!head) {
      head = tail = cursor = r;
      return;
    }
    if (r->name < cursor->name) {
      MSym* w = cursor;
      while (w && r->name < w->name) w = w->left;
      if (!w) {
        r->right = head;
        head->left = r;
        head = r;
      } else if (w->name == r->name) {
        return chain_insert(w, r);
      } else {
        r->left = w;
        r->right = w->right;
        if (w->right) w->right->left = r; else tail = r;
        w->right = r;
      }
    } else {
      MSym* w = cursor;
      while (w && r->name > w->name) w = w->right;
      if (!w) {
        r->left = tail;
        tail->right = r;
        tail = r;
      } else if (w->name == r->name) {
        return chain_insert(w, r);
      } else {
        r->right = w;
        r->left = w->left;
        if (w->left) w->left->right = r; else head = r;
        w->left = r;
      }
    }
    cursor = r;
  }
  void flatten() { AddressList<MSym>::flatten_tree(root, head, tail, cursor, &MSym::left, &MSym::right); }
  void rebuild() { AddressList<MSym>::rebuild_tree(root, head, &MSym::left, &MSym::right); }
  MSym* find(const std::string& name, uint32_t address, uint8_t format, bool& out_of_scope) const {
    out_of_scope = false;
    const std::string key = trim(name);
    MSym* n = root;
    while (n && key != trim(n->name)) n = key < n->name ? n->left : n->right;
    if (!n) return nullptr;
    MSym* last = n;
    for (MSym* e = n; e; e = e->chain) {
      if (e->low <= address && address <= e->high) return e;
      last = e;
    }
    out_of_scope = true;
    return (format == 3 || format == 4) && last->attribute == 4 ? last : nullptr;
  }
};

struct ObjectList {
  MObj *head = nullptr, *tail = nullptr;
  static int32_t key(const MObj* o) { return static_cast<int32_t>(o->address); }
  void insert(MObj* r) {
    const int32_t k = key(r);
    if (!head) {
      head = tail = r;
    } else if (key(head) > k) {
      r->next = head;
      head = r;
    } else if (key(tail) < k) {
      tail->next = r;
      tail = r;
    } else {
      MObj* w = head;
      while (w->next && key(w->next) < k) w = w->next;
      r->next = w->next;
      w->next = r;
      if (tail == w) tail = r;
    }
  }
};

// ---- The comparison ----

class LiteralModelTest : public StoreTest {
 protected:
  std::deque<MLine> mlines;
  std::deque<MAddr> maddrs;
  std::deque<MSym> msyms;
  std::deque<MObj> mobjs;
  LineList line_list;
  AddressList<MAddr> address_list;
  SymbolList symbol_list;
  ObjectList object_list;
  std::unordered_map<const void*, int> id_of;  // store record -> id of its model twin
  std::vector<debug_symbol_record*> symbol_by_id;

  int id(const void* record) const {
    if (!record) return -1;
    auto it = id_of.find(record);
    return it == id_of.end() ? -2 : it->second;
  }
  static int id(const MAddr* r) { return r ? r->id : -1; }
  // Line rows and address records move as others are placed: a row is known by its content (rows of
  // equal content answer alike), an address record by the tag its symbol reference carries.
  static int64_t id(const MLine* r) { return r ? content(r->address, r->file, r->line) : -1; }
  static int64_t id(const debug_line_record* r) {
    return r ? content(r->address, r->file_number(), r->line_number()) : -1;
  }
  static int64_t content(uint32_t address, uint32_t file, uint32_t line) {
    return int64_t{address} << 12 | int64_t{file} << 8 | line;
  }
  static debug_symbol_record* tag(int id) {
    return static_cast<debug_symbol_record*>(record_at(static_cast<uint32_t>(id) + 1));
  }
  static int id(const debug_address_record* r) { return r ? static_cast<int>(r->symbol.value()) - 1 : -1; }
  static int id(const MSym* r) { return r ? r->id : -1; }

  void compare_lists() {
    std::vector<int64_t> store_rows, model_rows;
    if (!get_line_list_head() == !line_list.head) {
      for (const auto& r : get_line_records()) store_rows.push_back(id(&r));
      for (auto* r = line_list.head; r; r = r->higher) model_rows.push_back(id(r));
      ASSERT_EQ(store_rows, model_rows) << "line list";
    }
    std::vector<int> store, model;
    for (const auto& r : get_address_records()) store.push_back(id(&r));
    for (auto* r = address_list.head; r; r = r->higher) model.push_back(r->id);
    ASSERT_EQ(store, model) << "address list";
    store.clear();
    model.clear();
    for (auto* m = get_symbol_list_head(); m; m = m->right())
      for (auto* r = m; r; r = r->chain) store.push_back(id(r));
    for (auto* m = symbol_list.head; m; m = m->right)
      for (auto* r = m; r; r = r->chain) model.push_back(r->id);
    ASSERT_EQ(store, model) << "symbol list and chains";
    store.clear();
    model.clear();
    for (auto* r = get_object_list_head(); r; r = r->next) store.push_back(id(r));
    for (auto* r = object_list.head; r; r = r->next) model.push_back(r->id);
    ASSERT_EQ(store, model) << "object list";
  }
};

TEST_F(LiteralModelTest, RandomMixedOperationsFindTheSameRecords) {
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const uint32_t addresses[] = {0x0, 0x4, 0x8, 0x10, 0x14, 0x100, 0x104, 0x7FFFFFFC, 0x80000000, 0x80000004,
                                0xFFFFFFFC, 0x200, 0x204, 0x208};
  const char* names[] = {"i", "i", "i", "j", "x", "main", "m", "ma", " i", "i ", "buf", "f"};
  const uint32_t lows[] = {0x0, 0x10, 0x20, 0x100, 0x104};
  const uint32_t highs[] = {0x0F, 0x1F, 0xFF, 0x103, 0xFFFFFFFF, 0x0};
  set_debug_format(3);
  int next_id = 0;
  uint32_t drift = 0;
  const int operations = 20000;
  int lookups = 0;
  for (int op = 0; op < operations; ++op) {
    const int roll = pick(100);
    SCOPED_TRACE(op);
    if (roll < 25) {  // lines: mostly ascending, many equal addresses
      drift = pick(10) == 0 ? addresses[pick(14)] : drift + 4 * pick(3);
      const uint32_t file = 1 + pick(3), line = 1 + pick(25);
      mlines.push_back(MLine{file, line, drift, nullptr, nullptr, next_id});
      line_list.insert(&mlines.back());
      ASSERT_TRUE(put_debug_line(drift, file, line));
      ++next_id;
    } else if (roll < 37) {
      const uint32_t a = addresses[pick(14)];
      maddrs.push_back(MAddr{a, nullptr, nullptr, next_id});
      address_list.insert(&maddrs.back());
      ASSERT_TRUE(put_debug_address(a, tag(next_id)));
      ++next_id;
    } else if (roll < 57) {
      const std::string name = names[pick(12)];
      const uint32_t low = lows[pick(5)];
      uint32_t high = highs[pick(6)];
      if (high == 0) high = low - 1;  // an empty scope
      const uint8_t attribute = pick(3) == 0 ? 4 : 8;
      msyms.push_back(MSym{attribute, low, high, name, nullptr, nullptr, nullptr, next_id});
      symbol_list.insert(&msyms.back());
      ASSERT_TRUE(put_debug_symbol(attribute, 0, nullptr, low, high, 0, name, nullptr));
      id_of[get_last_symbol_record()] = next_id++;
      symbol_by_id.resize(next_id);
      symbol_by_id.back() = get_last_symbol_record();
    } else if (roll < 61) {  // a reader completes an earlier scope: chains may fall out of width order
      if (msyms.empty()) continue;
      MSym& m = msyms[pick(static_cast<int>(msyms.size()))];
      const uint32_t high = m.low + 4 * pick(80);
      m.high = high;
      symbol_by_id[m.id]->scope_high = high;
    } else if (roll < 69) {
      const uint32_t a = addresses[pick(14)];
      const uint8_t byte = 0;
      mobjs.push_back(MObj{a, nullptr, next_id});
      object_list.insert(&mobjs.back());
      ASSERT_TRUE(put_object_record(a, 1, &byte));
      id_of[&store_of(1).index.objects.back()] = next_id++;
    } else if (roll < 72) {
      line_list.rebuild();
      address_list.rebuild();
      symbol_list.rebuild();
      rebuild_line_tree();
      rebuild_address_tree();
      rebuild_symbol_tree();
    } else if (roll < 74) {
      line_list.flatten();
      address_list.flatten();
      symbol_list.flatten();
      flatten_line_tree();
      flatten_address_tree();
      flatten_symbol_tree();
      ASSERT_NO_FATAL_FAILURE(compare_lists());
    } else {
      ++lookups;
      const uint32_t a = pick(2) ? addresses[pick(14)] : drift;
      ASSERT_EQ(id(find_line_by_address(a)), id(line_list.find_lowest(a)));
      ASSERT_EQ(id(find_address_record(a)), id(address_list.find(a)));
      const uint16_t file = static_cast<uint16_t>(1 + pick(3));
      const uint32_t line = 1 + pick(25);
      ASSERT_EQ(id(find_line_by_file_line(file, line)), id(line_list.find_file_line(file, line)));
      std::string key = names[pick(12)];
      if (pick(4) == 0) key = "  " + key + "\t";
      const uint32_t at = pick(2) ? lows[pick(5)] + 4 * pick(8) : 0x90000000;
      bool out_of_scope = false;
      const MSym* expected = symbol_list.find(key, at, 3, out_of_scope);
      ASSERT_EQ(id(find_symbol_by_name(key, at)), id(expected)) << key << " at " << std::hex << at;
      ASSERT_EQ(get_symbol_out_of_scope(), out_of_scope ? 1 : 0);
    }
  }
  line_list.flatten();
  address_list.flatten();
  symbol_list.flatten();
  flatten_line_tree();
  flatten_address_tree();
  flatten_symbol_tree();
  compare_lists();
  EXPECT_GT(lookups, 2000);
}

// The locals of a program share address 0: runs of records placed each just below the one before,
// some longer than a chunk of the store's list, ended by records at other addresses, around trees
// built and flattened in between.
TEST_F(LiteralModelTest, RunsAtOneAddressKeepTheWalkOrder) {
  std::mt19937 rng(74);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const uint32_t others[] = {0x4, 0x1F, 0x100, 0x7FFFFFFC, 0xFFFFFFFC};
  int next_id = 0;
  auto put_address = [&](uint32_t a) {
    maddrs.push_back(MAddr{a, nullptr, nullptr, next_id});
    address_list.insert(&maddrs.back());
    ASSERT_TRUE(put_debug_address(a, tag(next_id)));
    ++next_id;
  };
  std::vector<line_row> rows;
  for (int round = 0; round < 160; ++round) {
    SCOPED_TRACE(round);
    const uint32_t a = pick(4) ? 0 : others[pick(5)];
    const int length = pick(10) == 0 ? 500 + pick(700) : 1 + pick(30);
    rows.clear();
    for (int i = 0; i < length; ++i) {
      ASSERT_NO_FATAL_FAILURE(put_address(a));
      const uint32_t file = 1 + pick(3), line = 1 + pick(200);
      mlines.push_back(MLine{file, line, a, nullptr, nullptr, next_id});
      line_list.insert(&mlines.back());
      rows.push_back(line_row{a, file, line});
    }
    ASSERT_TRUE(put_debug_lines(rows.data(), rows.size()));
    for (int i = pick(3); i > 0; --i) {
      const uint32_t b = others[pick(5)];
      ASSERT_NO_FATAL_FAILURE(put_address(b));
      mlines.push_back(MLine{1, 1, b, nullptr, nullptr, next_id});
      line_list.insert(&mlines.back());
      ASSERT_TRUE(put_debug_line(b, 1, 1));
    }
    if (pick(8) == 0) {
      line_list.rebuild();
      address_list.rebuild();
      rebuild_line_tree();
      rebuild_address_tree();
      for (uint32_t b : {uint32_t{0}, others[pick(5)]}) {
        ASSERT_EQ(id(find_address_record(b)), id(address_list.find(b)));
        ASSERT_EQ(id(find_line_by_address(b)), id(line_list.find_lowest(b)));
      }
    }
    if (pick(12) == 0) {
      line_list.flatten();
      address_list.flatten();
      flatten_line_tree();
      flatten_address_tree();
      ASSERT_NO_FATAL_FAILURE(compare_lists());
    }
  }
  line_list.flatten();
  address_list.flatten();
  flatten_line_tree();
  flatten_address_tree();
  compare_lists();
}

}  // namespace
}  // namespace zdb::debuginfo::test
