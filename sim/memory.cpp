// The memory map (flash, SRAM, SIU, width-limited blocks, bus-error holes), TLB1 translation and
// the core path's environment for the instruction engine.
#include "sim/board.h"
#include "sim/bytes.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace zdb::sim {
namespace {

constexpr uint32_t kMsrPr = 0x4000, kMsrIs = 0x20, kMsrDs = 0x10;
constexpr uint32_t kMas3Sr = 0x01, kMas3Ur = 0x02, kMas3Sw = 0x04, kMas3Uw = 0x08, kMas3Sx = 0x10, kMas3Ux = 0x20;
constexpr uint32_t kEdm = 0x80000000u;
constexpr uint32_t kMmucsr0Bypass = 0x80000000u; // dual-core device: translation off on Z1

}  // namespace

void Board::build_memory_map() {
  regions_.clear();
  spans_.clear();
  Region flash;
  flash.base = 0;
  flash.size = device_.flash_size;
  flash.kind = RegionKind::Flash;
  flash.bytes.assign(device_.flash_size, 0xFF);
  map(std::move(flash));

  Region sram;
  sram.base = 0x40000000;
  sram.size = device_.sram_size;
  sram.bytes.assign(device_.sram_size, 0);
  map(std::move(sram));

  siu_regs_.assign(0x4000, 0);
  Region siu;
  siu.base = device_.siu_base;
  siu.size = 0x4000;
  siu.kind = RegionKind::Device;
  siu.hooks.read = [this](uint32_t off, unsigned size, uint32_t& v) { return siu_read(off, size, v); };
  siu.hooks.write = [this](uint32_t off, unsigned size, uint32_t v) { return siu_write(off, size, v); };
  map(std::move(siu));

  // A register block that answers word accesses only (byte and half-word accesses end in a bus error).
  Region words;
  words.base = cores_.size() > 1 ? 0xFFF30000 : 0xC3F80000;
  words.size = 0x1000;
  words.widths = 4;
  words.bytes.assign(words.size, 0);
  map(std::move(words));

  // And one that answers byte and half-word accesses only (word accesses end in a bus error).
  Region halves;
  halves.base = cores_.size() > 1 ? 0xFFF31000 : 0xC3F81000;
  halves.size = 0x1000;
  halves.widths = 3;
  halves.bytes.assign(halves.size, 0);
  map(std::move(halves));

  if (cores_.size() > 1) { // peripheral registers the reset sequence of the dual-core device writes
    Region periph;
    periph.base = 0xFFF40000;
    periph.size = 0x4000;
    periph.bytes.assign(periph.size, 0);
    map(std::move(periph));
  }

  // Boot ROM: without a boot header the core waits here (for a serial download, not modelled), so every
  // word is a branch to itself (b .); writes are refused.
  Region bam;
  bam.base = 0xFFFFC000;
  bam.size = 0x4000;
  bam.kind = RegionKind::Device;
  bam.hooks.read = [](uint32_t off, unsigned size, uint32_t& v) {
    constexpr uint32_t kBranchToSelf = 0x48000000;
    v = size == 4 ? kBranchToSelf : size == 2 ? ((off & 2) ? 0 : 0x4800) : ((off & 3) ? 0 : 0x48);
    return true;
  };
  bam.hooks.write = [](uint32_t, unsigned, uint32_t) { return false; };
  map(std::move(bam));
}

void Board::map(Region r) {
  regions_.push_back(std::move(r));
  build_spans();
}

void Board::build_spans() {
  ++map_changes_;
  std::vector<uint64_t> cuts;
  for (const Region& r : regions_) {
    cuts.push_back(r.base);
    cuts.push_back(uint64_t{r.base} + r.size);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  spans_.clear();
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const uint64_t lo = cuts[k], end = cuts[k + 1];
    size_t owner = regions_.size();
    for (size_t i = regions_.size(); i-- > 0;)
      if (lo >= regions_[i].base && end <= uint64_t{regions_[i].base} + regions_[i].size) {
        owner = i;
        break;
      }
    if (owner == regions_.size()) continue;
    if (!spans_.empty() && spans_.back().region == owner && uint64_t{spans_.back().last} + 1 == lo)
      spans_.back().last = uint32_t(end - 1);
    else
      spans_.push_back({uint32_t(lo), uint32_t(end - 1), owner});
  }
}

