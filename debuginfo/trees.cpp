// Lists into balanced trees and back, lookups over the trees, and the teardown of a store.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/store_internal.h"
#include "debuginfo/symbol_index.h"
#include "debuginfo/symbol_texts.h"

namespace zdb::debuginfo {

namespace {

// A record's link through a member pointer (lines, address records) or an accessor (symbols, whose
// links are their name's).
template <auto Link, class R>
[[gnu::always_inline]] inline record_ref<R>& link(R* r) {
  return std::invoke(Link, *r);
}

// In-order walk that relinks every record as a list; the cursor becomes the old root.
template <class R, auto Lo, auto Hi>
void flatten(R*& root, R*& head, R*& tail, R*& cursor) {
  if (!root) return;
  head = tail = nullptr;
  cursor = root;
  std::vector<R*> stack;
  R* node = root;
  while (node || !stack.empty()) {
    while (node) {
      stack.push_back(node);
      node = link<Lo>(node);
    }
    node = stack.back();
    stack.pop_back();
    R* right = link<Hi>(node);
    link<Hi>(node) = nullptr;
    link<Lo>(node) = tail;
    if (tail)
      link<Hi>(tail) = node;
    else
      head = node;
    tail = node;
    node = right;
  }
  root = nullptr;
}

// The records of a list in order, as references: the passes that follow read an array. `records`
// (what the store made of that kind, at least the list's length) sizes it once.
template <class R, auto Hi>
std::vector<uint32_t> list_refs(R* head, size_t records) {
  std::vector<uint32_t> refs;
  refs.reserve(records);
  for (uint32_t ref = record_ref_of(head); ref; ref = link<Hi>(static_cast<R*>(record_at(ref))).value())
    refs.push_back(ref);
  return refs;
}

// The tree of minimum height whose in-order is the list order, in one pass: counted from 1, odd
// positions are leaves; an even position p of height h (its trailing zero bits) has the middle of
// the h-1 high tree before it on its left, and on its right the middle of the one after it when that
// is whole, else the top of what follows it. Tail and cursor stay as they were.
template <class R, auto Lo, auto Hi>
void rebuild(R*& root, R*& head, const std::vector<uint32_t>& list) {
  if (list.empty()) return;
  using ref = record_ref<R>;
  const size_t n = list.size();
  auto at = [&](size_t p) { return static_cast<R*>(record_at(list[p - 1])); };
  for (size_t p = 1; p <= n; ++p) {
    R* r = at(p);
    if (p & 1) {
      link<Lo>(r) = link<Hi>(r) = ref();
      continue;
    }
    const size_t half = size_t{1} << (std::countr_zero(p) - 1);
    link<Lo>(r) = ref::from_value(list[p - half - 1]);
    if (p + 2 * half - 1 <= n)
      link<Hi>(r) = ref::from_value(list[p + half - 1]);
    else if (n > p)
      link<Hi>(r) = ref::from_value(list[p + std::bit_floor(n - p) - 1]);
    else
      link<Hi>(r) = ref();
  }
  head = nullptr;
  root = at(std::bit_floor(n));
}

using line_t = debug_line_record;
using sym_t = debug_symbol_record;
record_ref<sym_t>& sym_left(const sym_t& r) { return r.left_link(); }
record_ref<sym_t>& sym_right(const sym_t& r) { return r.right_link(); }

}  // namespace

namespace detail {

void flatten_line_tree(core_store& s) {
  s.index.file_lines.clear();
  s.index.file_lines_built = false;
  s.index.lines.flatten();
}

// The search by file and line answers with the first match in address order: the first record of
// each file and line, in key order, built from the records in list order (the tree's in-order)
// at the first search after the tree was built: a load need not pay for it. Most files' rows fill a
// plain array over their line range in one pass; the rest are sorted.
void build_file_line_index(core_store& s) {
  auto& index = s.index.file_lines;
  index.clear();
  const auto& lines = s.index.lines;
  struct file_rows {
    uint32_t count = 0, low = UINT32_MAX, high = 0;
    size_t base = 0;
    bool dense = false;
  };
  constexpr uint32_t most_files = uint32_t{1} << 20;  // numbers above go to the sorted rest
  std::vector<file_rows> files(1);
  auto sparse = [&](uint32_t file) { return file >= files.size() || !files[file].dense; };
  for (const line_t& r : lines) {
    const uint32_t file = r.file_number(), line = r.line_number();
    if (file > most_files) continue;
    if (file >= files.size()) files.resize(size_t{file} + 1);
    file_rows& f = files[file];
    ++f.count;
    f.low = std::min(f.low, line);
    f.high = std::max(f.high, line);
  }
  size_t slots = 0;
  for (file_rows& f : files) {
    if (!f.count) continue;
    const uint64_t range = uint64_t{f.high} - f.low + 1;
    f.dense = range <= uint64_t{f.count} * 4 + 64;
    if (f.dense) f.base = std::exchange(slots, slots + static_cast<size_t>(range));
  }
  std::vector<uint32_t> first(slots, 0);
  size_t unique = 0;
  std::vector<file_line_entry> rest;
  uint32_t position = 0;
  for (const line_t& r : lines) {
    const uint32_t file = r.file_number(), line = r.line_number();
    const uint32_t at = position++;
    if (sparse(file)) {
      rest.push_back({file, line, at});
      continue;
    }
    const file_rows& f = files[file];
    uint32_t& slot = first[f.base + (line - f.low)];
    if (!slot) {
      slot = at + 1;  // 0: no row yet
      ++unique;
    }
  }
  // Stable: among equal keys the list order stays, and the first is kept.
  std::stable_sort(rest.begin(), rest.end());
  rest.erase(std::unique(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return !(a < b) && !(b < a); }),
             rest.end());
  index.reserve(unique + rest.size());
  auto next_rest = rest.begin();
  for (uint32_t file = 0; file < files.size(); ++file) {
    for (; next_rest != rest.end() && next_rest->file <= file; ++next_rest) index.push_back(*next_rest);
    const file_rows& f = files[file];
    if (!f.dense) continue;
    for (uint32_t k = 0; k <= f.high - f.low; ++k)
      if (const uint32_t at = first[f.base + k]) index.push_back({file, f.low + k, at - 1});
  }
  index.insert(index.end(), next_rest, rest.end());
}

void rebuild_line_tree(core_store& s) {
  if (s.index.lines.empty()) return;
  s.index.file_lines.clear();
  s.index.file_lines_built = false;
  s.index.lines.build();
}

void flatten_symbol_tree(core_store& s) {
  auto& d = s.deb;
  flatten<sym_t, sym_left, sym_right>(d.symbol_tree_root, d.symbol_list_head, d.symbol_list_tail, d.symbol_cursor);
}

void rebuild_symbol_tree(core_store& s) {
  auto& d = s.deb;
  rebuild<sym_t, sym_left, sym_right>(d.symbol_tree_root, d.symbol_list_head,
                                      list_refs<sym_t, sym_right>(d.symbol_list_head, s.index.symbols.size()));
}

void flatten_address_tree(core_store& s) { s.index.addresses.flatten(); }

void rebuild_address_tree(core_store& s) { s.index.addresses.build(); }

void free_debug_records(core_store& s) {
  auto& d = s.deb;
  auto& x = s.index;
  d.line_record_count = d.symbol_count = d.type_record_count = 0;
  // The module table gets back exactly what this store appended to it. Another core's modules may
  // follow them: its lines name modules by number, so then the entries are only emptied.
  auto& count = source_modules.source_module_count;
  const uint64_t first = x.first_source_module, end = first + x.appended_source_modules;
  for (uint64_t n = first; n < end && n < source_module_capacity; ++n) {
    source_modules.source_module_table[n].clear();
    source_modules.module_folders[n].clear();
    source_modules.module_line_counts[n] = 0;
  }
  if (end == count) count = static_cast<uint32_t>(first);
  x.appended_source_modules = 0;
  x.first_source_module = 0;
  decltype(d.source_file_names)().swap(d.source_file_names);
  d.type_list_head = d.type_list_tail = nullptr;
  x.types.clear();
  x.type_details.clear();
  x.long_name_lists = {};
  x.stored_lists.clear();
  x.type_numbers.clear();
  x.holding_types = false;
  x.held_types_head = x.held_types_tail = nullptr;
  x.lines.clear();
  x.line_numbers.clear();
  decltype(x.file_lines)().swap(x.file_lines);  // give the memory back, not only the entries
  x.file_lines_built = false;
  d.symbol_list_head = d.symbol_list_tail = d.symbol_tree_root = d.symbol_cursor = nullptr;
  d.last_symbol_record = d.position_symbol_record = d.lookup_symbol_record = nullptr;
  d.lookup_type_record = nullptr;
  d.lookup_type_detail = nullptr;
  x.symbol_names.clear();
  x.chain_widths.clear();
  x.name_hash.clear();
  x.symbols.clear();
  x.names.clear();
  x.symbol_details.clear();
  x.symbol_extras.clear();
  decltype(x.details_by_hash)().swap(x.details_by_hash);  // the buckets too
  decltype(x.extras_by_hash)().swap(x.extras_by_hash);
  x.short_locations.clear();
  x.short_extras.clear();
  x.recent_locations.clear();
  x.recent_extras.clear();
  x.places.clear();
  x.place_table.clear();
  x.recent_places = {};
  x.addresses.clear();
  x.lists.clear();  // last: the type details and the name map above pointed into it
}

void free_object_list(core_store& s) {
  auto& d = s.deb;
  d.object_byte_count = 0;
  d.object_list_head = d.object_list_tail = d.object_cursor = nullptr;
  s.index.objects.clear();
  s.index.object_bytes.clear();
  s.index.object_groups.clear();
}

}  // namespace detail

