// Records ordered by address in one array of chunks, with no links: line rows and address records,
// millions of them in a large program, cost their own fields only. A record goes where the walk of a
// linked list from the record placed last (the cursor) would put it: coming from a higher cursor above
// its equals, from a lower one below them, beside an equal cursor just below it. Records move as
// others are placed: their addresses hold until the next insertion.
// A run of records placed each just below the one before (the locals of a program share one address)
// waits aside and goes in as one block when the run ends: in place one by one, each would move the
// records above it.
// Once built, the chunks are full but the last and the records form the tree of minimum height whose
// in-order is the list order (the middle of each half is its root): searched without any link.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "debuginfo/record_arena.h"

namespace zdb::debuginfo {

template <class R>
class sorted_records {
  static_assert(std::is_trivially_copyable_v<R>);

 public:
  static constexpr uint32_t chunk_shift = 9;
  static constexpr uint32_t chunk_size = uint32_t{1} << chunk_shift;

  sorted_records() = default;
  sorted_records(sorted_records&&) noexcept = default;
  sorted_records& operator=(sorted_records&&) noexcept = default;

  bool empty() const { return size_ == 0 && run_count_ == 0; }
  size_t size() const { return size_ + run_count_; }
  bool built() const { return built_; }
  void clear() {
    std::vector<chunk>().swap(chunks_);
    run_.reset();
    run_count_ = 0;
    size_ = 0;
    cursor_ = {};
    built_ = false;
  }

  // ---- Placing ----
  // A record where the cursor walk puts it; it becomes the cursor. Throws std::bad_alloc.
  // The places nearly every record goes (behind the last record, just below an equal cursor, just above
  // the cursor) are taken inline while their chunk has room.
  [[gnu::always_inline]] R& insert(const R& r) {
    built_ = false;
    if (run_count_) {
      if (r.address == run_[0].address && run_count_ < chunk_size) [[likely]] {
        R& slot = run_[run_count_++];
        slot = r;
        return slot;
      }
      settle();
    }
    if (!chunks_.empty()) [[likely]] {
      const uint32_t a = r.address;
      chunk& last = chunks_.back();
      if (a > last.items[last.count - 1].address) {
        if (last.count < chunk_size) {
          cursor_ = {static_cast<uint32_t>(chunks_.size() - 1), last.count};
          R* slot = last.items.get() + last.count++;
          *slot = r;
          ++size_;
          return *slot;
        }
      } else if (chunk& k = chunks_[cursor_.chunk]; k.count < chunk_size) {
        R* slot = k.items.get() + cursor_.at;
        const uint32_t c = slot->address;
        if (a == c && k.count - cursor_.at > 4) return start_run(r);
        if (a == c || (a > c && cursor_.at + 1 < k.count && a < slot[1].address)) {
          if (a != c) {
            ++slot;
            ++cursor_.at;
          }
          shift_up(slot, k.count - cursor_.at);
          *slot = r;
          ++k.count;
          ++size_;
          return *slot;
        }
      }
    }
    return insert_elsewhere(r);
  }

  // r behind every record, or at the first place whose record is not below it: where the cursor walk
  // puts it when the cursor lies in another list (address_records). It becomes the cursor.
  R& push_back(const R& r) {
    settle();
    built_ = false;
    return put(chunks_.empty() ? place{} : place{static_cast<uint32_t>(chunks_.size() - 1), chunks_.back().count}, r);
  }
  R& insert_lowest(const R& r) {
    settle();
    built_ = false;
    return chunks_.empty() ? put({}, r) : put(bound(r.address, false), r);
  }

  // Records make(0) .. make(n - 1), each where insert() puts it; `placed` counts them, also when one
  // throws. A rising stretch behind the last record (most of a batch) is copied in by a tight loop.
  template <class Make>
  void insert_each(size_t n, size_t& placed, Make&& make) {
    while (placed < n) {
      if (!run_count_ && !chunks_.empty()) {
        chunk& last = chunks_.back();
        R* const items = last.items.get();
        const uint32_t was = last.count;
        uint32_t c = was;
        uint32_t top = items[c - 1].address;
        size_t i = placed;
        for (; i < n && c < chunk_size; ++i) {
          const R r = make(i);
          if (r.address <= top) break;
          items[c++] = r;
          top = r.address;
        }
        if (c != was) {
          last.count = c;
          size_ += c - was;
          cursor_ = {static_cast<uint32_t>(chunks_.size() - 1), c - 1};
          built_ = false;
          placed = i;
          continue;
        }
      }
      insert(make(placed));
      ++placed;
    }
  }

