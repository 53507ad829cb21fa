// Same-name chains of one core's symbols: where a new definition goes in its chain, and which
// definition covers an address, both without walking long chains.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "debuginfo/records.h"

namespace zdb::debuginfo {

// Chains are ordered by scope width, narrowest first; widths compare unsigned, so a scope
// 0..FFFFFFFF is the widest of all. Equal widths keep their order of arrival.
inline uint32_t scope_span(const debug_symbol_record* r) { return r->scope_high - r->scope_low; }

class symbol_chain_index {
 public:
  explicit symbol_chain_index(debug_symbol_record* first) : member(first), tail(first), count(1) {}

  debug_symbol_record* member;  // head of the chain: the one in the name list and tree
  debug_symbol_record* tail;
  uint32_t count;

  // The chain entry after which r goes, or nil when r goes in front of the member.
  debug_symbol_record* predecessor_for(const debug_symbol_record* r);
  // Record that r was linked in after pred (nil: in front).
  void inserted(debug_symbol_record* r, debug_symbol_record* pred);
  // First entry in chain order whose scope holds the address, or nil. Scopes are read
  // when the index is first asked after `generation` changes.
  debug_symbol_record* covering(uint32_t address, uint64_t generation);

 private:
  static constexpr uint32_t walk_limit = 16;
  std::map<uint32_t, debug_symbol_record*> last_of_span_;
  bool spans_indexed_ = false;
  bool stab_valid_ = false;
  uint64_t stab_generation_ = 0;
  std::vector<uint64_t> bounds_;                  // segment j is [bounds_[j], bounds_[j+1])
  std::vector<debug_symbol_record*> segment_owner_;  // first covering entry of each segment
  void build_stab();
};

}  // namespace zdb::debuginfo