const Region* Board::region_at(uint32_t pa, unsigned size) const {
  // Inside one span its region is the last mapped that holds the whole access.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), pa, [](uint32_t a, const Span& s) { return a < s.lo; });
  if (it != spans_.begin()) {
    const Span& s = *--it;
    if (uint64_t{pa} + size - 1 <= s.last) return &regions_[s.region];
  }
  uint64_t end = uint64_t{pa} + size;
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
    if (pa >= it->base && end <= uint64_t{it->base} + it->size) return &*it;
  return nullptr;
}

Region* Board::region_at(uint32_t pa, unsigned size) {
  return const_cast<Region*>(static_cast<const Board*>(this)->region_at(pa, size));
}

void Board::note_phase(int kind) {
  auto& p = phase_signal;
  if (p.kind != kind || ++p.seen != p.n) return;
  if (!p.sig) {
    if (phase_action) phase_action(0);
  } else if (p.parent) {
    ::kill(::getppid(), p.sig);
    // Hold the flash operation until the parent answers with a signal of its own (or 5 s pass), so a
    // parent slow to be scheduled still finds the job at this point.
    timespec wait{5, 0};
    ::nanosleep(&wait, nullptr);
  } else if (phase_action)
    phase_action(p.sig);
  else
    std::raise(p.sig);
}

MemFault Board::bus_read(uint32_t pa, unsigned size, uint32_t& value) {
  if (pa < device().flash_size) note_phase(2);
  Region* r = region_at(pa, size);
  if (!r || !(r->widths & size)) return MemFault::BusError;
  if (r->kind == RegionKind::Device) {
    if (r->hooks.read_effects) ++read_effects_;
    return r->hooks.read && r->hooks.read(pa - r->base, size, value) ? MemFault::None : MemFault::BusError;
  }
  value = get_be(&r->bytes[pa - r->base], size);
  return MemFault::None;
}

MemFault Board::bus_write(uint32_t pa, unsigned size, uint32_t value) {
  Region* r = region_at(pa, size);
  if (!r || !(r->widths & size)) return MemFault::BusError;
  switch (r->kind) {
  case RegionKind::Device:
    return r->hooks.write && r->hooks.write(pa - r->base, size, value) ? MemFault::None : MemFault::BusError;
  case RegionKind::Flash: return flash_store ? flash_store(pa, size, value) : MemFault::None;
  case RegionKind::Ram: put_be(&r->bytes[pa - r->base], size, value); return MemFault::None;
  }
  return MemFault::BusError;
}

bool Board::load_bytes(uint32_t pa, const uint8_t* data, size_t n) {
  // A run at a time, up to the end of its region or the start of a later map inside it.
  const uint64_t end = uint64_t{pa} + n;
  if (end > 0x100000000ull) return false;
  for (uint64_t at = pa; at < end;) {
    Region* r = region_at(static_cast<uint32_t>(at), 1);
    if (!r || r->kind == RegionKind::Device) return false;
    uint64_t next = std::min<uint64_t>(end, uint64_t{r->base} + r->size);
    for (const Region& q : regions_)
      if (q.base > at && q.base < next) next = q.base;
    std::copy(data + (at - pa), data + (next - pa), r->bytes.begin() + static_cast<std::ptrdiff_t>(at - r->base));
    at = next;
  }
  return true;
}

bool Board::memory_backed(uint32_t pa, uint64_t n) const {
  const uint64_t end = uint64_t{pa} + n;
  if (end > 0x100000000ull) return false;
  for (uint64_t at = pa; at < end;) {
    const Region* r = region_at(static_cast<uint32_t>(at), 1);
    if (!r || r->kind == RegionKind::Device) return false;
    // The region holds until its end or until a later map starts inside it.
    uint64_t next = uint64_t{r->base} + r->size;
    for (const Region& q : regions_)
      if (q.base > at && q.base < next) next = q.base;
    at = next;
  }
  return true;
}

