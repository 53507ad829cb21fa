#include "sim/board_run.h"

namespace zdb::sim {
namespace {

constexpr uint32_t kBootRom = 0xFFFFC000u;

void map_core2_release(Board& b) {
  Region r;
  r.base = kCore2ReleaseAddr & ~3u;
  r.size = 4;
  r.kind = RegionKind::Device;
  r.widths = 6; // half-word and word
  r.hooks.read = [&b](uint32_t off, unsigned size, uint32_t& v) {
    uint32_t held = b.core(1).in_reset ? 1 : 0;
    v = size == 4 ? held : (off == 2 ? held : 0);
    return true;
  };
  r.hooks.write = [&b](uint32_t off, unsigned size, uint32_t v) {
    if (size == 2 && off != 2) return true;
    // Core 2 starts where the first boot header says; its VLE flag means nothing to Z0 (VLE only).
    if (!(v & 1) && b.core(1).in_reset) b.start_core(1, b.boot_start());
    return true;
  };
  b.map(std::move(r));
}

// CRP_Z0VEC: a write with Z0RST clear starts a held Z0 at the vector (in debug mode at once when its
// OCR.DR is set); with Z0RST set it puts a running Z0 back into reset. Every chip reset sets the
// register back to its reset value; the release register above moves Z0RST with it.
void map_z0_reset_vector(Board& b) {
  struct State { uint32_t vector = 0xFFFFFFFC; uint64_t resets = 0; };
  auto st = std::make_shared<State>();
  auto sync = [&b, st] {
    if (st->resets != b.counters.resets) *st = State{0xFFFFFFFC, b.counters.resets};
  };
  Region r;
  r.base = kCrpZ0Vec;
  r.size = 4;
  r.kind = RegionKind::Device;
  r.widths = 4; // a 32-bit register
  r.hooks.read = [&b, st, sync](uint32_t, unsigned, uint32_t& v) {
    sync();
    v = st->vector | (b.core(1).in_reset ? kZ0Rst : 0);
    return true;
  };
  r.hooks.write = [&b, st, sync](uint32_t, unsigned, uint32_t v) {
    sync();
    st->vector = v & ~3u;
    if (v & kZ0Rst) b.hold_core_in_reset(1);
    else if (b.core(1).in_reset) b.start_core(1, st->vector);
    return true;
  };
  b.map(std::move(r));
}

void map_flash_ctl(Board& b) {
  FlashCtl::Array a;
  a.size = b.device().flash_size;
  a.read = [&b](uint32_t off, uint8_t* data, uint32_t n) { b.peek_bytes(off, data, n); };
  a.write = [&b](uint32_t off, const uint8_t* data, uint32_t n) { b.load_bytes(off, data, n); };
  a.now = [&b] { return b.now_ns(); };
  a.reset_count = [&b] { return b.counters.resets; };
  b.flash = std::make_shared<FlashCtl>(std::move(a), b.device().cores > 1);
  Region r;
  r.base = flash_ctl_base(b.device());
  r.size = 0x100;
  r.kind = RegionKind::Device;
  FlashCtl* f = b.flash.get();
  f->on_start = [&b](bool erase) { b.note_phase(erase ? 0 : 1); };
  r.hooks.read = [f](uint32_t off, unsigned size, uint32_t& v) { return f->reg_read(off, size, v); };
  r.hooks.write = [f](uint32_t off, unsigned size, uint32_t v) { return f->reg_write(off, size, v); };
  b.map(std::move(r));
  b.flash_store = [f](uint32_t pa, unsigned size, uint32_t v) {
    f->array_store(pa, size, v);
    return MemFault::None;
  };
}

// With HID0[TBEN] the time base counts one tick per instruction and the decrementer counts down with
// it, stopping at 0 (or reloading from DECAR with TCR[ARE]) and flagging TSR[DIS]. No interrupt follows.
void count_time_base(Core& c, uint64_t ticks) {
  constexpr uint32_t kTben = 0x4000, kTcrAre = 0x00400000, kTsrDis = 0x08000000;
  if (!(c.hid0 & kTben) || ticks == 0) return;
  uint64_t tb = (uint64_t{c.tbu} << 32 | c.tbl) + ticks;
  c.tbu = uint32_t(tb >> 32);
  c.tbl = uint32_t(tb);
  if (c.dec == 0) return;
  if (ticks < c.dec) {
    c.dec -= uint32_t(ticks);
    return;
  }
  c.tsr |= kTsrDis;
  c.dec = (c.tcr & kTcrAre) ? c.decar : 0;
}

}  // namespace

uint32_t flash_ctl_base(const DeviceInfo& d) { return d.cores > 1 ? 0xFFFF8000u : 0xC3F88000u; }

void attach_run_support(Board& b) {
  map_flash_ctl(b);
  if (b.core_count() > 1) {
    map_core2_release(b);
    map_z0_reset_vector(b);
  }
  OnceRegHook fifo;
  fifo.capture = [](Core& c) { return c.pc_fifo.read(); }; // each scan reads the next entry
  b.once_hooks[kOncePcFifo] = fifo;
  b.set_run_hook(run_board_core);
}

void run_board_core(Board& b, Core& c, uint64_t n) {
  if (c.in_reset || c.mode != CoreMode::Running) return;
  // Without a boot header the core is in the boot ROM, whose code waits for a serial download that
  // never comes: it stays running there.
  if (c.cpu.pc >= kBootRom && !c.ir_pending) return;
  RunPorts p{c.cpu, c.once.dbcr0, c.once.iac, c.pc_fifo, (c.once.ocr & ocr::Fdb) != 0, c.info->vle_only};
  p.spe = c.info->spe;
  p.skip_idle = b.config().skip_idle_loops;
  p.idle = &c.idle;
  p.decoded = b.config().run_decoded ? &c.decoded : nullptr;
  if (c.ir_pending) {
    p.ir_pending = true;
    p.ir = c.once.ir;
    p.ir_vle = c.once.ctl & ctl::Vle;
    c.ir_pending = false;
  }
  b.begin_tlb_hits(c);
  RunResult r = e200_run(p, b.env(c.index), n);
  c.tlb_hits_live = false;
  c.ir_pending = p.ir_pending;
  b.counters.run_instructions += r.executed;
  b.counters.idle_instructions += r.skipped;
  count_time_base(c, r.executed);
  if (r.reason != StopReason::Budget) c.pc_fifo.rewind();
  switch (r.reason) {
  case StopReason::Budget: break;
  case StopReason::Breakpoint:
  case StopReason::Trap:
  case StopReason::Iac: b.enter_debug(c, r.dbsr_bits); break;
  case StopReason::Checkstop: c.mode = CoreMode::Checkstop; break;
  }
}

}  // namespace zdb::sim
