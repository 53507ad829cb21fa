// Same-name chains of one core's symbols: where a new definition goes in its chain, and which
// definition covers an address, both without walking long chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "debuginfo/flat_table.h"
#include "debuginfo/record_arena.h"
#include "debuginfo/records.h"

namespace zdb::debuginfo {

// Chains are ordered by scope width, narrowest first: a new record goes in front of the first
// entry that is wider than it is now. Widths compare unsigned, so a scope 0..FFFFFFFF is the
// widest of all. Equal widths keep their order of arrival.
inline uint32_t scope_span(const debug_symbol_record* r) {
  const symbol_place* p = r->scope_low.place();
  return p ? p->scope_high - p->scope_low : 0;
}

class symbol_chain_index;
// The same-name chain a stored record belongs to (nil for a record not stored).
inline symbol_chain_index* chain_of(const debug_symbol_record* r) {
  return r->name.entry() ? r->name.entry()->chain : nullptr;
}

// A node of a long chain's balanced tree (chain order in-order, widest width per subtree).
struct symbol_chain_node {
  debug_symbol_record* record;
  uint32_t span;
  uint32_t widest;
  uint32_t priority;
  symbol_chain_node* left = nullptr;
  symbol_chain_node* right = nullptr;
  symbol_chain_node* parent = nullptr;
};

class symbol_chain_index {
 public:
  explicit symbol_chain_index(debug_symbol_record* first);

  debug_symbol_record* member;  // head of the chain: the one in the name list and tree
  debug_symbol_record* tail;
  uint32_t count;

  // `widths` is the store's table of every sorted chain's last entry of each width (one table for
  // all chains: a chain costs no table of its own).
  // The chain entry after which r goes, or nil when r goes in front of the member.
  // Inline for the common case: a sorted chain that has r's width already.
  // `span` is scope_span(r), which the caller knows already.
  debug_symbol_record* predecessor_for(const debug_symbol_record* r, uint32_t span, flat_ref_table& widths) {
    if (sorted_) {
      placed_ = width_slot(widths, span);
      if (placed_) return static_cast<debug_symbol_record*>(record_at(placed_->ref));
    }
    return predecessor_elsewhere(r, widths);
  }
  // r (`ref` its reference) was linked in after pred (nil: in front), right after predecessor_for(r),
  // with nothing in between that could move the slot found there or change r's scope.
  void inserted(debug_symbol_record* r, record_ref<debug_symbol_record> ref, debug_symbol_record* pred,
                flat_ref_table& widths) {
    if (sorted_ && placed_) {
      ++count;
      if (!pred) member = r;
      if (pred == tail) tail = r;
      stab_valid_ = false;
      placed_->ref = ref.value();
      placed_ = nullptr;
      return;
    }
    inserted_elsewhere(r, pred, widths);
  }
  // A reader changed r's scope after storing it.
  void scope_changed(debug_symbol_record* r);
  // First entry in chain order whose scope holds the address, or nil.
  debug_symbol_record* covering(uint32_t address);
  // Heap bytes of a long chain's own tables (a short chain has none).
  size_t held_bytes() const;

 private:
  static constexpr uint32_t walk_limit = 16;
  // While no scope has changed the chain stays sorted by width: then a record goes behind the last
  // entry of its own width (found by hash: nearly every record meets a width already there), or of
  // the next narrower one (its widths ascending, by binary search). The first change builds the tree
  // instead.
  bool sorted_ = false;  // the spans and the chain's entries of the widths table are in use
  uint32_t id_;          // the chain's part of a widths key
  // The slot predecessor_for found for the width, for the insertion that follows it.
  flat_ref_table::slot* placed_ = nullptr;
  uint64_t width_key(uint32_t span) const { return uint64_t{id_} << 32 | span; }
  flat_ref_table::slot* width_slot(flat_ref_table& widths, uint32_t span) const {
    const uint64_t key = width_key(span);
    return widths.lookup(key_hash(key), [key](const flat_ref_table::slot& s) { return s.key == key; });
  }
  void set_width_last(flat_ref_table& widths, uint32_t span, debug_symbol_record* r);
  // What only a chain longer than walk_limit uses: a short chain (nearly all) owns nothing to free.
  struct long_part {
    std::vector<uint32_t> spans;  // the sorted chain's widths, ascending
    record_arena<symbol_chain_node, 64> nodes;
    std::unordered_map<const debug_symbol_record*, symbol_chain_node*> node_of;  // tree nodes by record
    symbol_chain_node* root = nullptr;
    uint32_t random = 0x9E3779B9u;
    std::vector<uint64_t> bounds;                     // segment j is [bounds[j], bounds[j+1])
    std::vector<debug_symbol_record*> segment_owner;  // first covering entry of each segment
  };
  std::unique_ptr<long_part> long_;
  bool stab_valid_ = false;
  long_part& long_chain() {
    if (!long_) long_ = std::make_unique<long_part>();
    return *long_;
  }
  symbol_chain_node* root() const { return long_ ? long_->root : nullptr; }

  debug_symbol_record* predecessor_elsewhere(const debug_symbol_record* r, flat_ref_table& widths);
  void inserted_elsewhere(debug_symbol_record* r, debug_symbol_record* pred, flat_ref_table& widths);
  void build_tree();
  void build_widths(flat_ref_table& widths);
  void add_node(debug_symbol_record* r, debug_symbol_record* pred);
  void rotate_up(symbol_chain_node* n);
  symbol_chain_node* first_wider(uint32_t span) const;
  void build_stab();
};

}  // namespace zdb::debuginfo