bool Board::peek_bytes(uint32_t pa, uint8_t* data, size_t n) const {
  // A span at a time: inside one, its region answers every byte (as region_at does byte by byte).
  for (size_t i = 0; i < n;) {
    const uint32_t at = static_cast<uint32_t>(pa + i);
    auto it = std::upper_bound(spans_.begin(), spans_.end(), at, [](uint32_t a, const Span& s) { return a < s.lo; });
    if (it == spans_.begin() || at > (it - 1)->last) {
      const Region* r = region_at(at, 1);
      if (!r || r->kind == RegionKind::Device) return false;
      data[i++] = r->bytes[at - r->base];
      continue;
    }
    const Span& sp = *(it - 1);
    const Region& r = regions_[sp.region];
    if (r.kind == RegionKind::Device) return false;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n - i, uint64_t{sp.last} - at + 1));
    std::memcpy(data + i, &r.bytes[at - r.base], k);
    i += k;
  }
  return true;
}

// --- SIU: MIDR (+4), RSR (+0xC), SRCR (+0x10); the rest of the block holds what is written.

bool Board::siu_read(uint32_t off, unsigned size, uint32_t& v) {
  uint32_t word = off & ~3u;
  uint32_t w;
  if (word == 0x4) w = uint32_t{device_.part_number} << 16;
  else if (word == 0xC) w = siu_rsr_;
  else if (word == 0x10) w = 0;
  else w = get_be(&siu_regs_[word], 4);
  v = register_part(w, off, size);
  return true;
}

bool Board::siu_write(uint32_t off, unsigned size, uint32_t v) {
  uint32_t word = off & ~3u;
  if (word == 0x4 || word == 0xC) return true; // read-only
  if (word == 0x10) {
    // SRCR: SSR (bit 31) requests a software system reset, SER (bit 30) an external reset.
    uint32_t w = size == 4 ? v : v << (8 * (4 - size - (off & 3)));
    if (w & 0x80000000u) pending_soft_reset_ = 0x00020000;
    else if (w & 0x40000000u) pending_soft_reset_ = 0x40000000;
    return true;
  }
  put_be(&siu_regs_[off], size, v);
  return true;
}

// --- translation

MemFault Board::translate(Core& c, uint32_t ea, bool write, bool exec, bool debug_data, uint32_t& pa, bool* vle) {
  if (const TlbHit* h = c.tlb_hit_for(ea, 1, exec); h && !debug_data) {
    if (!(write ? h->writable : h->allowed)) return MemFault::Protection;
    pa = ea + h->delta;
    if (vle) *vle = h->vle;
    return MemFault::None;
  }
  const uint32_t msr_key = c.cpu.msr & (kMsrPr | (exec ? kMsrIs : kMsrDs));
  bool bypass = !c.info->has_mmu || (cores_.size() > 1 && (c.mmucsr0 & kMmucsr0Bypass)) ||
                (debug_data && (c.once.ocr & ocr::Dmdis));
  if (bypass) {
    pa = ea;
    if (vle) *vle = c.info->vle_only;
    if (c.tlb_hits_live && !debug_data)
      keep_tlb_hit(c, ea, pa, exec, 0, uint64_t{1} << 32, msr_key, 0x3F, c.info->vle_only, 0);
    return MemFault::None;
  }
  uint32_t ts = (c.cpu.msr & (exec ? kMsrIs : kMsrDs)) ? 1 : 0;
  uint32_t pid = c.pid0 & 0xFF;
  for (unsigned e = 0; e < c.info->tlb_entries; ++e) {
    const TlbEntry& t = c.tlb[e];
    if (!t.hits(ea, ts, pid)) continue;
    const bool page_vle = c.info->vle_only || (t.mas2 & TlbEntry::kMas2Vle);
    const uint32_t at = t.rpn() + (ea - t.epn());
    if (c.tlb_hits_live) {
      // The addresses of this page around ea that no earlier entry of this space and PID could take.
      uint64_t lo = t.epn(), end = lo + t.size();
      for (unsigned j = 0; j < e; ++j) {
        const TlbEntry& u = c.tlb[j];
        const uint32_t tid = (u.mas1 >> 16) & 0xFF;
        if (!u.valid() || ((u.mas1 >> 12) & 1) != ts || (tid != 0 && tid != pid)) continue;
        const uint64_t ulo = u.epn(), uend = ulo + u.size();
        if (uend <= ea) lo = std::max(lo, uend);
        else if (ulo > ea) end = std::min(end, ulo);
      }
      keep_tlb_hit(c, ea, at, exec, lo, end, msr_key, t.mas3, page_vle, e + 1);
    }
    bool user = c.cpu.msr & kMsrPr;
    uint32_t need = exec ? (user ? kMas3Ux : kMas3Sx) : write ? (user ? kMas3Uw : kMas3Sw) : (user ? kMas3Ur : kMas3Sr);
    if (!(t.mas3 & need)) return MemFault::Protection;
    pa = at;
    if (vle) *vle = page_vle;
    return MemFault::None;
  }
  return MemFault::TlbMiss;
}

