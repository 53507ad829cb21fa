#include "debuginfo/symbol_index.h"

#include <algorithm>
#include <numeric>

namespace zdb::debuginfo {

debug_symbol_record* symbol_chain_index::predecessor_for(const debug_symbol_record* r) {
  const uint32_t span = scope_span(r);
  if (scope_span(tail) <= span) return tail;  // the common case: arrival in width order
  if (!spans_indexed_ && count >= walk_limit) {
    for (debug_symbol_record* e = member; e; e = e->chain) last_of_span_[scope_span(e)] = e;
    spans_indexed_ = true;
  }
  if (spans_indexed_) {
    auto it = last_of_span_.upper_bound(span);
    return it == last_of_span_.begin() ? nullptr : std::prev(it)->second;
  }
  debug_symbol_record* pred = nullptr;
  for (debug_symbol_record* e = member; e && scope_span(e) <= span; e = e->chain) pred = e;
  return pred;
}

void symbol_chain_index::inserted(debug_symbol_record* r, debug_symbol_record* pred) {
  ++count;
  if (!pred) member = r;
  if (pred == tail) tail = r;
  if (spans_indexed_) last_of_span_[scope_span(r)] = r;
  stab_valid_ = false;
}

void symbol_chain_index::build_stab() {
  std::vector<debug_symbol_record*> chain;
  chain.reserve(count);
  for (debug_symbol_record* e = member; e; e = e->chain) chain.push_back(e);
  bounds_.clear();
  for (auto* e : chain) {
    if (e->scope_low > e->scope_high) continue;  // covers nothing
    bounds_.push_back(e->scope_low);
    bounds_.push_back(uint64_t{e->scope_high} + 1);
  }
  std::sort(bounds_.begin(), bounds_.end());
  bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
  const size_t segments = bounds_.empty() ? 0 : bounds_.size() - 1;
  segment_owner_.assign(segments, nullptr);
  // Entries in chain order claim the segments nobody before them covered; next_free skips
  // claimed segments so every segment is claimed once.
  std::vector<size_t> next_free(segments + 1);
  std::iota(next_free.begin(), next_free.end(), size_t{0});
  auto find = [&](size_t j) {
    while (next_free[j] != j) {
      next_free[j] = next_free[next_free[j]];
      j = next_free[j];
    }
    return j;
  };
  for (auto* e : chain) {
    if (e->scope_low > e->scope_high) continue;
    size_t lo = std::lower_bound(bounds_.begin(), bounds_.end(), uint64_t{e->scope_low}) - bounds_.begin();
    size_t hi = std::lower_bound(bounds_.begin(), bounds_.end(), uint64_t{e->scope_high} + 1) - bounds_.begin();
    for (size_t j = find(lo); j < hi; j = find(j)) {
      segment_owner_[j] = e;
      next_free[j] = j + 1;
    }
  }
  stab_valid_ = true;
}

debug_symbol_record* symbol_chain_index::covering(uint32_t address, uint64_t generation) {
  if (count <= walk_limit) {
    for (debug_symbol_record* e = member; e; e = e->chain)
      if (unsigned_in_range(address, e->scope_low, e->scope_high)) return e;
    return nullptr;
  }
  if (!stab_valid_ || stab_generation_ != generation) {
    build_stab();
    stab_generation_ = generation;
  }
  auto it = std::upper_bound(bounds_.begin(), bounds_.end(), uint64_t{address});
  if (it == bounds_.begin()) return nullptr;
  size_t j = static_cast<size_t>(it - bounds_.begin()) - 1;
  return j < segment_owner_.size() ? segment_owner_[j] : nullptr;
}

}  // namespace zdb::debuginfo