  // ---- Tree ----
  // Chunks filled to the brim, so that a position is found by shifts; the cursor stays the same record.
  void build() {
    settle();
    if (size_ == 0) return;
    const size_t cursor_index = index_of(cursor_);
    size_t w = 0;  // records written so far
    for (size_t c = 0; c < chunks_.size(); ++c) {
      const uint32_t n = chunks_[c].count;
      for (uint32_t done = 0; done < n;) {
        chunk& to = chunks_[w >> chunk_shift];
        const uint32_t off = static_cast<uint32_t>(w & (chunk_size - 1));
        const uint32_t step = std::min(n - done, chunk_size - off);
        std::memmove(to.items.get() + off, chunks_[c].items.get() + done, step * sizeof(R));
        done += step;
        w += step;
      }
    }
    const size_t used = (size_ + chunk_size - 1) >> chunk_shift;
    for (size_t c = 0; c < used; ++c)
      chunks_[c].count = c + 1 < used ? chunk_size : static_cast<uint32_t>(size_ - (used - 1) * chunk_size);
    chunks_.resize(used);
    cursor_ = place_of(cursor_index);
    built_ = true;
  }
  // Back to a list: the cursor becomes the tree's root.
  void flatten() {
    if (!built_) return;
    built_ = false;
    cursor_ = place_of(std::bit_floor(size_) - 1);
  }
  // Back to a list whose cursor is the record at list position i (from 0), or, i past the end, none of
  // this list's.
  void flatten_to(size_t i) {
    if (!built_) return;
    built_ = false;
    if (i < size_) cursor_ = place_of(i);
  }
  // Built: the record at list position i (from 0).
  R& operator[](size_t i) { return chunks_[i >> chunk_shift].items[i & (chunk_size - 1)]; }
  const R& operator[](size_t i) const { return chunks_[i >> chunk_shift].items[i & (chunk_size - 1)]; }
  size_t index_of(const R* r) const {
    settle();
    for (size_t c = 0, before = 0; c < chunks_.size(); before += chunks_[c].count, ++c)
      if (r >= chunks_[c].items.get() && r < chunks_[c].items.get() + chunks_[c].count)
        return before + static_cast<size_t>(r - chunks_[c].items.get());
    return size_;
  }
  // Built: the first record in list order at the address, or nil.
  R* find_lowest(uint32_t address) {
    settle();
    const place p = bound(address, false);
    if (p.chunk >= chunks_.size() || p.at >= chunks_[p.chunk].count) return nullptr;
    R& r = at(p);
    return r.address == address ? &r : nullptr;
  }
  // Built: the first record at the address on the path from the root, as the tree search finds it.
  R* find_on_path(uint32_t address) {
    settle();
    const size_t n = size_;
    for (size_t p = n ? std::bit_floor(n) : 0; p;) {  // positions from 1
      R& r = (*this)[p - 1];
      if (r.address == address) return &r;
      const auto [lower, higher] = children(p, n);
      p = address < r.address ? lower : higher;
    }
    return nullptr;
  }
  // Built: the tree children of position p (from 1) among n; 0 for none.
  static std::pair<size_t, size_t> children(size_t p, size_t n) {
    if (p & 1) return {0, 0};
    const size_t half = size_t{1} << (std::countr_zero(p) - 1);
    if (p + 2 * half - 1 <= n) return {p - half, p + half};
    return {p - half, n > p ? p + std::bit_floor(n - p) : 0};
  }

  // ---- Reading in list order ----
  template <class T>
  class basic_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = R;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;
    basic_iterator() = default;
    basic_iterator(const sorted_records* s, uint32_t c, uint32_t i) : s_(s), c_(c), i_(i) {}
    T& operator*() const { return s_->chunks_[c_].items[i_]; }
    T* operator->() const { return &**this; }
    basic_iterator& operator++() {
      if (++i_ == s_->chunks_[c_].count) {
        ++c_;
        i_ = 0;
      }
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.c_ == b.c_ && a.i_ == b.i_; }