void Board::begin_tlb_hits(Core& c) {
  if (c.map_seen != map_changes_ || c.mmucsr0_seen != c.mmucsr0 ||
      std::memcmp(c.tlb_seen, c.tlb, c.tlb_hits_need * sizeof(TlbEntry)) != 0) {
    c.forget_tlb_hits();
    c.mmucsr0_seen = c.mmucsr0;
    c.map_seen = map_changes_;
  }
  c.tlb_hits_live = true;
}

// [lo, end): the effective addresses the translation holds for; narrowed to the region ea lands in.
void Board::keep_tlb_hit(Core& c, uint32_t ea, uint32_t pa, bool exec, uint64_t lo, uint64_t end, uint32_t msr_key,
                         uint32_t mas3, bool vle, unsigned entries_used) {
  auto it = std::upper_bound(spans_.begin(), spans_.end(), pa, [](uint32_t a, const Span& s) { return a < s.lo; });
  if (it == spans_.begin() || pa > (it - 1)->last) return; // a hole
  if (entries_used > c.tlb_hits_need) { // entries below tlb_hits_need are as seen already
    std::copy(c.tlb + c.tlb_hits_need, c.tlb + entries_used, c.tlb_seen + c.tlb_hits_need);
    c.tlb_hits_need = entries_used;
  }
  const Span& sp = *(it - 1);
  lo = std::max<uint64_t>(lo, uint64_t{ea} - (pa - sp.lo));
  end = std::min<uint64_t>(end, uint64_t{ea} + (sp.last - pa) + 1);
  Region& r = regions_[sp.region];
  const bool user = msr_key & kMsrPr;
  TlbHit& h = c.tlb_hit[exec ? 2 : c.tlb_hit_next];
  if (!exec) c.tlb_hit_next ^= 1;
  h.lo = uint32_t(lo);
  h.last = uint32_t(end - lo - 1);
  h.msr_key = msr_key;
  h.pid = c.pid0;
  h.delta = pa - ea;
  const uint32_t pa_lo = uint32_t(lo) + h.delta;
  h.host = r.kind == RegionKind::Device ? nullptr : r.bytes.data() + (pa_lo - r.base);
  h.widths = r.widths;
  h.ram = r.kind == RegionKind::Ram;
  h.vle = vle;
  h.allowed = mas3 & (exec ? (user ? kMas3Ux : kMas3Sx) : (user ? kMas3Ur : kMas3Sr));
  h.writable = mas3 & (user ? kMas3Uw : kMas3Sw);
  h.valid = true;
}

