#include "sim/flash_ctl.h"

#include "sim/bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zdb::sim {

FlashCtl::FlashCtl(Array array, bool dual_core_family) : a_(std::move(array)) {
  blocks_ = layout(a_.size, dual_core_family);
  for (const FlashBlock& b : blocks_) {
    uint32_t bit = 1u << b.index;
    if (b.space == FlashBlock::Low) low_valid_ |= bit;
    else if (b.space == FlashBlock::Mid) mid_valid_ |= bit << kMidShift;
    else high_valid_ |= bit;
  }
  programmed_.assign(a_.size / kUnit, 0);
  resets_seen_ = a_.reset_count ? a_.reset_count() : 0;
  reset_registers();
}

// Low address space, two 128 KB mid blocks, then 128 KB high blocks. The MPC5554 family's low blocks
// start at the boot assist module's six header addresses.
std::vector<FlashBlock> FlashCtl::layout(uint32_t flash_size, bool dual_core_family) {
  static const uint32_t kLow55xx[] = {16, 48, 48, 16, 64, 64};
  static const uint32_t kLow5516[] = {16, 16, 32, 32, 16, 16, 64, 64};
  std::vector<FlashBlock> v;
  uint32_t off = 0;
  auto add = [&](uint32_t kb, FlashBlock::Space s, uint8_t index) {
    if (uint64_t(off) + kb * 1024 > flash_size) return false;
    v.push_back({off, kb * 1024, s, index});
    off += kb * 1024;
    return true;
  };
  const uint32_t* low = dual_core_family ? kLow5516 : kLow55xx;
  const size_t nlow = dual_core_family ? std::size(kLow5516) : std::size(kLow55xx);
  for (size_t i = 0; i < nlow; ++i)
    if (!add(low[i], FlashBlock::Low, uint8_t(i))) return v;
  for (uint8_t i = 0; i < 2; ++i)
    if (!add(128, FlashBlock::Mid, i)) return v;
  for (uint8_t i = 0; i < 28; ++i)
    if (!add(128, FlashBlock::High, i)) return v;
  return v;
}

int FlashCtl::block_of(uint32_t off) const {
  for (size_t n = 0; n < blocks_.size(); ++n)
    if (off >= blocks_[n].offset && off - blocks_[n].offset < blocks_[n].size) return int(n);
  return -1;
}

// After a reset the lock registers load from the shadow row, which is erased: every block locked.
void FlashCtl::reset_registers() {
  lmlr_ = {low_valid_ | mid_valid_ | kShadowLock, false};
  slmlr_ = {low_valid_ | mid_valid_ | kShadowLock, false};
  hlr_ = {high_valid_, false};
  lmsr_ = hsr_ = biucr_ = biuapr_ = 0;
  mode_ = 0;
  interlocked_ = false;
  page_written_ = 0;
  ar_ = 0;
  peg_ = true;
  busy_until_ = 0;
}

// The controller forgets everything but the array (and what was programmed) at a chip reset.
void FlashCtl::sync() {
  uint64_t r = a_.reset_count ? a_.reset_count() : 0;
  if (r == resets_seen_) return;
  resets_seen_ = r;
  reset_registers();
}

bool FlashCtl::busy() const { return (mode_ & kEhv) && a_.now() < busy_until_; }

uint32_t FlashCtl::mcr() const {
  uint32_t v = mode_ & (kErs | kPgm | kEhv);
  if (!busy()) v |= kDone | (peg_ ? kPeg : 0);
  return v;
}

bool FlashCtl::reg_read(uint32_t off, unsigned size, uint32_t& value) {
  sync();
  uint32_t w;
  switch (off & ~3u) {
  case kMcr: w = mcr(); break;
  case kLmlr: w = lmlr_.bits | (lmlr_.enabled ? kLockEnable : 0); break;
  case kHlr: w = hlr_.bits | (hlr_.enabled ? kLockEnable : 0); break;
  case kSlmlr: w = slmlr_.bits | (slmlr_.enabled ? kLockEnable : 0); break;
  case kLmsr: w = lmsr_; break;
  case kHsr: w = hsr_; break;
  case kAr: w = ar_; break;
  case kBiucr: w = biucr_; break;
  case kBiuapr: w = biuapr_; break;
  default: return false;
  }
  value = register_part(w, off, size);
  return true;
}