void flatten_line_tree() { detail::flatten_line_tree(current_store()); }
void rebuild_line_tree() { detail::rebuild_line_tree(current_store()); }
void release_line_groups() {}
void flatten_symbol_tree() { detail::flatten_symbol_tree(current_store()); }
void rebuild_symbol_tree() { detail::rebuild_symbol_tree(current_store()); }
void flatten_address_tree() { detail::flatten_address_tree(current_store()); }
void rebuild_address_tree() { detail::rebuild_address_tree(current_store()); }
void free_debug_records() { detail::free_debug_records(current_store()); }
void free_object_list() { detail::free_object_list(current_store()); }

debug_line_record* find_line_by_address(uint32_t address) {
  auto& lines = current_store().index.lines;
  return lines.built() ? lines.find_lowest(address) : nullptr;
}

const debug_address_record* find_address_record(uint32_t address) {
  auto& addresses = current_store().index.addresses;
  return addresses.built() ? addresses.find_on_path(address) : nullptr;
}

std::pair<const debug_address_record*, const debug_address_record*> address_tree_children(
    const debug_address_record* r) {
  auto& addresses = current_store().index.addresses;
  if (!r || !addresses.built()) return {};
  const size_t n = addresses.size();
  const auto [lower, higher] = addresses.children(addresses.index_of(r) + 1, n);
  return {lower ? addresses.at(lower - 1) : nullptr, higher ? addresses.at(higher - 1) : nullptr};
}