MemFault Board::fetch(Core& c, uint32_t pc, uint32_t& insn, bool& vle) {
  if (const TlbHit* h = c.tlb_hit_for(pc, 4, true); h && h->allowed && h->host) {
    const uint8_t* p = h->host + (pc - h->lo);
    if (!h->vle && !(pc & 3) && (h->widths & 4)) {
      vle = false;
      insn = get_be(p, 4);
      return MemFault::None;
    }
    if (h->vle && !(pc & 1) && (h->widths & 2)) {
      vle = true;
      insn = get_be(p, 2) << 16;
      if (e200_vle_length(static_cast<uint16_t>(insn >> 16)) == 4) insn |= get_be(p + 2, 2);
      return MemFault::None;
    }
  }
  vle = c.info->vle_only;
  uint32_t pa;
  MemFault f = translate(c, pc, false, true, false, pa, &vle);
  if (f != MemFault::None) return f;
  if (!vle) {
    if (pc & 3) return MemFault::Alignment;
    return bus_read(pa, 4, insn);
  }
  if (pc & 1) return MemFault::Alignment;
  uint32_t hi;
  if ((f = bus_read(pa, 2, hi)) != MemFault::None) return f;
  insn = hi << 16;
  if (e200_vle_length(static_cast<uint16_t>(hi)) == 4) {
    uint32_t lo, pa2;
    if ((f = translate(c, pc + 2, false, true, false, pa2, nullptr)) != MemFault::None) return f;
    if ((f = bus_read(pa2, 2, lo)) != MemFault::None) return f;
    insn |= lo;
  }
  return MemFault::None;
}

// --- the core path

MemFault CoreEnv::fetch_insn(uint32_t pc, uint32_t& insn, bool& vle) { return board_.fetch(core_, pc, insn, vle); }

bool CoreEnv::code_window(uint32_t pc, CodeWindow& w) {
  const TlbHit* h = core_.tlb_hit_for(pc, 2, true);
  if (!h || !h->allowed || !h->host || !(h->widths & (h->vle ? 2 : 4)) || debug_access) return false;
  w.lo = h->lo;
  w.last = h->last;
  w.host = h->host;
  w.msr_mask = 0x4000u | 0x20u; // PR and IS, as in the hit's key
  w.msr_key = h->msr_key;
  w.gen = &core_.tlb_hit_gen;
  w.gen_seen = core_.tlb_hit_gen;
  w.vle = h->vle;
  return true;
}

bool CoreEnv::data_window(uint32_t ea, unsigned size, bool write, DataWindow& w) {
  const TlbHit* h = core_.tlb_hit_for(ea, size, false);
  if (!h || !h->host || debug_access || !(write ? h->writable && h->ram : h->allowed)) return false;
  w.lo = h->lo;
  w.last = h->last;
  w.host = h->host;
  w.widths = h->widths;
  w.msr_mask = 0x4000u | 0x10u; // PR and DS, as in the hit's key
  w.msr_key = h->msr_key;
  w.gen = &core_.tlb_hit_gen;
  w.gen_seen = core_.tlb_hit_gen;
  return true;
}

uint64_t CoreEnv::load_effects() const { return board_.read_effects_; }

MemFault CoreEnv::load(uint32_t ea, unsigned size, uint32_t& value) {
  if (const TlbHit* h = core_.tlb_hit_for(ea, size, false);
      h && h->allowed && h->host && (h->widths & size) && !(ea & (size - 1)) && !debug_access) {
    value = get_be(h->host + (ea - h->lo), size);
    return MemFault::None;
  }
  uint32_t pa;
  if (ea & (size - 1)) {
    if (!core_.info->misaligned_ok) return MemFault::Alignment;
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
      uint32_t b;
      MemFault f = board_.translate(core_, ea + i, false, false, debug_access, pa, nullptr);
      if (f == MemFault::None) f = board_.bus_read(pa, 1, b);
      if (f != MemFault::None) return f;
      v = (v << 8) | b;
    }
    value = v;
    return MemFault::None;
  }
  MemFault f = board_.translate(core_, ea, false, false, debug_access, pa, nullptr);
  return f != MemFault::None ? f : board_.bus_read(pa, size, value);
}

