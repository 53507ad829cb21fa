#include "debuginfo/symbol_index.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace zdb::debuginfo {

void note_scope_change(debug_symbol_record* record) {
  if (symbol_chain_index* chain = chain_of(record)) chain->scope_changed(record);
}

namespace {

void pull(symbol_chain_node* n) {
  n->widest = n->span;
  if (n->left) n->widest = std::max(n->widest, n->left->widest);
  if (n->right) n->widest = std::max(n->widest, n->right->widest);
}

symbol_chain_node* leftmost(symbol_chain_node* n) {
  while (n->left) n = n->left;
  return n;
}

symbol_chain_node* rightmost(symbol_chain_node* n) {
  while (n->right) n = n->right;
  return n;
}

symbol_chain_node* in_order_previous(symbol_chain_node* n) {
  if (n->left) return rightmost(n->left);
  while (n->parent && n->parent->left == n) n = n->parent;
  return n->parent;
}

}  // namespace

symbol_chain_index::symbol_chain_index(debug_symbol_record* first)
    : member(first), tail(first), count(1), id_(record_ref_of(first->name.entry())) {}

void symbol_chain_index::set_width_last(flat_ref_table& widths, uint32_t span, debug_symbol_record* r) {
  const uint64_t key = width_key(span);
  auto& slot = widths.find(key_hash(key), [key](const flat_ref_table::slot& s) { return s.key == key; });
  if (slot.ref) {
    slot.ref = record_ref_of(r);
    return;
  }
  auto& spans = long_chain().spans;
  spans.insert(std::upper_bound(spans.begin(), spans.end(), span), span);
  widths.fill(slot, key_hash(key), record_ref_of(r), key);
}

void symbol_chain_index::rotate_up(symbol_chain_node* n) {
  symbol_chain_node* p = n->parent;
  symbol_chain_node* g = p->parent;
  if (p->left == n) {
    p->left = n->right;
    if (n->right) n->right->parent = p;
    n->right = p;
  } else {
    p->right = n->left;
    if (n->left) n->left->parent = p;
    n->left = p;
  }
  p->parent = n;
  n->parent = g;
  if (!g) long_->root = n;
  else if (g->left == p) g->left = n;
  else g->right = n;
  pull(p);
  pull(n);
}

void symbol_chain_index::add_node(debug_symbol_record* r, debug_symbol_record* pred) {
  long_part& l = long_chain();
  l.random ^= l.random << 13;
  l.random ^= l.random >> 17;
  l.random ^= l.random << 5;
  symbol_chain_node* n = &l.nodes.emplace_back();
  *n = symbol_chain_node{r, scope_span(r), scope_span(r), l.random};
  l.node_of[r] = n;
  if (!l.root) {
    l.root = n;
  } else if (!pred) {
    symbol_chain_node* x = leftmost(l.root);
    x->left = n;
    n->parent = x;
  } else if (symbol_chain_node* p = l.node_of.at(pred); !p->right) {
    p->right = n;
    n->parent = p;
  } else {
    symbol_chain_node* x = leftmost(p->right);
    x->left = n;
    n->parent = x;
  }
  while (n->parent && n->parent->priority < n->priority) rotate_up(n);
  for (symbol_chain_node* x = n; x; x = x->parent) pull(x);
}

void symbol_chain_index::build_tree() {
  debug_symbol_record* pred = nullptr;
  for (debug_symbol_record* e = member; e; e = e->chain) {
    add_node(e, pred);
    pred = e;
  }
}

symbol_chain_node* symbol_chain_index::first_wider(uint32_t span) const {
  symbol_chain_node* x = root();
  if (!x || x->widest <= span) return nullptr;
  for (;;) {
    if (x->left && x->left->widest > span) x = x->left;
    else if (x->span > span) return x;
    else x = x->right;
  }
}

void symbol_chain_index::build_widths(flat_ref_table& widths) {
  uint32_t widest = 0;
  for (debug_symbol_record* e = member; e; e = e->chain) {
    if (scope_span(e) < widest) {
      build_tree();
      return;
    }
    widest = scope_span(e);
  }
  long_chain().spans.clear();
  for (debug_symbol_record* e = member; e; e = e->chain) set_width_last(widths, scope_span(e), e);
  sorted_ = true;
}

debug_symbol_record* symbol_chain_index::predecessor_elsewhere(const debug_symbol_record* r, flat_ref_table& widths) {
  const uint32_t span = scope_span(r);
  if (sorted_) {  // a new width: placed_ is nil
    const auto& spans = long_->spans;
    auto above = std::upper_bound(spans.begin(), spans.end(), span);
    if (above == spans.begin()) return nullptr;
    return static_cast<debug_symbol_record*>(record_at(width_slot(widths, *std::prev(above))->ref));
  }
  if (!root()) {
    debug_symbol_record* pred = nullptr;
    for (debug_symbol_record* e = member; e && scope_span(e) <= span; e = e->chain) pred = e;
    return pred;
  }
  symbol_chain_node* wider = first_wider(span);
  if (!wider) return tail;
  symbol_chain_node* before = in_order_previous(wider);
  return before ? before->record : nullptr;
}

