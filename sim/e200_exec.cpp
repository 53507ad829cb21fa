// The e200 instruction engine: Book E user-level integer instructions, the supervisor instructions
// a bare-metal program needs, VLE (e_ and se_) and the SPE moves. Written from the architecture.
// Every path computes into locals first and commits only when nothing can fault any more, so a
// status other than Ok leaves the state as it was.
#include "sim/e200_exec.h"

#include "sim/bytes.h"
#include "sim/e200_ops.h"

namespace zdb::sim {
namespace {

using namespace e200_ops;

struct Exec {
  CoreState& s;
  E200Env& env;
  ExecResult r;

  ExecStatus fault(MemFault f) {
    r.fault = f;
    return ExecStatus::MemFault;
  }

  MemFault ld(uint32_t ea, unsigned size, uint32_t& v) { return env.load(ea, size, v); }
  MemFault st(uint32_t ea, unsigned size, uint32_t v) {
    r.touched |= exec_touch::Env;
    return env.store(ea, size, v);
  }

  // Load into rd; `sign` extends half-words; `upd` writes the address back into ra.
  ExecStatus load(unsigned rd, unsigned ra, uint32_t ea, unsigned size, bool sign, bool upd, bool rev = false) {
    uint32_t v;
    if (MemFault f = ld(ea, size, v); f != MemFault::None) return fault(f);
    if (rev) v = reverse_bytes(v, size);
    if (sign) v = size == 2 ? sext(v, 16) : (size == 1 ? sext(v, 8) : v);
    s.gpr[rd] = v;
    if (upd) s.gpr[ra] = ea;
    return ExecStatus::Ok;
  }
  ExecStatus store(unsigned rs, unsigned ra, uint32_t ea, unsigned size, bool upd, bool rev = false) {
    uint32_t v = s.gpr[rs];
    if (size == 2) v &= 0xFFFF;
    if (size == 1) v &= 0xFF;
    if (rev) v = reverse_bytes(v, size);
    if (MemFault f = st(ea, size, v); f != MemFault::None) return fault(f);
    if (upd) s.gpr[ra] = ea;
    return ExecStatus::Ok;
  }
  ExecStatus lmw(unsigned rd, uint32_t ea) {
    uint32_t tmp[32];
    for (unsigned n = rd; n < 32; ++n, ea += 4)
      if (MemFault f = ld(ea, 4, tmp[n]); f != MemFault::None) return fault(f);
    for (unsigned n = rd; n < 32; ++n) s.gpr[n] = tmp[n];
    return ExecStatus::Ok;
  }
  ExecStatus stmw(unsigned rs, uint32_t ea) {
    for (unsigned n = rs; n < 32; ++n, ea += 4)
      if (MemFault f = st(ea, 4, s.gpr[n]); f != MemFault::None) return fault(f);
    return ExecStatus::Ok;
  }
  uint32_t ra0(unsigned ra) const { return ra ? s.gpr[ra] : 0; }