MemFault CoreEnv::store(uint32_t ea, unsigned size, uint32_t value) {
  if (const TlbHit* h = core_.tlb_hit_for(ea, size, false);
      h && h->writable && h->ram && (h->widths & size) && !(ea & (size - 1)) && !debug_access) {
    put_be(h->host + (ea - h->lo), size, value);
    return MemFault::None;
  }
  uint32_t pa;
  if (ea & (size - 1)) {
    if (!core_.info->misaligned_ok) return MemFault::Alignment;
    uint32_t pas[4];
    for (unsigned i = 0; i < size; ++i) {
      MemFault f = board_.translate(core_, ea + i, true, false, debug_access, pas[i], nullptr);
      const Region* r = f == MemFault::None ? board_.region_at(pas[i], 1) : nullptr;
      if (f == MemFault::None && (!r || !(r->widths & 1))) f = MemFault::BusError;
      if (f != MemFault::None) return f;
    }
    for (unsigned i = 0; i < size; ++i) board_.bus_write(pas[i], 1, (value >> (8 * (size - 1 - i))) & 0xFF);
    return MemFault::None;
  }
  MemFault f = board_.translate(core_, ea, true, false, debug_access, pa, nullptr);
  return f != MemFault::None ? f : board_.bus_write(pa, size, value);
}

bool CoreEnv::read_spr(unsigned spr, uint32_t& v) {
  Core& c = core_;
  OnceState& o = c.once;
  bool mmu = c.info->has_mmu;
  switch (spr) {
  case 22: v = c.dec; return true;
  case 54: v = c.decar; return true;
  case 268: case 284: v = c.tbl; return true;
  case 269: case 285: v = c.tbu; return true;
  case 286: v = c.index; return true;                                   // PIR
  case 287: v = c.info->vle_only ? 0x81710000 : c.info->spe ? 0x81120000 : 0x81440000; return true; // PVR
  case 304: v = o.dbsr; return true;
  case 308: v = o.dbcr0; return true;
  case 309: v = o.dbcr1; return true;
  case 310: v = o.dbcr2; return true;
  case 312: case 313: case 314: case 315: v = o.iac[spr - 312]; return true;
  case 316: case 317: v = o.dac[spr - 316]; return true;
  case 336: v = c.tsr; return true;
  case 340: v = c.tcr; return true;
  case 562: v = c.dbcnt; return true;
  case 572: v = c.mcsr; return true;
  case 1008: v = c.hid0; return true;
  case 1009: v = c.hid1; return true;
  case 1013: v = c.bucsr; return true;
  case 1023: v = uint32_t{board_.device().part_number} << 16; return true; // SVR
  default: break;
  }
  if (c.info->spe && spr == 1010) { v = c.l1csr0; return true; }
  if (!mmu) return false;
  switch (spr) {
  case 48: v = c.pid0; return true;
  case 624: case 625: case 626: case 627: case 628: v = c.mas[spr - 624]; return true;
  case 630: v = c.mas[6]; return true;
  case 688: v = 0; return true;                                          // TLB0CFG: no TLB0
  case 689: v = 0x04000000u | c.info->tlb_entries; return true;          // TLB1CFG: IPROT, NENTRY
  case 1012: v = c.mmucsr0; return true;
  case 1015: v = 0x00000101; return true;                                 // MMUCFG: TLB1 only
  default: return false;
  }
}

