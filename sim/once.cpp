// The e200 OnCE controller: OCMD, OSR, the OnCE registers, debug-mode execution through the CPUSCR
// and the Nexus read/write access registers.
#include "sim/board.h"
#include "sim/bytes.h"

#include <algorithm>

namespace zdb::sim {
namespace {

constexpr uint32_t kRwcsAc = 0x80000000u, kRwcsRw = 0x40000000u, kRwcsErr = 0x2, kRwcsDv = 0x1;
constexpr unsigned kRwcs = 7, kRwa = 9, kRwd = 10;

unsigned rwcs_cnt(uint32_t v) { return (v >> 2) & 0x3FFF; }
uint32_t with_cnt(uint32_t v, unsigned cnt) { return (v & ~(0x3FFFu << 2)) | ((cnt & 0x3FFF) << 2); }

// Registers an instruction reads first and writes, as far as debug execution needs them.
struct Operands {
  int ff = -1;         // the operand feed-forward replaces (RA, or RS of logical and shift forms)
  int dest = -1;       // the GPR whose value comes back in WBBR
  int update = -1;     // a second GPR written (update forms)
};

bool booke_rs_form(uint32_t i, bool vle) {
  unsigned op = i >> 26;
  if (op == 20 || op == 21 || op == 23 || (op >= 24 && op <= 29)) return true;
  if (op != 31) return false;
  unsigned xo = (i >> 1) & 0x3FF;
  if (vle && (xo == 56 || xo == 568 || xo == 280 || xo == 312)) return true; // e_slwi e_srwi e_rlw e_rlwi
  switch (xo) {
  case 28: case 60: case 444: case 124: case 316: case 284: case 412: case 476: // and andc or nor xor eqv orc nand
  case 24: case 536: case 792: case 824: case 26: case 954: case 922:          // slw srw sraw srawi cntlzw extsb extsh
  case 467: case 144: case 146:                                                // mtspr mtcrf mtmsr
    return true;
  default: return false;
  }
}

// Instructions of opcode 31 that write no GPR (besides stores): compares, traps, cache, TLB and
// MSR.EE operations, mcrxr, and in VLE the CR forms that Book E keeps under opcode 19.
bool op31_no_gpr(unsigned xo, bool vle) {
  switch (xo) {
  case 0: case 32: case 4: case 512: case 131: case 163:
  case 946: case 978: case 914: case 786: case 566:
  case 854: case 598: case 86: case 54: case 278: case 246: case 470: case 982: case 1014: case 758:
  case 22: case 166: case 134: case 486: case 390: case 230:
    return true;
  case 14: case 46: case 16: case 33: case 129: case 193: case 225: case 257: case 289: case 417: case 449:
    return vle;
  default: return false;
  }
}

Operands booke_operands(uint32_t i, bool vle = false) {
  Operands o;
  unsigned op = i >> 26, rd = (i >> 21) & 31, ra = (i >> 16) & 31;
  bool rs_form = booke_rs_form(i, vle);
  o.ff = rs_form ? static_cast<int>(rd) : static_cast<int>(ra);
  if (op == 4) { // SPE: stores are 0x320..0x33F
    unsigned xo = i & 0x7FF;
    if (xo < 0x320 || xo > 0x33F) o.dest = rd;
    return o;
  }
  if (op == 31) {
    unsigned xo = (i >> 1) & 0x3FF;
    if (rs_form) {
      if (xo != 467 && xo != 144 && xo != 146) o.dest = ra;
      return o;
    }
    bool store = xo == 151 || xo == 215 || xo == 407 || xo == 183 || xo == 247 || xo == 439 || xo == 150 ||
                 xo == 662 || xo == 918;
    if (!store && !op31_no_gpr(xo, vle)) o.dest = rd;
    if (xo == 55 || xo == 119 || xo == 311 || xo == 375 || xo == 183 || xo == 247 || xo == 439) o.update = ra;
    return o;
  }
  if (rs_form) {
    o.dest = ra;
    return o;
  }
  if ((op >= 32 && op <= 35) || (op >= 40 && op <= 43) || op == 7 || op == 8 || (op >= 12 && op <= 15)) o.dest = rd;
  if (op == 33 || op == 35 || op == 41 || op == 43 || op == 37 || op == 39 || op == 45) o.update = ra;
  return o;
}

// 16-bit forms: feed-forward replaces RX; RX/RY/RZ name r0-r7 and r24-r31.
Operands vle16_operands(uint16_t hw) {
  auto vr = [](unsigned f) { return static_cast<int>(f < 8 ? f : f + 16); };
  Operands o;
  int rx = vr(hw & 0xF), rz = vr((hw >> 4) & 0xF);
  unsigned sub = (hw >> 9) & 7;
  o.ff = rx;
  switch (hw >> 12) {
  case 0x0:
    if ((hw >> 8) == 0x00) {
      unsigned k = hw >> 4; // se_mtlr and se_mtctr write no GPR
      if (k >= 2 && k != 0x9 && k != 0xB) o.dest = rx;
    } else if ((hw >> 8) == 0x02) {
      o.dest = 8 + (hw & 0xF); // se_mtar
    } else if ((hw >> 8) <= 0x07) {
      o.dest = rx;
    }
    break;
  case 0x2: if (sub != 1 && sub != 5) o.dest = rx; break; // all but se_cmpli, se_cmpi
  case 0x4: o.dest = rx; break;
  case 0x6: if (sub != 3) o.dest = rx; break;             // all but se_btsti
  case 0x8: case 0xA: case 0xC: o.dest = rz; break;       // se_lbz, se_lhz, se_lwz
  default: break;
  }
  return o;
}

Operands vle_operands(uint32_t i) {
  if (e200_vle_length(static_cast<uint16_t>(i >> 16)) == 2) return vle16_operands(static_cast<uint16_t>(i >> 16));
  unsigned op = i >> 26, rd = (i >> 21) & 31, ra = (i >> 16) & 31;
  if (op == 31) return booke_operands(i, true);
  Operands o;
  o.ff = ra;
  switch (op) {
  case 6: {
    unsigned sub = (i >> 12) & 0xF;
    if (sub >= 8) { // SCI8 arithmetic and logical immediates
      if (sub >= 0xC) {
        o.ff = rd;
        o.dest = ra;
      } else if (sub != 0xA || !(i & 0x800)) { // e_cmpi and e_cmpli write only CR
        o.dest = rd;
      }
    } else {
      unsigned xo = (i >> 8) & 0xFF; // D8 forms: update loads and stores, lmw/stmw
      if (xo <= 3) o.dest = rd;
      if (xo <= 6) o.update = ra;
    }
    break;
  }
  case 12: case 14: case 20: case 22: case 7: o.dest = rd; break; // e_lbz e_lha e_lwz e_lhz e_add16i
  case 28:
    if ((i & 0x8000) && ((i >> 11) & 0x1F) < 0x18) {
      // I16A forms work on RA: e_add2i., e_add2is and e_mull2i write it, the 16-bit compares only CR.
      unsigned xo = (i >> 11) & 0x1F;
      if (xo == 0x11 || xo == 0x12 || xo == 0x14) o.dest = ra;
    } else { // e_li and the I16L forms (e_or2i, e_and2i., e_lis...) work on RD
      o.ff = rd;
      o.dest = rd;
    }
    break;
  case 29: o.ff = rd; o.dest = ra; break; // e_rlwimi, e_rlwinm
  case 30: o.ff = -1; break;              // branches write no GPR
  default: break;
  }
  return o;
}

}  // namespace

uint16_t Board::osr(const Core& c) const {
  uint16_t s = osr::One;
  if (powered_ && c.mode != CoreMode::Stopped) s |= osr::Mclk;
  if (c.once.err) s |= osr::Err;
  if (c.in_reset || !powered_) return s | osr::Reset;
  switch (c.mode) {
  case CoreMode::Debug: s |= osr::Debug; break;
  case CoreMode::Halted: s |= osr::Halt; break;
  case CoreMode::Stopped: s |= osr::Stop; break;
  case CoreMode::Checkstop: s |= osr::Chkstop; break;
  case CoreMode::Waiting: s |= osr::Wait; break;
  default: break;
  }
  return s;
}

unsigned Board::once_dr_length(const Core& c) const {
  unsigned rs = c.once.ocmd & 0x7F;
  if (auto it = once_hooks.find(rs); it != once_hooks.end()) return it->second.width;
  switch (rs) {
  case once_reg::Cpuscr: return 192;
  case once_reg::JtagId: case once_reg::Ocr: case once_reg::Dbsr: case once_reg::Dbcr0:
  case once_reg::Dbcr1: case once_reg::Dbcr2: return 32;
  case once_reg::Nexus: return c.nexus.data_phase ? 32 : 8;
  default:
    if (rs >= once_reg::Iac1 && rs < once_reg::Iac1 + 4) return 32;
    if (rs >= once_reg::Dac1 && rs < once_reg::Dac1 + 2) return 32;
    return 1;
  }
}

void Board::once_capture(Core& c, unsigned pos) {
  const OnceState& o = c.once;
  unsigned rs = o.ocmd & 0x7F;
  uint32_t v = 0;
  if (auto it = once_hooks.find(rs); it != once_hooks.end()) {
    if (it->second.capture) v = it->second.capture(c);
    sr_.set(pos, std::min(once_dr_length(c), 32u), v);
    return;
  }
  switch (rs) {
  case once_reg::Cpuscr:
    sr_.set(pos, 32, o.wbbr_lo);
    sr_.set(pos + 32, 32, o.wbbr_hi);
    sr_.set(pos + 64, 32, c.cpu.msr);
    sr_.set(pos + 96, 32, c.cpu.pc);
    sr_.set(pos + 128, 32, o.ir);
    sr_.set(pos + 160, 32, o.ctl);
    return;
  case once_reg::JtagId:
    v = c.info->once_jtag_id;
    ++counters.once_id_reads;
    break;
  case once_reg::Ocr: v = o.ocr; break;
  case once_reg::Dbsr: v = o.dbsr; break;
  case once_reg::Dbcr0: v = o.dbcr0; break;
  case once_reg::Dbcr1: v = o.dbcr1; break;
  case once_reg::Dbcr2: v = o.dbcr2; break;
  case once_reg::Nexus:
    v = c.nexus.data_phase ? nexus_read_reg(c, c.nexus.reg) : 0;
    break;
  default:
    if (rs >= once_reg::Iac1 && rs < once_reg::Iac1 + 4) v = o.iac[rs - once_reg::Iac1];
    else if (rs >= once_reg::Dac1 && rs < once_reg::Dac1 + 2) v = o.dac[rs - once_reg::Dac1];
    break;
  }
  sr_.set(pos, once_dr_length(c), v);
}

void Board::once_update(Core& c, unsigned pos) {
  OnceState& o = c.once;
  unsigned rs = o.ocmd & 0x7F;
  bool write = !(o.ocmd & 0x200);
  auto hook = once_hooks.find(rs);
  if (hook != once_hooks.end()) {
    if (write && hook->second.update)
      hook->second.update(c, static_cast<uint32_t>(sr_.get(pos, std::min(hook->second.width, 32u))));
  } else if (rs == once_reg::Nexus) {
    NexusState& n = c.nexus;
    if (!n.data_phase) {
      uint32_t cmd = static_cast<uint32_t>(sr_.get(pos, 8));
      n.reg = static_cast<uint8_t>(cmd >> 1);
      n.write = cmd & 1;
      n.data_phase = true;
    } else {
      n.data_phase = false;
      if (n.write) nexus_write_reg(c, n.reg, static_cast<uint32_t>(sr_.get(pos, 32)));
      else nexus_after_read(c, n.reg);
    }
  } else if (write) {
    uint32_t v = static_cast<uint32_t>(sr_.get(pos, 32));
    switch (rs) {
    case once_reg::Cpuscr:
      o.wbbr_lo = v;
      o.wbbr_hi = static_cast<uint32_t>(sr_.get(pos + 32, 32));
      c.cpu.msr = static_cast<uint32_t>(sr_.get(pos + 64, 32));
      c.cpu.pc = static_cast<uint32_t>(sr_.get(pos + 96, 32));
      o.ir = static_cast<uint32_t>(sr_.get(pos + 128, 32));
      o.ctl = static_cast<uint32_t>(sr_.get(pos + 160, 32));
      break;
    case once_reg::Ocr: write_ocr(c, v); break;
    case once_reg::Dbsr: o.dbsr &= ~v; break;
    case once_reg::Dbcr0: o.dbcr0 = v; break;
    case once_reg::Dbcr1: o.dbcr1 = v; break;
    case once_reg::Dbcr2: o.dbcr2 = v; break;
    default:
      if (rs >= once_reg::Iac1 && rs < once_reg::Iac1 + 4) o.iac[rs - once_reg::Iac1] = v & ~1u;
      else if (rs >= once_reg::Dac1 && rs < once_reg::Dac1 + 2) o.dac[rs - once_reg::Dac1] = v;
      break;
    }
  }
  // GO acts only with the CPUSCR or no register selected; with any other register it is ignored.
  if ((o.ocmd & 0x100) && (rs == once_reg::Cpuscr || rs == once_reg::NoReg)) debug_go(c, o.ocmd & 0x080);
}

void Board::once_command(Core& c, uint16_t cmd) {
  ++counters.once_commands;
  c.once.ocmd = cmd & 0x3FF;
  c.nexus.data_phase = false;
  unsigned rs = cmd & 0x7F;
  if (rs == once_reg::Enable) c.once.enabled = true;
  // GO waits for the next Update-DR, even with no register selected (its DR is the 1-bit bypass).
}

void Board::write_ocr(Core& c, uint32_t v) {
  c.once.ocr = v;
  if ((v & ocr::Dr) && !c.in_reset && c.mode != CoreMode::Debug) enter_debug(c, 0);
}

void Board::enter_debug(Core& c, uint32_t dbsr_bits) {
  c.mode = CoreMode::Debug;
  c.ir_pending = false;
  c.once.dbsr |= dbsr_bits;
  unsigned ofs = c.fault_pcofst;
  c.fault_pcofst = 0;
  if (ofs) c.cpu.pc += 4 * (ofs - 1);
  prefetch(c);
  c.once.ctl = (c.once.ctl & ~(ctl::PcofstMask | ctl::Ffra)) | (ofs << ctl::PcofstShift);
  // Status bits the core leaves in CTL (the PC offset and VLE bits stay the board's own).
  c.once.ctl |= c.fault_ctl_bits & ~(ctl::PcofstMask | ctl::Vle);
  c.fault_ctl_bits = 0;
}

void Board::prefetch(Core& c) {
  uint32_t insn = 0;
  bool vle = false;
  if (fetch(c, c.cpu.pc, insn, vle) != MemFault::None) insn = 0;
  c.once.ir = insn;
  c.once.ctl = (c.once.ctl & ~(ctl::Vle | ctl::PcofstMask)) | (vle ? ctl::Vle : 0);
}

void Board::debug_go(Core& c, bool exit) {
  if (c.mode != CoreMode::Debug || c.in_reset) return;
  OnceState& o = c.once;
  o.err = false;
  if (exit) {
    // The instruction in IR is the first one the core runs; a debug request still pending stops it at once.
    if (o.ocr & ocr::Dr) return;
    c.mode = CoreMode::Running;
    c.ir_pending = true;
    return;
  }
  ++counters.instructions;
  uint32_t insn = o.ir;
  bool vle = o.ctl & ctl::Vle;
  bool illegal = (c.info->vle_only && !vle) || (!c.info->spe && (insn >> 26) == 4); // SPE is opcode 4 in both encodings
  Operands ops = vle ? vle_operands(insn) : booke_operands(insn);
  CoreState s = c.cpu;
  bool ff = (o.ctl & ctl::Ffra) && ops.ff >= 0;
  if (ff) {
    s.gpr[ops.ff] = o.wbbr_lo;
    if (c.info->spe) s.gpr_hi[ops.ff] = o.wbbr_hi;
  }
  ExecResult r;
  if (illegal) {
    r.status = ExecStatus::Illegal;
  } else {
    CoreEnv& env = *envs_[c.index];
    env.debug_access = true;
    r = e200_execute(s, insn, vle, env);
    env.debug_access = false;
  }
  // A system call or a privileged instruction in user mode completes by taking its interrupt, as in a
  // run: the core stands at the handler's first instruction (sim/README.md, OnCE).
  if (e200_take_program_interrupt(s, r, c.cpu.pc)) {
    c.cpu = s;
    prefetch(c);
    return;
  }
  if (r.status != ExecStatus::Ok) {
    o.err = true;
    ++counters.instruction_errors;
    return;
  }
  // The fed operand replaced the register only as an input.
  if (ff && ops.dest != ops.ff && ops.update != ops.ff) {
    s.gpr[ops.ff] = c.cpu.gpr[ops.ff];
    s.gpr_hi[ops.ff] = c.cpu.gpr_hi[ops.ff];
  }
  if (ops.dest >= 0) {
    o.wbbr_lo = s.gpr[ops.dest];
    o.wbbr_hi = s.gpr_hi[ops.dest];
  }
  s.pc = r.next_pc;
  c.cpu = s;
  prefetch(c);
}

// --- Nexus read/write access

uint32_t Board::nexus_read_reg(Core& c, unsigned reg) {
  NexusState& n = c.nexus;
  switch (reg) {
  case 0: return device_.jtag_id; // DID
  case kRwcs: return n.rwcs;
  case kRwa: return n.rwa;
  case kRwd: return n.rwd;
  default: return n.other[reg & 0x7F];
  }
}

void Board::nexus_write_reg(Core& c, unsigned reg, uint32_t v) {
  NexusState& n = c.nexus;
  switch (reg) {
  case kRwcs:
    n.rwcs = v & ~(kRwcsErr | kRwcsDv);
    if ((n.rwcs & kRwcsAc) && !(n.rwcs & kRwcsRw)) nexus_access(c);
    if (rwcs_cnt(n.rwcs) == 0) n.rwcs &= ~kRwcsAc;
    break;
  case kRwa: n.rwa = v; break;
  case kRwd:
    n.rwd = v;
    if ((n.rwcs & kRwcsAc) && (n.rwcs & kRwcsRw)) nexus_access(c);
    break;
  case 0: break;
  default: n.other[reg & 0x7F] = v; break;
  }
}

void Board::nexus_after_read(Core& c, unsigned reg) {
  NexusState& n = c.nexus;
  if (reg != kRwd) return;
  n.rwcs &= ~kRwcsDv;
  if ((n.rwcs & kRwcsAc) && !(n.rwcs & kRwcsRw)) nexus_access(c);
}

// One access of the transfer RWCS describes; RWA advances, CNT counts down, AC clears at the end.
void Board::nexus_access(Core& c) {
  NexusState& n = c.nexus;
  unsigned cnt = rwcs_cnt(n.rwcs);
  unsigned sz = (n.rwcs >> 27) & 7, map = (n.rwcs >> 24) & 7;
  unsigned size = 1u << sz;
  bool write = n.rwcs & kRwcsRw;
  ++counters.nexus_accesses;
  MemFault f = MemFault::None;
  if (cnt == 0) {
    n.rwcs &= ~kRwcsAc;
    return;
  }
  if (powered_ && in_chip_reset_) {
    // The system bus is not there yet: the access waits for the end of reset.
    n.waiting = true;
    return;
  }
  n.waiting = false;
  // Nexus data travels least significant byte first: memory byte 0 is RWD bits 7..0.
  if (sz > 2 || map != 0 || (n.rwa & (size - 1)) || !powered_) {
    f = MemFault::BusError;
  } else if (write) {
    f = bus_write(n.rwa, size, reverse_bytes(n.rwd, size));
  } else {
    uint32_t v = 0;
    f = bus_read(n.rwa, size, v);
    if (f == MemFault::None) n.rwd = reverse_bytes(v, size);
  }
  if (f != MemFault::None) {
    ++counters.nexus_errors;
    n.rwcs = (n.rwcs & ~(kRwcsAc | kRwcsDv)) | kRwcsErr;
    return;
  }
  n.rwa += size;
  --cnt;
  n.rwcs = with_cnt(n.rwcs, cnt);
  if (!write) n.rwcs |= kRwcsDv;
  if (cnt == 0) n.rwcs &= ~kRwcsAc;
}

}  // namespace zdb::sim