void symbol_chain_index::inserted_elsewhere(debug_symbol_record* r, debug_symbol_record* pred, flat_ref_table& widths) {
  ++count;
  if (!pred) member = r;
  if (pred == tail) tail = r;
  stab_valid_ = false;
  if (sorted_) {
    const uint32_t span = scope_span(r);
    if (placed_ && placed_->key == width_key(span)) placed_->ref = record_ref_of(r);
    else set_width_last(widths, span, r);
    placed_ = nullptr;
  } else if (root()) {
    add_node(r, pred);
  } else if (count > walk_limit) {
    build_widths(widths);
  }
}

void symbol_chain_index::scope_changed(debug_symbol_record* r) {
  stab_valid_ = false;
  if (sorted_) {
    // The chain may be out of width order from here on: the tree keeps the widths per subtree.
    // Its entries in the widths table stay behind unread: a chain never sorts again.
    sorted_ = false;
    placed_ = nullptr;
    std::vector<uint32_t>().swap(long_->spans);
    build_tree();
    return;
  }
  if (!long_) return;
  if (auto it = long_->node_of.find(r); it != long_->node_of.end()) {
    symbol_chain_node* n = it->second;
    n->span = scope_span(r);
    for (symbol_chain_node* x = n; x; x = x->parent) pull(x);
  }
}

void symbol_chain_index::build_stab() {
  std::vector<debug_symbol_record*> chain;
  chain.reserve(count);
  for (debug_symbol_record* e = member; e; e = e->chain) chain.push_back(e);
  auto& bounds = long_chain().bounds;
  auto& owners = long_->segment_owner;
  bounds.clear();
  for (auto* e : chain) {
    if (e->scope_low > e->scope_high) continue;  // covers nothing
    bounds.push_back(e->scope_low);
    bounds.push_back(uint64_t{e->scope_high} + 1);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  const size_t segments = bounds.empty() ? 0 : bounds.size() - 1;
  owners.assign(segments, nullptr);
  // Entries in chain order claim the segments nobody before them covered; next_free skips
  // claimed segments so that every segment is claimed once.
  std::vector<size_t> next_free(segments + 1);
  std::iota(next_free.begin(), next_free.end(), size_t{0});
  auto find = [&](size_t j) {
    size_t root = j;
    while (next_free[root] != root) root = next_free[root];
    while (next_free[j] != root) j = std::exchange(next_free[j], root);
    return root;
  };
  for (auto* e : chain) {
    if (e->scope_low > e->scope_high) continue;
    const auto lo = std::lower_bound(bounds.begin(), bounds.end(), uint64_t{e->scope_low}) - bounds.begin();
    const auto hi = std::lower_bound(bounds.begin(), bounds.end(), uint64_t{e->scope_high} + 1) - bounds.begin();
    for (size_t j = find(static_cast<size_t>(lo)); j < static_cast<size_t>(hi); j = find(j)) {
      owners[j] = e;
      next_free[j] = j + 1;
    }
  }
  stab_valid_ = true;
}

debug_symbol_record* symbol_chain_index::covering(uint32_t address) {
  if (count <= walk_limit) {
    for (debug_symbol_record* e = member; e; e = e->chain)
      if (unsigned_in_range(address, e->scope_low, e->scope_high)) return e;
    return nullptr;
  }
  if (!stab_valid_) build_stab();
  const auto& bounds = long_->bounds;
  auto it = std::upper_bound(bounds.begin(), bounds.end(), uint64_t{address});
  if (it == bounds.begin()) return nullptr;
  const size_t j = static_cast<size_t>(it - bounds.begin()) - 1;
  return j < long_->segment_owner.size() ? long_->segment_owner[j] : nullptr;
}

size_t symbol_chain_index::held_bytes() const {
  if (!long_) return 0;
  const long_part& l = *long_;
  // A node of the record map: its link, its pair and the cached hash, as the allocator takes it.
  const size_t map_node = heap_block_bytes(sizeof(void*) + sizeof(std::pair<const debug_symbol_record*, symbol_chain_node*>));
  return heap_block_bytes(sizeof(long_part)) + heap_block_bytes(l.spans.capacity() * sizeof(uint32_t)) +
         l.nodes.held_bytes() + l.node_of.size() * map_node +
         (l.node_of.bucket_count() > 1 ? heap_block_bytes(l.node_of.bucket_count() * sizeof(void*)) : 0) +
         heap_block_bytes(l.bounds.capacity() * sizeof(uint64_t)) +
         heap_block_bytes(l.segment_owner.capacity() * sizeof(debug_symbol_record*));
}

}  // namespace zdb::debuginfo