debug_line_record* find_line_by_file_line(uint16_t file_number, uint32_t line_number) {
  core_store& s = current_store();
  if (!s.index.lines.built()) return nullptr;
  if (!s.index.file_lines_built) {
    detail::build_file_line_index(s);
    s.index.file_lines_built = true;
  }
  const auto& index = s.index.file_lines;
  const file_line_entry key{file_number, line_number, 0};
  auto it = std::lower_bound(index.begin(), index.end(), key);
  return it == index.end() || it->file != file_number || it->line != line_number ? nullptr : &s.index.lines[it->index];
}

debug_symbol_record* find_symbol_by_name(std::string_view name, uint32_t address) {
  core_store& s = current_store();
  auto& d = s.deb;
  d.symbol_out_of_scope = 0;
  const std::string_view key = trim_blanks_view(name);
  sym_t* node = d.symbol_tree_root;
  while (node && key != trim_blanks_view(node->name))
    node = key < std::string_view(node->name) ? node->left() : node->right();
  if (!node) return nullptr;
  if (!chain_of(node)) return nullptr;
  symbol_chain_index& chain = *chain_of(node);
  if (sym_t* found = chain.covering(address)) return found;
  d.symbol_out_of_scope = 1;
  if ((d.debug_format == 3 || d.debug_format == 4) && chain.tail->attribute == 4) return chain.tail;
  return nullptr;
}

bool is_debug_symbol_name(std::string_view name) {
  const std::string_view key = trim_blanks_view(name);
  sym_t* node = current_store().deb.symbol_tree_root;
  while (node && key != trim_blanks_view(node->name))
    node = key < std::string_view(node->name) ? node->left() : node->right();
  return node != nullptr;
}

debug_type_record* find_type_by_number(uint32_t number) {
  const uint64_t key = number;
  const auto* slot = current_store().index.type_numbers.lookup(
      key_hash(key), [key](const flat_ref_table::slot& s) { return s.key == key; });
  return slot ? static_cast<debug_type_record*>(record_at(slot->ref)) : nullptr;
}

bool resolve_type_number(uint32_t number, type_resolution& out) {
  out = type_resolution{nullptr, number};
  const uint8_t format = current_store().deb.debug_format;
  for (int step = 0; out.number >= 256; ++step) {
    if (step == max_type_chain_steps) return false;
    debug_type_record* t = find_type_by_number(out.number);
    if (!t) return false;
    out.last = t;
    out.number = t->kind;
    if (format == 3 && (out.number == 'T' || out.number == 'n')) out.number = t->more ? t->more->referenced_type : 0;
  }
  return true;
}

}  // namespace zdb::debuginfo