  ExecStatus mfspr(unsigned rd, unsigned spr);
  ExecStatus mtspr(unsigned spr, uint32_t v);
  ExecStatus op31(uint32_t i, bool vle);
  ExecStatus spe(uint32_t i);
  ExecStatus booke(uint32_t i);
  ExecStatus vle32(uint32_t i);
  ExecStatus vle16(uint32_t hw);
  ExecStatus rfi_like(uint32_t pc, uint32_t msr) {
    if (privileged(s)) return ExecStatus::Privileged;
    s.msr = msr;
    r.next_pc = pc;
    r.branch_taken = true;
    return ExecStatus::Ok;
  }
  ExecStatus branch(uint32_t target, bool lk, uint32_t link) {
    if (lk) s.lr = link;
    r.next_pc = target;
    r.branch_taken = true;
    return ExecStatus::Ok;
  }
  // bc, bclr, bcctr, e_bc (all 32-bit): target is taken from the registers before CTR and LR change.
  ExecStatus cond_branch(unsigned bo, unsigned bi, uint32_t target, bool lk) {
    uint32_t ctr;
    bool t = bc_taken(s, bo, bi, ctr);
    if (!(bo & 0x04)) ++r.ctr_decrements;
    s.ctr = ctr;
    if (lk) s.lr = s.pc + 4;
    if (t) { r.next_pc = target; r.branch_taken = true; }
    return ExecStatus::Ok;
  }
};

// SPRs kept in CoreState; everything else belongs to the board.
uint32_t* core_spr(CoreState& s, unsigned spr, bool write) {
  switch (spr) {
  case 1: return &s.xer;
  case 8: return &s.lr;
  case 9: return &s.ctr;
  case 26: return &s.srr0;
  case 27: return &s.srr1;
  case 58: return &s.csrr0;
  case 59: return &s.csrr1;
  case 61: return &s.dear;
  case 62: return &s.esr;
  case 63: return &s.ivpr;
  case 256: return &s.usprg0;
  case 512: return &s.spefscr;
  case 570: return &s.mcsrr0;
  case 571: return &s.mcsrr1;
  case 574: return &s.dsrr0;
  case 575: return &s.dsrr1;
  default: break;
  }
  if (spr >= 272 && spr <= 279) return &s.sprg[spr - 272];
  if (!write && spr >= 259 && spr <= 263) return &s.sprg[spr - 256]; // user read-only aliases
  if (spr >= 400 && spr <= 415) return &s.ivor[spr - 400];
  return nullptr;
}

ExecStatus Exec::mfspr(unsigned rd, unsigned spr) {
  if ((spr & 0x10) && privileged(s)) return ExecStatus::Privileged;
  if (uint32_t* p = core_spr(s, spr, false)) {
    if (spr == 9) r.touched |= exec_touch::Ctr;
    s.gpr[rd] = *p;
    return ExecStatus::Ok;
  }
  r.touched |= exec_touch::Env; // the time base and the timers among them
  uint32_t v;
  if (!env.read_spr(spr, v)) return ExecStatus::BadSpr;
  s.gpr[rd] = v;
  return ExecStatus::Ok;
}

ExecStatus Exec::mtspr(unsigned spr, uint32_t v) {
  if ((spr & 0x10) && privileged(s)) return ExecStatus::Privileged;
  if (uint32_t* p = core_spr(s, spr, true)) {
    if (spr == 9) r.touched |= exec_touch::Ctr;
    *p = spr == 1 ? (v & 0xE000007F) : v;
    return ExecStatus::Ok;
  }
  r.touched |= exec_touch::Env;
  return env.write_spr(spr, v) ? ExecStatus::Ok : ExecStatus::BadSpr;
}

ExecStatus Exec::op31(uint32_t i, bool vle) {
  unsigned d = rD(i), a = rA(i), b = rB(i);
  unsigned xo = (i >> 1) & 0x3FF;
  bool rc = i & 1;
  uint32_t& S = s.gpr[d]; // rS for the logical forms
  if (((i >> 1) & 0x1F) == 15) { // isel
    s.gpr[d] = crbit(s, (i >> 6) & 31) ? ra0(a) : s.gpr[b];
    return ExecStatus::Ok;
  }
  if (arith31(s, i, xo & 0x1FF)) return ExecStatus::Ok;
  uint32_t v;
  switch (xo) {
  case 0: // cmp
    set_crf(s, d >> 2, cmp_bits(s, int32_t(s.gpr[a]), int32_t(s.gpr[b])));
    return ExecStatus::Ok;
  case 32: // cmpl
    set_crf(s, d >> 2, cmpl_bits(s, s.gpr[a], s.gpr[b]));
    return ExecStatus::Ok;
  case 4: // tw
    if (trap_cond(d, s.gpr[a], s.gpr[b])) return ExecStatus::Trap;
    return ExecStatus::Ok;
  case 19: s.gpr[d] = s.cr; return ExecStatus::Ok; // mfcr
  case 144: {                                      // mtcrf
    unsigned fxm = (i >> 12) & 0xFF;
    uint32_t m = 0;
    for (unsigned f = 0; f < 8; ++f)
      if (fxm & (0x80 >> f)) m |= 0xF0000000u >> (4 * f);
    s.cr = (s.cr & ~m) | (S & m);
    return ExecStatus::Ok;
  }
  case 512: // mcrxr
    set_crf(s, d >> 2, s.xer >> 28);
    s.xer &= 0x0FFFFFFF;
    return ExecStatus::Ok;
  case 339: return mfspr(d, (a) | (b << 5));
  case 467: return mtspr(a | (b << 5), S);
  case 83: // mfmsr
    if (privileged(s)) return ExecStatus::Privileged;
    s.gpr[d] = s.msr;
    return ExecStatus::Ok;
  case 146: // mtmsr
    if (privileged(s)) return ExecStatus::Privileged;
    s.msr = S;
    return ExecStatus::Ok;
  case 131: // wrtee
    if (privileged(s)) return ExecStatus::Privileged;
    s.msr = (s.msr & ~kMsrEe) | (S & kMsrEe);
    return ExecStatus::Ok;
  case 163: // wrteei
    if (privileged(s)) return ExecStatus::Privileged;
    s.msr = (i & 0x8000) ? (s.msr | kMsrEe) : (s.msr & ~kMsrEe);
    return ExecStatus::Ok;
  case 946: if (privileged(s)) return ExecStatus::Privileged; r.touched |= exec_touch::Env; env.tlbre(); return ExecStatus::Ok;
  case 978: if (privileged(s)) return ExecStatus::Privileged; r.touched |= exec_touch::Env; env.tlbwe(); return ExecStatus::Ok;
  case 914: if (privileged(s)) return ExecStatus::Privileged; r.touched |= exec_touch::Env; env.tlbsx(ra0(a) + s.gpr[b]); return ExecStatus::Ok;
  case 786: case 566: // tlbivax, tlbsync
    if (privileged(s)) return ExecStatus::Privileged;
    return ExecStatus::Ok;
  case 598: case 854: case 54: case 86: case 278: case 246: case 982: case 22: case 758:
  case 166: case 134: case 486: case 390: case 230:
    return ExecStatus::Ok; // sync/msync, mbar, cache hints: no cache is modelled
  case 470: // dcbi
    if (privileged(s)) return ExecStatus::Privileged;
    return ExecStatus::Ok;
  case 1014: { // dcbz: one 32-byte line
    uint32_t ea = (ra0(a) + s.gpr[b]) & ~31u;
    for (unsigned k = 0; k < 32; k += 4)
      if (MemFault f = st(ea + k, 4, 0); f != MemFault::None) return fault(f);
    return ExecStatus::Ok;
  }
  // logical (rA = result, rS = d)
  case 28: v = S & s.gpr[b]; goto logical;
  case 60: v = S & ~s.gpr[b]; goto logical;
  case 124: v = ~(S | s.gpr[b]); goto logical;
  case 284: v = ~(S ^ s.gpr[b]); goto logical;
  case 316: v = S ^ s.gpr[b]; goto logical;
  case 412: v = S | ~s.gpr[b]; goto logical;
  case 444: v = S | s.gpr[b]; goto logical;
  case 476: v = ~(S & s.gpr[b]); goto logical;
  case 26: v = S ? __builtin_clz(S) : 32; goto logical;
  case 922: v = sext(S, 16); goto logical;
  case 954: v = sext(S, 8); goto logical;
  case 24: { unsigned n = s.gpr[b] & 0x3F; v = n > 31 ? 0 : S << n; goto logical; }
  case 536: { unsigned n = s.gpr[b] & 0x3F; v = n > 31 ? 0 : S >> n; goto logical; }
  case 792: v = sraw(s, S, s.gpr[b] & 0x3F); goto logical; // sraw
  case 824: v = sraw(s, S, b); goto logical; // srawi
  // loads and stores, indexed
  case 23: return load(d, a, ra0(a) + s.gpr[b], 4, false, false);
  case 55: return a ? load(d, a, s.gpr[a] + s.gpr[b], 4, false, true) : ExecStatus::Illegal;
  case 87: return load(d, a, ra0(a) + s.gpr[b], 1, false, false);
  case 119: return a ? load(d, a, s.gpr[a] + s.gpr[b], 1, false, true) : ExecStatus::Illegal;
  case 279: return load(d, a, ra0(a) + s.gpr[b], 2, false, false);
  case 311: return a ? load(d, a, s.gpr[a] + s.gpr[b], 2, false, true) : ExecStatus::Illegal;
  case 343: return load(d, a, ra0(a) + s.gpr[b], 2, true, false);
  case 375: return a ? load(d, a, s.gpr[a] + s.gpr[b], 2, true, true) : ExecStatus::Illegal;
  case 534: return load(d, a, ra0(a) + s.gpr[b], 4, false, false, true);
  case 790: return load(d, a, ra0(a) + s.gpr[b], 2, false, false, true);
  case 151: return store(d, a, ra0(a) + s.gpr[b], 4, false);
  case 183: return a ? store(d, a, s.gpr[a] + s.gpr[b], 4, true) : ExecStatus::Illegal;
  case 215: return store(d, a, ra0(a) + s.gpr[b], 1, false);
  case 247: return a ? store(d, a, s.gpr[a] + s.gpr[b], 1, true) : ExecStatus::Illegal;
  case 407: return store(d, a, ra0(a) + s.gpr[b], 2, false);
  case 439: return a ? store(d, a, s.gpr[a] + s.gpr[b], 2, true) : ExecStatus::Illegal;
  case 662: return store(d, a, ra0(a) + s.gpr[b], 4, false, true);
  case 918: return store(d, a, ra0(a) + s.gpr[b], 2, false, true);
  case 20: { // lwarx
    uint32_t ea = ra0(a) + s.gpr[b];
    if (ea & 3) return fault(MemFault::Alignment);
    ExecStatus st = load(d, a, ea, 4, false, false);
    if (st == ExecStatus::Ok) { s.reserve = true; s.reserve_addr = ea; }
    return st;
  }
  case 150: { // stwcx.
    uint32_t ea = ra0(a) + s.gpr[b];
    if (ea & 3) return fault(MemFault::Alignment);
    bool ok = s.reserve;
    if (ok) {
      if (ExecStatus st = store(d, a, ea, 4, false); st != ExecStatus::Ok) return st;
    }
    s.reserve = false;
    set_crf(s, 0, (ok ? 2 : 0) | ((s.xer & kXerSo) ? 1 : 0));
    return ExecStatus::Ok;
  }
  default: break;
  }
  if (vle) {
    switch (xo) {
    case 14: // e_cmph
      set_crf(s, d >> 2, cmp_bits(s, sext16(s.gpr[a]), sext16(s.gpr[b])));
      return ExecStatus::Ok;
    case 46: // e_cmphl
      set_crf(s, d >> 2, cmpl_bits(s, s.gpr[a] & 0xFFFF, s.gpr[b] & 0xFFFF));
      return ExecStatus::Ok;
    case 16: // e_mcrf
      set_crf(s, d >> 2, s.cr >> (28 - 4 * (a >> 2)));
      return ExecStatus::Ok;
    case 33: case 129: case 193: case 225: case 257: case 289: case 417: case 449:
      cr_logical(s, xo, d, a, b);
      return ExecStatus::Ok;
    case 56: v = S << b; goto logical;                 // e_slwi
    case 568: v = S >> b; goto logical;                // e_srwi
    case 280: v = rotl(S, s.gpr[b] & 31); goto logical; // e_rlw
    case 312: v = rotl(S, b); goto logical;            // e_rlwi
    case 36: return ExecStatus::SystemCall;            // e_sc
    default: break;
    }
  }
  return ExecStatus::Illegal;
logical:
  s.gpr[a] = v;
  if (rc) record(s, v);
  return ExecStatus::Ok;
}

// The SPE moves, logical and shift forms and the 64-bit loads and stores.
ExecStatus Exec::spe(uint32_t i) {
  unsigned d = rD(i), a = rA(i), b = rB(i);
  unsigned xo = i & 0x7FF;
  uint32_t ah = s.gpr_hi[a], al = s.gpr[a], bh = s.gpr_hi[b], bl = s.gpr[b];
  uint32_t h, l;
  switch (xo) {
  case 0x211: h = ah & bh; l = al & bl; break;    // evand
  case 0x212: h = ah & ~bh; l = al & ~bl; break;  // evandc
  case 0x216: h = ah ^ bh; l = al ^ bl; break;    // evxor
  case 0x217: h = ah | bh; l = al | bl; break;    // evor (evmr)
  case 0x218: h = ~(ah | bh); l = ~(al | bl); break; // evnor
  case 0x219: h = ~(ah ^ bh); l = ~(al ^ bl); break; // eveqv
  case 0x21B: h = ah | ~bh; l = al | ~bl; break;  // evorc
  case 0x21E: h = ~(ah & bh); l = ~(al & bl); break; // evnand
  case 0x220: h = (bh & 63) > 31 ? 0 : ah >> (bh & 63); l = (bl & 63) > 31 ? 0 : al >> (bl & 63); break; // evsrwu
  case 0x222: h = ah >> b; l = al >> b; break;    // evsrwiu
  case 0x223: h = uint32_t(int32_t(ah) >> b); l = uint32_t(int32_t(al) >> b); break; // evsrwis
  case 0x224: h = (bh & 63) > 31 ? 0 : ah << (bh & 63); l = (bl & 63) > 31 ? 0 : al << (bl & 63); break; // evslw
  case 0x226: h = ah << b; l = al << b; break;    // evslwi
  case 0x22A: h = rotl(ah, b); l = rotl(al, b); break; // evrlwi
  case 0x229: h = l = sext(a, 5); break;          // evsplati
  case 0x22C: h = ah; l = bh; break;              // evmergehi
  case 0x22D: h = al; l = bl; break;              // evmergelo
  case 0x22E: h = ah; l = bl; break;              // evmergehilo
  case 0x22F: h = al; l = bh; break;              // evmergelohi
  case 0x4C4: s.acc = (uint64_t(ah) << 32) | al; h = ah; l = al; break; // evmra
  case 0x300: case 0x301: case 0x302: case 0x303: { // evlddx, evldd, evldwx, evldw
    uint32_t ea = (xo & 1) ? ra0(a) + b * 8 : ra0(a) + s.gpr[b];
    if (ea & 7) return fault(MemFault::Alignment); // 64-bit accesses must be doubleword aligned
    if (MemFault f = ld(ea, 4, h); f != MemFault::None) return fault(f);
    if (MemFault f = ld(ea + 4, 4, l); f != MemFault::None) return fault(f);
    break;
  }
  case 0x320: case 0x321: case 0x322: case 0x323: { // evstddx, evstdd, evstdwx, evstdw
    uint32_t ea = (xo & 1) ? ra0(a) + b * 8 : ra0(a) + s.gpr[b];
    if (ea & 7) return fault(MemFault::Alignment);
    if (MemFault f = st(ea, 4, s.gpr_hi[d]); f != MemFault::None) return fault(f);
    if (MemFault f = st(ea + 4, 4, s.gpr[d]); f != MemFault::None) return fault(f);
    return ExecStatus::Ok;
  }
  default: return ExecStatus::Illegal;
  }
  s.gpr_hi[d] = h;
  s.gpr[d] = l;
  return ExecStatus::Ok;
}

ExecStatus Exec::booke(uint32_t i) {
  unsigned op = i >> 26, d = rD(i), a = rA(i);
  uint32_t uimm = i & 0xFFFF;
  uint32_t simm = uint32_t(sext16(i));
  uint32_t& S = s.gpr[d];
  switch (op) {
  case 0: return i == 0 ? ExecStatus::Breakpoint : ExecStatus::Illegal;
  case 3: return trap_cond(d, s.gpr[a], simm) ? ExecStatus::Trap : ExecStatus::Ok; // twi
  case 4: return spe(i);
  case 7: s.gpr[d] = s.gpr[a] * simm; return ExecStatus::Ok; // mulli
  case 8: { Sum r2 = add3(~s.gpr[a], simm, 1); s.gpr[d] = r2.v; set_ca(s, r2.ca); return ExecStatus::Ok; } // subfic
  case 10: // cmpli
    if (d & 1) return ExecStatus::Illegal;
    set_crf(s, d >> 2, cmpl_bits(s, s.gpr[a], uimm));
    return ExecStatus::Ok;
  case 11: // cmpi
    if (d & 1) return ExecStatus::Illegal;
    set_crf(s, d >> 2, cmp_bits(s, int32_t(s.gpr[a]), int32_t(simm)));
    return ExecStatus::Ok;
  case 12: case 13: { // addic, addic.
    Sum r2 = add3(s.gpr[a], simm, 0);
    s.gpr[d] = r2.v;
    set_ca(s, r2.ca);
    if (op == 13) record(s, r2.v);
    return ExecStatus::Ok;
  }
  case 14: s.gpr[d] = ra0(a) + simm; return ExecStatus::Ok;        // addi
  case 15: s.gpr[d] = ra0(a) + (uimm << 16); return ExecStatus::Ok; // addis
  case 16: return cond_branch(d, a, ((i & 2) ? 0 : s.pc) + uint32_t(sext16(i & 0xFFFC)), i & 1); // bc
  case 17: return (i & 2) ? ExecStatus::SystemCall : ExecStatus::Illegal; // sc
  case 18: { // b
    uint32_t off = sext(i & 0x03FFFFFC, 26);
    return branch(((i & 2) ? 0 : s.pc) + off, i & 1, s.pc + 4);
  }
  case 19: {
    unsigned xo = (i >> 1) & 0x3FF, b = rB(i);
    switch (xo) {
    case 0: set_crf(s, d >> 2, s.cr >> (28 - 4 * (a >> 2))); return ExecStatus::Ok; // mcrf
    case 16: return cond_branch(d, a, s.lr & ~3u, i & 1);           // bclr
    case 528: // bcctr: CTR is not decremented
      r.touched |= exec_touch::Ctr;
      return cond_branch(d | 0x04, a, s.ctr & ~3u, i & 1);
    case 33: case 129: case 193: case 225: case 257: case 289: case 417: case 449:
      cr_logical(s, xo, d, a, b);
      return ExecStatus::Ok;
    case 150: return ExecStatus::Ok; // isync
    case 50: return rfi_like(s.srr0, s.srr1);
    case 51: return rfi_like(s.csrr0, s.csrr1);
    case 39: return rfi_like(s.dsrr0, s.dsrr1);
    case 38: return rfi_like(s.mcsrr0, s.mcsrr1);
    default: return ExecStatus::Illegal;
    }
  }
  case 20: case 21: case 23: { // rlwimi, rlwinm, rlwnm
    unsigned sh = op == 23 ? (s.gpr[rB(i)] & 31) : rB(i);
    uint32_t m = mask((i >> 6) & 31, (i >> 1) & 31);
    uint32_t rot = rotl(S, sh);
    uint32_t v = op == 20 ? ((rot & m) | (s.gpr[a] & ~m)) : (rot & m);
    s.gpr[a] = v;
    if (i & 1) record(s, v);
    return ExecStatus::Ok;
  }
  case 24: s.gpr[a] = S | uimm; return ExecStatus::Ok;
  case 25: s.gpr[a] = S | (uimm << 16); return ExecStatus::Ok;
  case 26: s.gpr[a] = S ^ uimm; return ExecStatus::Ok;
  case 27: s.gpr[a] = S ^ (uimm << 16); return ExecStatus::Ok;
  case 28: s.gpr[a] = S & uimm; record(s, s.gpr[a]); return ExecStatus::Ok;
  case 29: s.gpr[a] = S & (uimm << 16); record(s, s.gpr[a]); return ExecStatus::Ok;
  case 31: return op31(i, false);
  case 32: return load(d, a, ra0(a) + simm, 4, false, false);
  case 33: return a ? load(d, a, s.gpr[a] + simm, 4, false, true) : ExecStatus::Illegal;
  case 34: return load(d, a, ra0(a) + simm, 1, false, false);
  case 35: return a ? load(d, a, s.gpr[a] + simm, 1, false, true) : ExecStatus::Illegal;
  case 36: return store(d, a, ra0(a) + simm, 4, false);
  case 37: return a ? store(d, a, s.gpr[a] + simm, 4, true) : ExecStatus::Illegal;
  case 38: return store(d, a, ra0(a) + simm, 1, false);
  case 39: return a ? store(d, a, s.gpr[a] + simm, 1, true) : ExecStatus::Illegal;
  case 40: return load(d, a, ra0(a) + simm, 2, false, false);
  case 41: return a ? load(d, a, s.gpr[a] + simm, 2, false, true) : ExecStatus::Illegal;
  case 42: return load(d, a, ra0(a) + simm, 2, true, false);
  case 43: return a ? load(d, a, s.gpr[a] + simm, 2, true, true) : ExecStatus::Illegal;
  case 44: return store(d, a, ra0(a) + simm, 2, false);
  case 45: return a ? store(d, a, s.gpr[a] + simm, 2, true) : ExecStatus::Illegal;
  case 46: return lmw(d, ra0(a) + simm);
  case 47: return stmw(d, ra0(a) + simm);
  default: return ExecStatus::Illegal;
  }
}

ExecStatus Exec::vle32(uint32_t i) {
  unsigned op = i >> 26, d = rD(i), a = rA(i);
  uint32_t simm = uint32_t(sext16(i));
  uint32_t& S = s.gpr[d];
  switch (op) {
  case 4: return spe(i);
  case 6: {
    unsigned xo8 = (i >> 8) & 0xFF;
    if ((xo8 & 0x80) == 0) { // D8 forms
      uint32_t ea = ra0(a) + sext(i & 0xFF, 8);
      bool upd_ok = a != 0;
      switch (xo8) {
      case 0x00: return upd_ok ? load(d, a, ea, 1, false, true) : ExecStatus::Illegal;
      case 0x01: return upd_ok ? load(d, a, ea, 2, false, true) : ExecStatus::Illegal;
      case 0x02: return upd_ok ? load(d, a, ea, 4, false, true) : ExecStatus::Illegal;
      case 0x03: return upd_ok ? load(d, a, ea, 2, true, true) : ExecStatus::Illegal;
      case 0x04: return upd_ok ? store(d, a, ea, 1, true) : ExecStatus::Illegal;
      case 0x05: return upd_ok ? store(d, a, ea, 2, true) : ExecStatus::Illegal;
      case 0x06: return upd_ok ? store(d, a, ea, 4, true) : ExecStatus::Illegal;
      case 0x08: return lmw(d, ea);
      case 0x09: return stmw(d, ea);
      default: return ExecStatus::Illegal;
      }
    }
    // SCI8: imm = UI8 << 8*SCL, F fills the other bytes with ones
    unsigned scl = (i >> 8) & 3;
    uint32_t imm = (i & 0xFF) << (8 * scl);
    if (i & 0x400) imm |= ~(0xFFu << (8 * scl));
    bool rc = (i >> 11) & 1;
    switch ((i >> 12) & 0xF) {
    case 8: { uint32_t v = s.gpr[a] + imm; s.gpr[d] = v; if (rc) record(s, v); return ExecStatus::Ok; } // e_addi
    case 9: { // e_addic
      Sum r2 = add3(s.gpr[a], imm, 0);
      s.gpr[d] = r2.v;
      set_ca(s, r2.ca);
      if (rc) record(s, r2.v);
      return ExecStatus::Ok;
    }
    case 0xA:
      if (!rc) { s.gpr[d] = s.gpr[a] * imm; return ExecStatus::Ok; } // e_mulli
      if ((d >> 2) == 0) { set_crf(s, d & 3, cmp_bits(s, int32_t(s.gpr[a]), int32_t(imm))); return ExecStatus::Ok; }
      if ((d >> 2) == 1) { set_crf(s, d & 3, cmpl_bits(s, s.gpr[a], imm)); return ExecStatus::Ok; }
      return ExecStatus::Illegal;
    case 0xB: { // e_subfic
      Sum r2 = add3(~s.gpr[a], imm, 1);
      s.gpr[d] = r2.v;
      set_ca(s, r2.ca);
      if (rc) record(s, r2.v);
      return ExecStatus::Ok;
    }
    case 0xC: s.gpr[a] = S & imm; break;
    case 0xD: s.gpr[a] = S | imm; break;
    case 0xE: s.gpr[a] = S ^ imm; break;
    default: return ExecStatus::Illegal;
    }
    if (rc) record(s, s.gpr[a]);
    return ExecStatus::Ok;
  }
  case 7: s.gpr[d] = s.gpr[a] + simm; return ExecStatus::Ok; // e_add16i
  case 12: return load(d, a, ra0(a) + simm, 1, false, false);
  case 13: return store(d, a, ra0(a) + simm, 1, false);
  case 14: return load(d, a, ra0(a) + simm, 2, true, false);
  case 20: return load(d, a, ra0(a) + simm, 4, false, false);
  case 21: return store(d, a, ra0(a) + simm, 4, false);
  case 22: return load(d, a, ra0(a) + simm, 2, false, false);
  case 23: return store(d, a, ra0(a) + simm, 2, false);
  case 28: {
    if (!(i & 0x8000)) { // e_li
      uint32_t li = (((i >> 11) & 0xF) << 16) | (((i >> 16) & 0x1F) << 11) | (i & 0x7FF);
      s.gpr[d] = sext(li, 20);
      return ExecStatus::Ok;
    }
    uint32_t i16a = (d << 11) | (i & 0x7FF);      // I16A: immediate split around rA
    uint32_t i16l = (a << 11) | (i & 0x7FF);      // I16L: immediate split around rD
    uint32_t sa = uint32_t(sext16(i16a));
    uint32_t& A = s.gpr[a];
    switch ((i >> 11) & 0x1F) {
    case 0x11: A += sa; record(s, A); return ExecStatus::Ok;          // e_add2i.
    case 0x12: A += i16a << 16; return ExecStatus::Ok;                // e_add2is
    case 0x13: set_crf(s, 0, cmp_bits(s, int32_t(A), int32_t(sa))); return ExecStatus::Ok; // e_cmp16i
    case 0x14: A *= sa; return ExecStatus::Ok; // e_mull2i
    case 0x15: set_crf(s, 0, cmpl_bits(s, A, i16a)); return ExecStatus::Ok;   // e_cmpl16i
    case 0x16: set_crf(s, 0, cmp_bits(s, sext16(A), int32_t(sa))); return ExecStatus::Ok; // e_cmph16i
    case 0x17: set_crf(s, 0, cmpl_bits(s, A & 0xFFFF, i16a)); return ExecStatus::Ok;      // e_cmphl16i
    case 0x18: S |= i16l; return ExecStatus::Ok;                      // e_or2i
    case 0x19: S &= i16l; record(s, S); return ExecStatus::Ok;        // e_and2i.
    case 0x1A: S |= i16l << 16; return ExecStatus::Ok;                // e_or2is
    case 0x1C: S = i16l << 16; return ExecStatus::Ok;                 // e_lis
    case 0x1D: S &= i16l << 16; record(s, S); return ExecStatus::Ok;  // e_and2is.
    default: return ExecStatus::Illegal;
    }
  }
  case 29: { // e_rlwimi / e_rlwinm
    uint32_t m = mask((i >> 6) & 31, (i >> 1) & 31);
    uint32_t rot = rotl(S, rB(i));
    s.gpr[a] = (i & 1) ? (rot & m) : ((rot & m) | (s.gpr[a] & ~m));
    return ExecStatus::Ok;
  }
  case 30:
    if (!(i & 0x02000000)) // e_b, e_bl
      return branch(s.pc + sext(i & 0x01FFFFFE, 25), i & 1, s.pc + 4);
    if (((i >> 22) & 0xF) == 8) { // e_bc
      unsigned bo32 = (i >> 20) & 3, bi = (i >> 16) & 0xF;
      static constexpr unsigned kBo[4] = {0x04, 0x0C, 0x10, 0x12};
      return cond_branch(kBo[bo32], bi, s.pc + uint32_t(sext16(i & 0xFFFE)), i & 1);
    }
    return ExecStatus::Illegal;
  case 31: return op31(i, true);
  default: return ExecStatus::Illegal;
  }
}

// 16-bit VLE: RX/RY name r0-r7 and r24-r31.
inline unsigned vr(unsigned f) { return f < 8 ? f : f + 16; }

ExecStatus Exec::vle16(uint32_t hw) {
  unsigned rx = vr(hw & 0xF), ry = vr((hw >> 4) & 0xF);
  uint32_t& X = s.gpr[rx];
  uint32_t Y = s.gpr[ry];
  unsigned ui5 = (hw >> 4) & 0x1F;
  switch (hw >> 12) {
  case 0x0:
    switch (hw >> 8) {
    case 0x00:
      switch (hw) {
      case 0x0000: return ExecStatus::Breakpoint;  // se_illegal
      case 0x0001: return ExecStatus::Ok;          // se_isync
      case 0x0002: return ExecStatus::SystemCall;  // se_sc
      case 0x0004: case 0x0005: return branch(s.lr & ~1u, hw & 1, s.pc + 2);
      case 0x0006: case 0x0007: r.touched |= exec_touch::Ctr; return branch(s.ctr & ~1u, hw & 1, s.pc + 2);
      case 0x0008: return rfi_like(s.srr0, s.srr1);
      case 0x0009: return rfi_like(s.csrr0, s.csrr1);
      case 0x000A: return rfi_like(s.dsrr0, s.dsrr1);
      case 0x000B: return rfi_like(s.mcsrr0, s.mcsrr1);
      default: break;
      }
      switch (hw >> 4) {
      case 0x02: X = ~X; return ExecStatus::Ok;
      case 0x03: X = 0 - X; return ExecStatus::Ok;
      case 0x08: X = s.lr; return ExecStatus::Ok;
      case 0x09: s.lr = X; return ExecStatus::Ok;
      case 0x0A: r.touched |= exec_touch::Ctr; X = s.ctr; return ExecStatus::Ok;
      case 0x0B: r.touched |= exec_touch::Ctr; s.ctr = X; return ExecStatus::Ok;
      case 0x0C: X &= 0xFF; return ExecStatus::Ok;
      case 0x0D: X = sext(X, 8); return ExecStatus::Ok;
      case 0x0E: X &= 0xFFFF; return ExecStatus::Ok;
      case 0x0F: X = sext(X, 16); return ExecStatus::Ok;
      default: return ExecStatus::Illegal;
      }
    case 0x01: X = Y; return ExecStatus::Ok;                                    // se_mr
    case 0x02: s.gpr[8 + (hw & 0xF)] = Y; return ExecStatus::Ok;                // se_mtar
    case 0x03: X = s.gpr[8 + ((hw >> 4) & 0xF)]; return ExecStatus::Ok;         // se_mfar
    case 0x04: X += Y; return ExecStatus::Ok;
    case 0x05: X *= Y; return ExecStatus::Ok;
    case 0x06: X -= Y; return ExecStatus::Ok;
    case 0x07: X = Y - X; return ExecStatus::Ok;
    case 0x0C: set_crf(s, 0, cmp_bits(s, int32_t(X), int32_t(Y))); return ExecStatus::Ok;
    case 0x0D: set_crf(s, 0, cmpl_bits(s, X, Y)); return ExecStatus::Ok;
    case 0x0E: set_crf(s, 0, cmp_bits(s, sext16(X), sext16(Y))); return ExecStatus::Ok;
    case 0x0F: set_crf(s, 0, cmpl_bits(s, X & 0xFFFF, Y & 0xFFFF)); return ExecStatus::Ok;
    default: return ExecStatus::Illegal;
    }
  case 0x2:
    switch ((hw >> 9) & 7) {
    case 0: X += ui5 + 1; return ExecStatus::Ok;                                          // se_addi
    case 1: set_crf(s, 0, cmpl_bits(s, X, ui5 + 1)); return ExecStatus::Ok;               // se_cmpli
    case 2: X -= ui5 + 1; return ExecStatus::Ok;                                          // se_subi
    case 3: X -= ui5 + 1; record(s, X); return ExecStatus::Ok;                            // se_subi.
    case 5: set_crf(s, 0, cmp_bits(s, int32_t(X), int32_t(ui5))); return ExecStatus::Ok;  // se_cmpi
    case 6: X = ui5 ? (0xFFFFFFFFu >> (32 - ui5)) : 0xFFFFFFFFu; return ExecStatus::Ok;  // se_bmaski
    case 7: X &= ui5; return ExecStatus::Ok;                                              // se_andi
    default: return ExecStatus::Illegal;
    }
  case 0x4:
    switch ((hw >> 8) & 0xF) {
    case 0x0: { unsigned n = Y & 0x3F; X = n > 31 ? 0 : X >> n; return ExecStatus::Ok; } // se_srw
    case 0x1: X = sraw(s, X, Y & 0x3F); return ExecStatus::Ok; // se_sraw
    case 0x2: { unsigned n = Y & 0x3F; X = n > 31 ? 0 : X << n; return ExecStatus::Ok; } // se_slw
    case 0x4: X |= Y; return ExecStatus::Ok;
    case 0x5: X &= ~Y; return ExecStatus::Ok;
    case 0x6: X &= Y; return ExecStatus::Ok;
    case 0x7: X &= Y; record(s, X); return ExecStatus::Ok;
    case 0x3: return ExecStatus::Illegal;
    default: X = (hw >> 4) & 0x7F; return ExecStatus::Ok; // se_li (0x48-0x4F)
    }
  case 0x6:
    switch ((hw >> 9) & 7) {
    case 0: X &= ~(0x80000000u >> ui5); return ExecStatus::Ok; // se_bclri
    case 1: X = 0x80000000u >> ui5; return ExecStatus::Ok;     // se_bgeni
    case 2: X |= 0x80000000u >> ui5; return ExecStatus::Ok;    // se_bseti
    case 3: { // se_btsti
      bool bit = (X >> (31 - ui5)) & 1;
      set_crf(s, 0, (bit ? 4 : 2) | ((s.xer & kXerSo) ? 1 : 0));
      return ExecStatus::Ok;
    }
    case 4: X >>= ui5; return ExecStatus::Ok; // se_srwi
    case 5: X = sraw(s, X, ui5); return ExecStatus::Ok; // se_srawi
    case 6: X <<= ui5; return ExecStatus::Ok; // se_slwi
    default: return ExecStatus::Illegal;
    }
  case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD: {
    unsigned rz = vr((hw >> 4) & 0xF), sd4 = (hw >> 8) & 0xF;
    unsigned k = hw >> 12;
    switch (k) {
    case 0x8: return load(rz, rx, X + sd4, 1, false, false);
    case 0x9: return store(rz, rx, X + sd4, 1, false);
    case 0xA: return load(rz, rx, X + sd4 * 2, 2, false, false);
    case 0xB: return store(rz, rx, X + sd4 * 2, 2, false);
    case 0xC: return load(rz, rx, X + sd4 * 4, 4, false, false);
    default: return store(rz, rx, X + sd4 * 4, 4, false);
    }
  }
  case 0xE: {
    uint32_t target = s.pc + sext((hw & 0xFF) << 1, 9);
    if (hw & 0x0800) { // se_b, se_bl
      if (hw & 0x0600) return ExecStatus::Illegal;
      return branch(target, hw & 0x0100, s.pc + 2);
    }
    bool want = (hw >> 10) & 1;
    if (crbit(s, (hw >> 8) & 3) == want) { r.next_pc = target; r.branch_taken = true; }
    return ExecStatus::Ok;
  }
  default: return ExecStatus::Illegal;
  }
}

}  // namespace

unsigned e200_vle_length(uint16_t hw) {
  unsigned nib = hw >> 12;
  return (nib < 8 && (nib & 1)) ? 4 : 2;
}

ExecResult e200_execute(CoreState& state, uint32_t insn, bool vle, E200Env& env) {
  Exec x{state, env, {}};
  ExecStatus st;
  if (vle) {
    x.r.length = e200_vle_length(uint16_t(insn >> 16));
    x.r.next_pc = state.pc + x.r.length;
    if (x.r.length == 4) {
      st = x.vle32(insn);
    } else {
      st = x.vle16(insn >> 16);
    }
  } else {
    x.r.next_pc = state.pc + 4;
    st = x.booke(insn);
  }
  x.r.status = st;
  if (st != ExecStatus::Ok) {
    x.r.next_pc = state.pc;
    x.r.branch_taken = false;
  }
  return x.r;
}

}  // namespace zdb::sim
