// The board as a whole: construction per device, simulated time, reset and power.
#include "sim/board.h"

#include <algorithm>

#include "sim/bytes.h"

namespace zdb::sim {
namespace {

constexpr uint32_t kRsrPors = 0x80000000u, kRsrErs = 0x40000000u, kRsrWkpcfg = 0x00008000u;
constexpr uint32_t kDbsrMrrHard = 0x10000000u, kDbsrMrrMask = 0x30000000u;
constexpr uint32_t kResetVector = 0xFFFFFFFCu;
// Flash blocks the boot assist module searches for a boot header, in order.
constexpr uint32_t kBootBlocks[] = {0x00000, 0x04000, 0x10000, 0x1C000, 0x20000, 0x30000};

TlbEntry tlb_entry(uint32_t ea, unsigned tsize, uint32_t wimge, bool vle) {
  TlbEntry t;
  t.mas1 = 0xC0000000u | (tsize << 8); // valid, protected
  t.mas2 = ea | wimge | (vle ? TlbEntry::kMas2Vle : 0);
  t.mas3 = ea | 0x3F;                   // all permissions
  return t;
}

}  // namespace

Board::Board(const DeviceInfo& device, BoardConfig config) : device_(device), config_(config) {
  cores_.resize(device_.cores);
  for (unsigned i = 0; i < device_.cores; ++i) {
    cores_[i].index = i;
    cores_[i].info = &device_.core[i];
    envs_.push_back(std::make_unique<CoreEnv>(*this, cores_[i]));
  }
  build_memory_map();
  chip_reset(kRsrPors);
  finish_reset();
}

std::unique_ptr<Board> Board::create(std::string_view device, BoardConfig config) {
  const DeviceInfo* d = find_device(device);
  return d ? std::make_unique<Board>(*d, config) : nullptr;
}

// The fractional instruction the idle time owes, as if each step had been taken one at a time.
void Board::settle_idle_time() {
  if (idle_ns_ && run_hook_) {
    constexpr uint64_t kNs = 1000000000u;
    run_remainder_ = uint64_t((run_remainder_ + (unsigned __int128)(idle_ns_ % kNs) * idle_hz_) % kNs);
  }
  idle_ns_ = 0;
  idle_hz_ = config_.core_hz;
}

void Board::set_run_hook(RunHook hook) {
  settle_idle_time();
  run_hook_ = std::move(hook);
}

// The wait in slices while a core runs (or the chip is in reset): each slice's instructions see the
// board time at its end, so device events fall between slices. Once nothing runs, the rest at once.
void Board::step(uint64_t ns) {
  const uint64_t slice = config_.run_slice_ns ? config_.run_slice_ns : ns;
  for (;;) {
    const uint64_t d = std::min(ns, slice);
    now_ns_ += d;
    ns -= d;
    step_slice(d);
    if (ns == 0) return;
    if (!(pending_soft_reset_ || in_chip_reset_ || any_core_running())) {
      now_ns_ += ns;
      step_slice(ns);
      return;
    }
  }
}

void Board::step_slice(uint64_t ns) {
  settle_idle_time();
  if (pending_soft_reset_) {
    uint32_t cause = pending_soft_reset_;
    pending_soft_reset_ = 0;
    async_reset(cause);
  }
  if (in_chip_reset_ && powered_ && !reset_pin_held_ && now_ns_ >= reset_until_ns_) finish_reset();
  if (!run_hook_) return;
  // In 128 bits: a wait of minutes at 100 MHz passes 2^64 in 64.
  const unsigned __int128 work = (unsigned __int128)ns * config_.core_hz + run_remainder_;
  const uint64_t n = uint64_t(work / 1000000000u);
  run_remainder_ = uint64_t(work % 1000000000u);
  if (!n) return;
  for (auto& c : cores_)
    if (!c.in_reset && c.mode == CoreMode::Running) run_hook_(*this, c, n);
}

void Board::chip_reset(uint32_t rsr_cause) {
  ++counters.resets;
  in_chip_reset_ = true;
  pending_rsr_ = rsr_cause;
  for (auto& c : cores_) {
    c.in_reset = true;
    c.ir_pending = false;
  }
}

void Board::set_reset_pin(bool held) {
  if (held == reset_pin_held_) return;
  reset_pin_held_ = held;
  if (held) {
    chip_reset(kRsrErs);
  } else {
    reset_until_ns_ = now_ns_ + config_.reset_extension_ns;
    advance(0);
  }
}

void Board::async_reset(uint32_t rsr_cause) {
  if (!powered_) return;
  chip_reset(rsr_cause);
  reset_until_ns_ = now_ns_ + config_.reset_extension_ns;
}

void Board::set_power(bool on) {
  if (on == powered_) return;
  powered_ = on;
  if (!on) {
    tap_ = TapState::TestLogicReset;
    test_logic_reset();
    for (auto& c : cores_) {
      c.once = OnceState{};
      c.nexus = NexusState{};
    }
    chip_reset(0);
    return;
  }
  for (auto& r : regions_)
    if (r.kind == RegionKind::Ram) std::fill(r.bytes.begin(), r.bytes.end(), 0);
  std::fill(siu_regs_.begin(), siu_regs_.end(), 0);
  tdo_ = true;
  reset_pin_held_ = !(data_ & 0x08); // the line may have moved while the chip had no power
  chip_reset(kRsrPors);
  reset_until_ns_ = now_ns_ + config_.reset_extension_ns;
  advance(0);
}

void Board::reset_core(Core& c) {
  uint32_t dbsr = (c.once.dbsr & ~kDbsrMrrMask) | kDbsrMrrHard;
  uint32_t ocr_keep = c.once.ocr;
  uint16_t ocmd_keep = c.once.ocmd;
  bool enabled = c.once.enabled;
  c.cpu = CoreState{};
  c.once = OnceState{};
  c.once.ocr = ocr_keep; // the OnCE side is reset only from JTAG or by power-on
  c.once.ocmd = ocmd_keep;
  c.once.enabled = enabled;
  c.once.dbsr = dbsr;
  for (auto& t : c.tlb) t = TlbEntry{};
  for (auto& m : c.mas) m = 0;
  c.pid0 = c.mmucsr0 = c.mcsr = c.hid0 = c.hid1 = c.tcr = c.tsr = c.dec = c.decar = 0;
  c.tbl = c.tbu = c.l1csr0 = c.bucsr = c.dbcnt = 0;
  c.mode = CoreMode::Running;
  c.ir_pending = false;
}

void Board::finish_reset() {
  in_chip_reset_ = false;
  siu_rsr_ = pending_rsr_ | kRsrWkpcfg;
  pending_rsr_ = 0;
  for (auto& c : cores_) reset_core(c);
  boot(cores_[0]); // a second core stays in reset until the first starts it
  for (auto& c : cores_)
    if (c.nexus.waiting) nexus_access(c);
}

uint32_t Board::boot_start(bool* vle) const {
  if (vle) *vle = false;
  for (uint32_t off : kBootBlocks) {
    uint8_t b[8];
    if (off + 8 > device_.flash_size || !peek_bytes(off, b, 8)) continue;
    if (b[1] != 0x5A) continue; // RCHW boot identifier, word 0 bits 23..16
    if (vle) *vle = b[0] & 0x01;
    return get_be(b + 4, 4);
  }
  return kResetVector;
}

// What the boot assist module leaves behind: TLB1 entries for the memory map and the PC at boot_start().
void Board::boot(Core& c) {
  bool vle;
  uint32_t start = boot_start(&vle);
  if (c.info->has_mmu) {
    c.tlb[0] = tlb_entry(0xFFF00000, 5, 0x0A, false);         // peripheral bridge B and boot ROM, 1 MB
    c.tlb[1] = tlb_entry(0x00000000, 7, 0x00, vle);           // internal flash, 16 MB
    c.tlb[2] = tlb_entry(0x20000000, 7, 0x0A, vle);           // external bus, 16 MB
    c.tlb[3] = tlb_entry(0x40000000, 4, 0x08, vle);           // internal SRAM, 256 KB
    c.tlb[4] = tlb_entry(0xC3F00000, 5, 0x0A, false);   // peripheral bridge A, 1 MB
  }
  c.cpu.pc = start;
  c.in_reset = false;
  c.once.ctl = 0;
  if (c.once.ocr & ocr::Dr) enter_debug(c, 0);
  else c.mode = CoreMode::Running;
}

void Board::start_core(unsigned index, uint32_t pc) {
  if (index >= cores_.size() || in_chip_reset_) return;
  Core& c = cores_[index];
  c.in_reset = false;
  c.cpu.pc = pc;
  if (c.once.ocr & ocr::Dr) enter_debug(c, 0);
  else c.mode = CoreMode::Running;
}

void Board::hold_core_in_reset(unsigned index) {
  if (index == 0 || index >= cores_.size() || cores_[index].in_reset) return;
  Core& c = cores_[index];
  reset_core(c);
  c.in_reset = true;
}

void Board::force_mode(unsigned index, CoreMode mode) {
  if (index >= cores_.size()) return;
  Core& c = cores_[index];
  if (mode == CoreMode::Debug) enter_debug(c, 0);
  else c.mode = mode;
}

}  // namespace zdb::sim
