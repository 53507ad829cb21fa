// Records of one kind in blocks that never move, released as a whole: a record costs no
// allocation of its own, and its address stays valid until the arena is cleared.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zdb::debuginfo {

template <class T, size_t BlockSize = 1024>
class record_arena {
 public:
  record_arena() = default;
  record_arena(record_arena&&) noexcept = default;
  record_arena& operator=(record_arena&&) noexcept = default;

  // A default-constructed record at the end.
  T& emplace_back() {
    if (blocks_.empty() || used_ == BlockSize) {
      blocks_.push_back(std::make_unique<T[]>(BlockSize));
      used_ = 0;
    }
    return blocks_.back()[used_++];
  }
  T& back() { return blocks_.back()[used_ - 1]; }
  bool empty() const { return blocks_.empty(); }
  size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * BlockSize + used_; }
  // Every record in the order of creation.
  template <class F>
  void for_each(F&& f) {
    for (size_t b = 0; b < blocks_.size(); ++b)
      for (size_t i = 0, n = b + 1 == blocks_.size() ? used_ : BlockSize; i < n; ++i) f(blocks_[b][i]);
  }
  void clear() {
    std::vector<std::unique_ptr<T[]>>().swap(blocks_);
    used_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = 0;
};

}  // namespace zdb::debuginfo