   private:
    const sorted_records* s_ = nullptr;
    uint32_t c_ = 0, i_ = 0;
  };
  using iterator = basic_iterator<R>;
  using const_iterator = basic_iterator<const R>;
  iterator begin() { return {settled(), 0, 0}; }
  iterator end() { return {settled(), static_cast<uint32_t>(chunks_.size()), 0}; }
  const_iterator begin() const { return {settled(), 0, 0}; }
  const_iterator end() const { return {settled(), static_cast<uint32_t>(chunks_.size()), 0}; }
  // The records at one address, in list order, from the first.
  iterator lower_bound(uint32_t address) {
    settle();
    const place p = bound(address, false);
    if (p.chunk >= chunks_.size() || p.at >= chunks_[p.chunk].count) return end();
    return {this, p.chunk, p.at};
  }

  const_iterator lower_bound(uint32_t address) const {
    settle();
    const place p = bound(address, false);
    if (p.chunk >= chunks_.size() || p.at >= chunks_[p.chunk].count) return end();
    return {this, p.chunk, p.at};
  }

  size_t held_bytes() const {
    return heap_block_bytes(chunks_.capacity() * sizeof(chunk)) +
           chunks_.size() * heap_block_bytes(chunk_size * sizeof(R)) +
           (run_ ? heap_block_bytes(chunk_size * sizeof(R)) : 0);
  }

 private:
  struct chunk {
    std::unique_ptr<R[]> items;
    uint32_t count = 0;
  };
  struct place {
    uint32_t chunk = 0;
    uint32_t at = 0;  // may be the chunk's count: just behind its last record
  };

