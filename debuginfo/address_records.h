// The address records in address order. Nearly all of a large program's records are at address 0
// (locals and parameters): those are kept as their symbol references alone, in a list of their own
// in front of the others, for 0 is the lowest address. Both lists together keep the order, the cursor
// walk and the tree of one sorted_records over every record.
// A record at address 0 exists only while it is read: lookups answer with a copy of it that holds
// until a few more records have been looked up.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "debuginfo/records.h"
#include "debuginfo/sorted_records.h"

namespace zdb::debuginfo {

struct zero_address_record {
  static constexpr uint32_t address = 0;
  record_ref<debug_symbol_record> symbol;
};
static_assert(sizeof(zero_address_record) == 4);

class address_records {
 public:
  bool empty() const { return zeros_.empty() && others_.empty(); }
  size_t size() const { return zeros_.size() + others_.size(); }
  bool built() const { return built_; }
  void clear() {
    zeros_.clear();
    others_.clear();
    at_zero_ = false;
    built_ = false;
  }

  // Where the cursor walk over all records puts r; it becomes the cursor. Throws std::bad_alloc.
  // A record at 0 goes just below a cursor at 0, else behind every other at 0; any other from a
  // cursor at 0 goes in front of the first record not below it.
  [[gnu::always_inline]] void insert(const debug_address_record& r) {
    built_ = false;
    if (r.address == 0) {
      if (at_zero_) {
        zeros_.insert({r.symbol});
      } else {
        zeros_.push_back({r.symbol});
        at_zero_ = true;
      }
    } else if (at_zero_) {
      others_.insert_lowest(r);
      at_zero_ = false;
    } else {
      others_.insert(r);
    }
  }

  void build() {
    if (empty()) return;
    zeros_.build();
    others_.build();
    built_ = true;
  }
  // Back to a list: the cursor becomes the tree's root.
  void flatten() {
    if (!built_) return;
    built_ = false;
    const size_t root = std::bit_floor(size()) - 1, z = zeros_.size();
    at_zero_ = root < z;
    zeros_.flatten_to(at_zero_ ? root : SIZE_MAX);
    others_.flatten_to(at_zero_ ? SIZE_MAX : root - z);
  }

  // Built: the record at list position i (from 0); one at 0 is a copy.
  const debug_address_record* at(size_t i) const {
    const size_t z = zeros_.size();
    return i < z ? view(i) : &others_[i - z];
  }
  size_t index_of(const debug_address_record* r) const {
    for (const zero_view& v : views_)
      if (r == &v.record && v.index < zeros_.size()) return v.index;
    return zeros_.size() + others_.index_of(r);
  }
  // Built: the first record at the address on the path from the root, as the tree search finds it.
  const debug_address_record* find_on_path(uint32_t address) const {
    const size_t n = size();
    for (size_t p = n ? std::bit_floor(n) : 0; p;) {  // positions from 1
      const size_t i = p - 1;
      const uint32_t a = i < zeros_.size() ? 0 : others_[i - zeros_.size()].address;
      if (a == address) return at(i);
      const auto [lower, higher] = children(p, n);
      p = address < a ? lower : higher;
    }
    return nullptr;
  }
  static std::pair<size_t, size_t> children(size_t p, size_t n) {
    return sorted_records<debug_address_record>::children(p, n);
  }

  // ---- Reading in list order: each record a value ----
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = debug_address_record;
    using difference_type = std::ptrdiff_t;
    using pointer = const debug_address_record*;
    using reference = debug_address_record;
    iterator() = default;
    iterator(const address_records* s, bool zeros, sorted_records<zero_address_record>::const_iterator z,
             sorted_records<debug_address_record>::const_iterator o)
        : s_(s), in_zeros_(zeros), z_(z), o_(o) {}
    debug_address_record operator*() const { return in_zeros_ ? debug_address_record{0, z_->symbol} : *o_; }
    struct arrow {
      debug_address_record record;
      const debug_address_record* operator->() const { return &record; }
    };
    arrow operator->() const { return {**this}; }
    iterator& operator++() {
      if (in_zeros_) {
        if (++z_ == s_->zeros_.end()) in_zeros_ = false;
      } else {
        ++o_;
      }
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.in_zeros_ == b.in_zeros_ && (a.in_zeros_ ? a.z_ == b.z_ : a.o_ == b.o_);
    }

   private:
    const address_records* s_ = nullptr;
    bool in_zeros_ = false;
    sorted_records<zero_address_record>::const_iterator z_;
    sorted_records<debug_address_record>::const_iterator o_;
  };
  iterator begin() const {
    const auto z = zeros_.begin();
    return {this, z != zeros_.end(), z, others_.begin()};
  }
  iterator end() const { return {this, false, zeros_.end(), others_.end()}; }
  // The records at one address, in list order, from the first.
  iterator lower_bound(uint32_t address) const {
    if (address == 0 && !zeros_.empty()) return begin();
    return {this, false, zeros_.end(), address == 0 ? others_.begin() : others_.lower_bound(address)};
  }

  size_t held_bytes() const { return zeros_.held_bytes() + others_.held_bytes(); }

 private:
  struct zero_view {
    debug_address_record record;
    size_t index = SIZE_MAX;
  };
  const debug_address_record* view(size_t i) const {
    zero_view& v = views_[next_view_++ % views_.size()];
    v = {{0, zeros_[i].symbol}, i};
    return &v.record;
  }

  sorted_records<zero_address_record> zeros_;
  sorted_records<debug_address_record> others_;
  bool at_zero_ = false;  // the cursor is one of the records at 0
  bool built_ = false;
  mutable std::array<zero_view, 8> views_{};
  mutable uint32_t next_view_ = 0;
};

}  // namespace zdb::debuginfo
