#include "sim/flash_ctl.h"

#include "sim/bytes.h"

#include <algorithm>

namespace zdb::sim {

FlashCtl::FlashCtl(Array array) : a_(std::move(array)) {
  blocks_ = layout(a_.size);
  programmed_.assign(a_.size / kUnit, 0);
  resets_seen_ = a_.reset_count ? a_.reset_count() : 0;
}

// Small blocks for boot code and parameters at the bottom, 128 KB blocks above.
std::vector<FlashBlock> FlashCtl::layout(uint32_t flash_size) {
  static const uint32_t kLow[] = {16, 16, 32, 32, 16, 16, 64, 64};
  std::vector<FlashBlock> v;
  uint32_t off = 0;
  for (uint32_t kb : kLow) {
    if (off + kb * 1024 > flash_size) break;
    v.push_back({off, kb * 1024});
    off += kb * 1024;
  }
  while (off < flash_size && v.size() < 32) {
    uint32_t n = std::min<uint32_t>(128 * 1024, flash_size - off);
    v.push_back({off, n});
    off += n;
  }
  return v;
}

// The controller forgets everything but the array (and what was programmed) at a chip reset.
void FlashCtl::sync() {
  uint64_t r = a_.reset_count ? a_.reset_count() : 0;
  if (r == resets_seen_) return;
  resets_seen_ = r;
  mode_ = bsel_ = 0;
  latch_.clear();
  busy_until_ = 0;
  peg_ = false;
  fail_addr_ = 0xFFFFFFFFu;
}

uint32_t FlashCtl::fmcr() {
  bool done = a_.now() >= busy_until_;
  uint32_t v = mode_ & (kErs | kPgm);
  if (!done) v |= kEhv;
  if (done) v |= kDone | (peg_ ? kPeg : 0);
  return v;
}

bool FlashCtl::reg_read(uint32_t off, unsigned size, uint32_t& value) {
  sync();
  uint32_t word = off & ~3u, w;
  if (word == 0x00) w = fmcr();
  else if (word == 0x04) w = bsel_;
  else if (word == 0x08) w = fail_addr_;
  else if (word == 0x0C) w = uint32_t(blocks_.size());
  else if (word >= 0x10 && word < 0x10 + 8 * blocks_.size())
    w = (word & 4) ? blocks_[(word - 0x10) / 8].size : blocks_[(word - 0x10) / 8].offset;
  else return false;
  value = register_part(w, off, size);
  return true;
}

bool FlashCtl::reg_write(uint32_t off, unsigned size, uint32_t value) {
  sync();
  if (size != 4) return false;                              // word registers
  if (off != 0 && off != 4) return off < 0x10 + 8 * blocks_.size(); // read-only ones ignore writes
  if (a_.now() < busy_until_) return true; // the controller ignores writes while busy
  if (off == 4) {
    bsel_ = blocks_.size() < 32 ? value & ((1u << blocks_.size()) - 1) : value;
    return true;
  }
  uint32_t mode = value & (kErs | kPgm | kEhv);
  if ((mode & kErs) && (mode & kPgm)) return true; // both modes at once: ignored
  bool start_now = (mode & kEhv) && !(mode_ & kEhv) && (mode & (kErs | kPgm));
  if (!(mode & kPgm)) latch_.clear();
  mode_ = mode & (kErs | kPgm);
  if (start_now) start();
  return true;
}

void FlashCtl::array_store(uint32_t off, unsigned size, uint32_t value) {
  sync();
  if (!(mode_ & kPgm) || a_.now() < busy_until_ || off + size > a_.size) return;
  for (unsigned k = 0; k < size; ++k) {
    uint32_t o = off + k;
    uint8_t b = uint8_t(value >> (8 * (size - 1 - k)));
    uint32_t unit = o & ~(kUnit - 1);
    auto it = std::find_if(latch_.begin(), latch_.end(), [&](const auto& e) { return e.first == unit; });
    if (it == latch_.end()) {
      latch_.push_back({unit, ~uint64_t{0}});
      it = latch_.end() - 1;
    }
    unsigned sh = 8 * (kUnit - 1 - (o - unit));
    it->second &= ~(uint64_t{0xFF} << sh) | (uint64_t{b} << sh);
  }
}

void FlashCtl::start() {
  fail_addr_ = 0xFFFFFFFFu;
  if (mode_ & kErs) {
    erase();
    busy_until_ = a_.now() + erase_ns;
  } else {
    program();
    busy_until_ = a_.now() + program_ns;
  }
  apply_stuck();
}

void FlashCtl::erase() {
  peg_ = bsel_ != 0;
  for (size_t n = 0; n < blocks_.size(); ++n) {
    if (!(bsel_ & (1u << n))) continue;
    const FlashBlock& b = blocks_[n];
    bool fail = fail_erase_ & (1u << n);
    fail_erase_ &= ~(1u << n);
    for (uint32_t k = 0; k < b.size; ++k) a_.poke(b.offset + k, 0xFF);
    std::fill(programmed_.begin() + b.offset / kUnit, programmed_.begin() + (b.offset + b.size) / kUnit, 0);
    if (fail) { // a failed erase leaves the block's first unit programmed
      for (uint32_t k = 0; k < kUnit; ++k) a_.poke(b.offset + k, 0x00);
      if (peg_) fail_addr_ = b.offset;
      peg_ = false;
    }
  }
}

void FlashCtl::program() {
  peg_ = !latch_.empty();
  for (const auto& [unit, mask] : latch_) {
    if (programmed_[unit / kUnit]) { // over-programming is refused; the unit stays as it was
      if (peg_) fail_addr_ = unit; // the first failure
      peg_ = false;
      continue;
    }
    programmed_[unit / kUnit] = 1;
    for (uint32_t k = 0; k < kUnit; ++k) {
      uint8_t m = uint8_t(mask >> (8 * (kUnit - 1 - k)));
      a_.poke(unit + k, a_.peek(unit + k) & m);
    }
  }
  latch_.clear();
}

void FlashCtl::stick_bits(uint32_t off, uint8_t mask, uint8_t value) {
  if (off < a_.size) stuck_.push_back({off, mask, value});
}

void FlashCtl::apply_stuck() {
  for (const Stuck& s : stuck_) a_.poke(s.off, uint8_t((a_.peek(s.off) & ~s.mask) | (s.value & s.mask)));
}

}  // namespace zdb::sim