  R& at(place p) { return chunks_[p.chunk].items[p.at]; }
  place place_of(size_t i) const {
    return {static_cast<uint32_t>(i >> chunk_shift), static_cast<uint32_t>(i & (chunk_size - 1))};
  }
  size_t index_of(place p) const {
    if (built_) return (size_t{p.chunk} << chunk_shift) + p.at;
    size_t before = 0;
    for (uint32_t c = 0; c < p.chunk; ++c) before += chunks_[c].count;
    return before + p.at;
  }
  place following(place p) const {
    return p.at + 1 < chunks_[p.chunk].count ? place{p.chunk, p.at + 1} : place{p.chunk + 1, 0};
  }
  // The first place whose record is above the address (above: true) or not below it; the end of the
  // last chunk when there is none.
  place bound(uint32_t a, bool above) const {
    auto before = [a, above](uint32_t x) { return above ? x <= a : x < a; };
    const auto c = std::partition_point(chunks_.begin(), chunks_.end(),
                                        [&](const chunk& k) { return before(k.items[k.count - 1].address); });
    if (c == chunks_.end()) return {static_cast<uint32_t>(chunks_.size() - 1), chunks_.back().count};
    const R* first = c->items.get();
    const R* p = std::partition_point(first, first + c->count, [&](const R& r) { return before(r.address); });
    return {static_cast<uint32_t>(c - chunks_.begin()), static_cast<uint32_t>(p - first)};
  }
  chunk& new_chunk(uint32_t c) {
    chunk k;
    k.items = std::make_unique_for_overwrite<R[]>(chunk_size);
    return *chunks_.insert(chunks_.begin() + c, std::move(k));
  }
  // r goes just below the cursor and opens a run: the records that follow it at its address go
  // each below the one before, until one at another address comes or the list is read.
  [[gnu::noinline]] R& start_run(const R& r) {
    if (!run_) run_ = std::make_unique_for_overwrite<R[]>(chunk_size);
    run_[0] = r;
    run_count_ = 1;
    return run_[0];
  }
  // The run into the list just below the cursor, last record lowest; that record becomes the cursor.
  [[gnu::noinline]] void settle_run() {
    const uint32_t n = run_count_;
    run_count_ = 0;
    const place p = cursor_;
    const uint32_t tail = chunks_[p.chunk].count - p.at;  // the cursor record and those above it
    // The records from p on become the run, reversed, then the tail. What the chunk cannot hold goes on
    // in front of the next chunk when that has the room, else in a chunk of its own: chunks stay full.
    const uint32_t rest = chunks_[p.chunk].count + n > chunk_size ? chunks_[p.chunk].count + n - chunk_size : 0;
    R* next = nullptr;
    if (rest) {
      if (p.chunk + 1 < chunks_.size() && chunks_[p.chunk + 1].count + rest <= chunk_size) {
        chunk& following = chunks_[p.chunk + 1];
        std::memmove(following.items.get() + rest, following.items.get(), following.count * sizeof(R));
        following.count += rest;
        next = following.items.get();
      } else {
        chunk& own = new_chunk(p.chunk + 1);
        own.count = rest;
        next = own.items.get();
      }
    }
    chunk& k = chunks_[p.chunk];
    R* const from = k.items.get() + p.at;
    const uint32_t room = chunk_size - p.at;  // places of the sequence in this chunk, when it overflows
    // Sequence position i (run first, then tail) lands at from[i], or next[i - room] past the chunk.
    if (rest) {
      for (uint32_t j = tail; j-- > 0 && n + j >= room;) next[n + j - room] = from[j];
      const uint32_t staying = n < room ? std::min(tail, room - n) : 0;
      std::memmove(from + n, from, staying * sizeof(R));
      k.count = chunk_size;
    } else {
      std::memmove(from + n, from, tail * sizeof(R));
      k.count += n;
    }
    for (uint32_t i = 0; i < n; ++i) {
      R& to = rest && i >= room ? next[i - room] : from[i];
      to = run_[n - 1 - i];
    }
    size_ += n;
    cursor_ = p;
  }
  void settle() {
    if (run_count_) settle_run();
  }
  // Reading: the run is placed first. Nothing a reader sees changes by it.
  void settle() const { const_cast<sorted_records*>(this)->settle(); }
  const sorted_records* settled() const {
    settle();
    return this;
  }
  // Any place, and the chunk full at the places insert takes inline.
  [[gnu::noinline]] R& insert_elsewhere(const R& r) {
    if (chunks_.empty()) return put({0, 0}, r);
    const uint32_t a = r.address;
    const chunk& last = chunks_.back();
    if (a > last.items[last.count - 1].address) return put({static_cast<uint32_t>(chunks_.size() - 1), last.count}, r);
    const uint32_t c = at(cursor_).address;
    if (a == c) return start_run(r);
    if (a > c) {
      // Interleaved rising runs: most often just above the cursor, below its neighbour.
      const place next = following(cursor_);
      if (next.chunk < chunks_.size() && a < at(next).address) return put(next, r);
      return put(bound(a, false), r);
    }
    return put(bound(a, true), r);
  }
  // The n records from `from` on, one place up: a few by hand, where a call would cost more than the
  // copy.
  static void shift_up(R* from, uint32_t n) {
    if (n > 4) {
      std::memmove(from + 1, from, n * sizeof(R));
      return;
    }
    switch (n) {
      case 4: from[4] = from[3]; [[fallthrough]];
      case 3: from[3] = from[2]; [[fallthrough]];
      case 2: from[2] = from[1]; [[fallthrough]];
      case 1: from[1] = from[0]; [[fallthrough]];
      default: break;
    }
  }
  // r at place p; what was at p and above moves up.
  R& put(place p, const R& r) {
    if (chunks_.empty()) new_chunk(0);
    chunk* k = &chunks_[p.chunk];
    if (k->count == chunk_size) {
      if (p.at == 0 && p.chunk > 0 && chunks_[p.chunk - 1].count < chunk_size) {
        p = {p.chunk - 1, chunks_[p.chunk - 1].count};  // the end of the chunk below
      } else if (p.at == 0 || p.at == chunk_size) {
        // A chunk of its own: rising runs go on filling it.
        if (p.at) ++p.chunk;
        new_chunk(p.chunk);
        p.at = 0;
      } else {
        // What lies above the record moves in front of the next chunk when that has the room, else to a
        // chunk of its own. A rising run goes on above the record: it stays at the end of its chunk, which
        // the run fills.
        const uint32_t moved = chunk_size - p.at;
        chunk* above;
        if (p.chunk + 1 < chunks_.size() && chunks_[p.chunk + 1].count + moved <= chunk_size) {
          above = &chunks_[p.chunk + 1];
          std::memmove(above->items.get() + moved, above->items.get(), above->count * sizeof(R));
        } else {
          above = &new_chunk(p.chunk + 1);
        }
        chunk& left = chunks_[p.chunk];
        std::memcpy(above->items.get(), left.items.get() + p.at, moved * sizeof(R));
        above->count += moved;
        left.count = p.at;
      }
      k = &chunks_[p.chunk];
    }
    R* slot = k->items.get() + p.at;
    shift_up(slot, k->count - p.at);
    *slot = r;
    ++k->count;
    ++size_;
    cursor_ = p;
    return *slot;
  }

  std::vector<chunk> chunks_;
  size_t size_ = 0;  // placed records, without the run
  place cursor_;
  bool built_ = false;
  std::unique_ptr<R[]> run_;  // the run waiting to be placed, in arrival order
  uint32_t run_count_ = 0;
};

}  // namespace zdb::debuginfo