// A lock register takes lock bits only after its password has set the enable bit (until reset).
void FlashCtl::write_lock(Locks& l, uint32_t value, uint32_t password, uint32_t valid) {
  if (!l.enabled) l.enabled = value == password;
  else l.bits = value & valid;
}

bool FlashCtl::reg_write(uint32_t off, unsigned size, uint32_t value) {
  sync();
  if (size != 4 || (off & 3)) return false; // word registers
  const bool hv = mode_ & kEhv;
  switch (off) {
  case kMcr: {
    if (hv) {
      // Only clearing EHV is taken while high voltage is on; during an operation that aborts it.
      if (!(value & kEhv)) {
        if (busy()) {
          busy_until_ = a_.now();
          peg_ = false;
        }
        mode_ &= ~kEhv;
        interlocked_ = false; // the next store starts the next page (or erase) of this mode
        page_written_ = 0;
      }
      return true;
    }
    const uint32_t modes = value & (kErs | kPgm);
    if (modes == (kErs | kPgm)) return true; // both at once: ignored
    if ((mode_ & kPgm) && (modes & kErs)) return true;
    if ((mode_ & kErs) && (modes & kPgm)) return true;
    if (modes != (mode_ & (kErs | kPgm))) { // a sequence ends or begins
      interlocked_ = false;
      page_written_ = 0;
    }
    mode_ = modes;
    if ((value & kEhv) && modes && interlocked_) start();
    return true;
  }
  case kLmlr:
    if (!hv) write_lock(lmlr_, value, kLmlrPassword, low_valid_ | mid_valid_ | kShadowLock);
    return true;
  case kHlr:
    if (!hv) write_lock(hlr_, value, kHlrPassword, high_valid_);
    return true;
  case kSlmlr:
    if (!hv) write_lock(slmlr_, value, kSlmlrPassword, low_valid_ | mid_valid_ | kShadowLock);
    return true;
  case kLmsr:
    if (!hv) lmsr_ = value & (low_valid_ | mid_valid_);
    return true;
  case kHsr:
    if (!hv) hsr_ = value & high_valid_;
    return true;
  case kAr: return true; // read only
  case kBiucr: biucr_ = value; return true;
  case kBiuapr: biuapr_ = value; return true;
  default: return false;
  }
}

void FlashCtl::array_store(uint32_t off, unsigned size, uint32_t value) {
  sync();
  if ((mode_ & kEhv) || !(mode_ & (kPgm | kErs)) || uint64_t(off) + size > a_.size) return;
  if (!interlocked_) { // the interlock write: it names the page (program) or just arms the erase
    interlocked_ = true;
    ar_ = off & ~(kUnit - 1);
    page_ = off & ~(kPage - 1);
    page_written_ = 0;
    std::memset(page_data_, 0xFF, sizeof page_data_);
  }
  if (!(mode_ & kPgm)) return; // erase: the data means nothing
  for (unsigned k = 0; k < size; ++k) {
    uint32_t o = off + k;
    if ((o & ~(kPage - 1)) != page_) continue; // outside the interlocked page: dropped
    page_data_[o - page_] = uint8_t(value >> (8 * (size - 1 - k)));
    page_written_ |= 1u << ((o - page_) / kUnit);
  }
}

bool FlashCtl::block_locked(const FlashBlock& b) const {
  switch (b.space) {
  case FlashBlock::Low: return ((lmlr_.bits | slmlr_.bits) >> b.index) & 1;
  case FlashBlock::Mid: return ((lmlr_.bits | slmlr_.bits) >> (kMidShift + b.index)) & 1;
  default: return (hlr_.bits >> b.index) & 1;
  }
}

bool FlashCtl::block_selected(const FlashBlock& b) const {
  switch (b.space) {
  case FlashBlock::Low: return (lmsr_ >> b.index) & 1;
  case FlashBlock::Mid: return (lmsr_ >> (kMidShift + b.index)) & 1;
  default: return (hsr_ >> b.index) & 1;
  }
}

void FlashCtl::start() {
  mode_ |= kEhv;
  if (mode_ & kErs) {
    peg_ = erase();
    busy_until_ = a_.now() + erase_ns;
  } else {
    peg_ = program();
    busy_until_ = a_.now() + program_ns;
  }
  if (on_start) on_start(mode_ & kErs);
}