bool CoreEnv::write_spr(unsigned spr, uint32_t v) {
  Core& c = core_;
  OnceState& o = c.once;
  // With DBCR0[EDM] set the debug registers belong to the external debugger: software writes are dropped.
  bool sw_locked = (o.dbcr0 & kEdm) && c.mode != CoreMode::Debug;
  bool mmu = c.info->has_mmu;
  switch (spr) {
  case 22: c.dec = v; return true;
  case 54: c.decar = v; return true;
  case 284: c.tbl = v; return true;
  case 285: c.tbu = v; return true;
  case 304: if (!sw_locked) o.dbsr &= ~v; return true;
  case 308: if (!sw_locked) o.dbcr0 = v; return true;
  case 309: if (!sw_locked) o.dbcr1 = v; return true;
  case 310: if (!sw_locked) o.dbcr2 = v; return true;
  case 312: case 313: case 314: case 315: if (!sw_locked) o.iac[spr - 312] = v & ~1u; return true;
  case 316: case 317: if (!sw_locked) o.dac[spr - 316] = v; return true;
  case 336: c.tsr &= ~v; return true;
  case 340: c.tcr = v; return true;
  case 562: if (!sw_locked) c.dbcnt = v; return true;
  case 572: c.mcsr = v; return true;
  case 1008: c.hid0 = v; return true;
  case 1009: c.hid1 = v; return true;
  case 1013: c.bucsr = v; return true;
  default: break;
  }
  if (c.info->spe && spr == 1010) { c.l1csr0 = v & ~0x2u; return true; } // CINV self-clears
  if (!mmu) return false;
  switch (spr) {
  case 48: c.pid0 = v & 0xFF; c.forget_tlb_hits(); return true;
  case 624: case 625: case 626: case 627: case 628: c.mas[spr - 624] = v; return true;
  case 630: c.mas[6] = v; return true;
  case 1012:
    c.forget_tlb_hits();
    if (v & 0x2) // TLB1_FI: invalidate every entry not protected by IPROT
      for (unsigned e = 0; e < c.info->tlb_entries; ++e)
        if (!(c.tlb[e].mas1 & 0x40000000u)) c.tlb[e].mas1 &= ~0x80000000u;
    c.mmucsr0 = board_.core_count() > 1 ? (v & kMmucsr0Bypass) : 0;
    return true;
  default: return false;
  }
}

void CoreEnv::tlbre() {
  Core& c = core_;
  if (!c.info->has_mmu) return;
  unsigned esel = (c.mas[0] >> 16) & 0x1F;
  if (((c.mas[0] >> 28) & 3) != 1 || esel >= c.info->tlb_entries) {
    c.mas[1] = c.mas[2] = c.mas[3] = 0;
    return;
  }
  c.mas[1] = c.tlb[esel].mas1;
  c.mas[2] = c.tlb[esel].mas2;
  c.mas[3] = c.tlb[esel].mas3;
}

void CoreEnv::tlbwe() {
  Core& c = core_;
  if (!c.info->has_mmu) return;
  unsigned esel = (c.mas[0] >> 16) & 0x1F;
  if (((c.mas[0] >> 28) & 3) != 1 || esel >= c.info->tlb_entries) return;
  TlbEntry& t = c.tlb[esel];
  c.forget_tlb_hits();
  t.mas1 = c.mas[1] & 0xC0FF1F00u; // V IPROT TID TS TSIZE
  t.mas2 = c.mas[2] & 0xFFFFF03Fu; // EPN VLE WIMGE
  t.mas3 = c.mas[3] & 0xFFFFF3FFu; // RPN U0-U3 permissions
}

bool CoreEnv::tlbsx(uint32_t ea) {
  Core& c = core_;
  if (!c.info->has_mmu) return false;
  uint32_t spid = (c.mas[6] >> 16) & 0xFF, sas = c.mas[6] & 1;
  for (unsigned e = 0; e < c.info->tlb_entries; ++e) {
    const TlbEntry& t = c.tlb[e];
    if (!t.hits(ea, sas, spid)) continue;
    c.mas[0] = 0x10000000u | (e << 16);
    c.mas[1] = t.mas1;
    c.mas[2] = t.mas2;
    c.mas[3] = t.mas3;
    return true;
  }
  c.mas[0] = 0x10000000u;
  c.mas[1] = c.mas[4] & 0x00000F00u; // TSIZED
  c.mas[2] = (ea & 0xFFFFF000u) | (c.mas[4] & 0x3F);
  c.mas[3] = 0;
  return false;
}

}  // namespace zdb::sim