// Erases every selected, unlocked block. A selected block that is locked stays as it is and clears
// PEG, as does an erase with nothing selected.
bool FlashCtl::erase() {
  bool ok = true, any = false;
  std::vector<uint8_t> ones;
  for (size_t n = 0; n < blocks_.size(); ++n) {
    const FlashBlock& b = blocks_[n];
    if (!block_selected(b)) continue;
    any = true;
    if (block_locked(b)) {
      ok = false;
      continue;
    }
    ones.assign(b.size, 0xFF);
    a_.write(b.offset, ones.data(), b.size);
    std::fill(programmed_.begin() + b.offset / kUnit, programmed_.begin() + (b.offset + b.size) / kUnit, 0);
    if (n < 64 && (fail_erase_ >> n) & 1) {
      fail_erase_ &= ~(uint64_t{1} << n);
      const uint8_t zeros[kUnit] = {};
      a_.write(b.offset, zeros, kUnit);
      programmed_[b.offset / kUnit] = 1;
      ar_ = b.offset;
      ok = false;
    }
  }
  apply_stuck();
  for (const Stuck& s : stuck_) { // a bit stuck at 0 in an erased block fails the erase verify
    int n = block_of(s.off);
    if (n >= 0 && block_selected(blocks_[n]) && !block_locked(blocks_[n]) && (s.value & s.mask) != s.mask) {
      ok = false;
      ar_ = s.off & ~(kUnit - 1);
    }
  }
  return ok && any;
}

// Programs the doublewords of the interlocked page that received data. A doubleword already
// programmed since its erase is refused and stays as it was; a locked block takes nothing.
bool FlashCtl::program() {
  int n = block_of(page_);
  if (n < 0 || block_locked(blocks_[n]) || !page_written_) return false;
  bool ok = true;
  uint8_t want[kPage];
  a_.read(page_, want, kPage);
  for (uint32_t d = 0; d < kPage / kUnit; ++d) {
    if (!((page_written_ >> d) & 1)) continue;
    uint32_t unit = page_ + d * kUnit;
    if (programmed_[unit / kUnit]) {
      if (ok) ar_ = unit;
      ok = false;
      continue;
    }
    programmed_[unit / kUnit] = 1;
    for (uint32_t k = 0; k < kUnit; ++k) want[d * kUnit + k] &= page_data_[d * kUnit + k];
    a_.write(unit, want + d * kUnit, kUnit);
  }
  apply_stuck();
  uint8_t got[kPage];
  a_.read(page_, got, kPage);
  for (uint32_t k = 0; k < kPage; ++k) { // a stuck bit that kept its value fails the program verify
    if (((page_written_ >> (k / kUnit)) & 1) && got[k] != want[k] && ok) {
      ok = false;
      ar_ = (page_ + k) & ~(kUnit - 1);
    }
  }
  page_written_ = 0;
  return ok;
}

void FlashCtl::array_loaded() {
  const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(a_.size);
  if (a_.size) a_.read(0, bytes.get(), a_.size);
  // A stuck bit says nothing of whether its unit was programmed (a file saved with it reads stuck).
  for (const Stuck& s : stuck_) bytes[s.off] |= s.mask;
  // A unit is one doubleword: erased when all its bits are set (a load at start-up walks the whole array).
  static_assert(kUnit == sizeof(uint64_t));
  for (uint32_t u = 0; u < a_.size / kUnit; ++u) {
    uint64_t word;
    std::memcpy(&word, bytes.get() + size_t(u) * kUnit, kUnit);
    programmed_[u] = word != ~uint64_t{0};
  }
  apply_stuck();
}

void FlashCtl::stick_bits(uint32_t off, uint8_t mask, uint8_t value) {
  if (off >= a_.size) return;
  stuck_.push_back({off, mask, value});
  apply_stuck();
}

bool FlashCtl::fail_next_erase_at(uint32_t off) {
  int n = block_of(off);
  if (n < 0) return false;
  fail_next_erase(uint64_t{1} << n);
  return true;
}

void FlashCtl::apply_stuck() {
  for (const Stuck& s : stuck_) {
    uint8_t b = 0xFF;
    a_.read(s.off, &b, 1);
    b = uint8_t((b & ~s.mask) | (s.value & s.mask));
    a_.write(s.off, &b, 1);
  }
}

}  // namespace zdb::sim
