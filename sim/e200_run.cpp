#include "sim/e200_run.h"

#include "sim/bytes.h"
#include "sim/e200_ops.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zdb::sim {
namespace {

constexpr uint32_t kMsrKeep = 0x00021200u; // CE, ME, DE survive a non-critical interrupt
constexpr uint32_t kEsrPtr = 0x02000000u, kEsrPpr = 0x04000000u;

void take_interrupt(CoreState& s, unsigned ivor, uint32_t return_pc, uint32_t esr) {
  s.srr0 = return_pc;
  s.srr1 = s.msr;
  s.msr &= kMsrKeep;
  s.esr = esr;
  s.pc = (s.ivpr & 0xFFFF0000u) | (s.ivor[ivor] & 0xFFF0u);
}

// DBSR bits of the enabled IACs that match pc (0 when none).
uint32_t iac_bits(uint32_t dbcr0, const uint32_t* iac, uint32_t pc) {
  uint32_t bits = 0;
  for (unsigned k = 0; k < 4; ++k)
    if ((dbcr0 & (kDbcr0Iac1 >> k)) && ((iac[k] ^ pc) & ~1u) == 0) bits |= kDbsrIac1 >> k;
  return bits;
}

// CoreState == as one block compare: every field before `reserve` is a 32- or 64-bit word, no padding.
static_assert(offsetof(CoreState, reserve) == sizeof(uint32_t) * (32 + 32 + 6) + sizeof(uint64_t) +
                                                   sizeof(uint32_t) * (6 + 8 + 1 + 16 + 2 + 4));
static_assert(sizeof(CoreState) == 448, "a new register of CoreState belongs in same_registers");
inline bool same_registers(const CoreState& a, const CoreState& b) {
  return std::memcmp(&a, &b, offsetof(CoreState, reserve)) == 0 && a.reserve == b.reserve &&
         a.reserve_addr == b.reserve_addr;
}

// --- Pre-decoded instructions. Each operation below repeats the engine's case for the same word
// (sim/e200_exec.cpp) with the fields taken out once; a word the decoder does not take runs through
// e200_execute. Loads and stores go through the environment's data windows, else through load/store.

using namespace e200_ops;

enum Op : uint8_t {
  kEngine = 0,
  kLi, kAddi, kOri, kXori, kAndi, kMulli, kSubfic, kAddic, kCmpi, kCmpli, kRlwinm, kRlwimi,
  kB, kBc, kBclr, kBcctr, kLoad4, kLoad2, kLoad2s, kLoad1, kStore4, kStore2, kStore1,
  kArith, kAnd, kOr, kXor, kAndc, kNor, kSlw, kSrw, kSraw, kSrawi, kExtsb, kExtsh, kCntlzw,
  kCmp, kCmpl, kIsel, kMflr, kMfctr, kMtlr, kMtctr, kMfcr, kNop,
  kAdd, kSubf, kMullw, kSeBlr, kSeBctr, // VLE only: no OE or Rc bits to read, halfword-aligned targets
};

// flags
constexpr uint8_t kRc = 0x01, kLk = 0x01, kAa = 0x02;
constexpr uint8_t kUpdate = 0x10, kIndexed = 0x20;

void decode_booke(uint32_t i, DecodedInsn& d) {
  const unsigned op = i >> 26, rd = (i >> 21) & 31, ra = (i >> 16) & 31, rb = (i >> 11) & 31;
  const uint32_t simm = uint32_t(sext16(i)), uimm = i & 0xFFFF;
  d.d = uint8_t(rd);
  d.a = uint8_t(ra);
  d.b = uint8_t(rb);
  d.len = 4;
  auto mem = [&](Op o, bool upd) {
    if (upd && ra == 0) return; // invalid form: the engine says so
    d.op = o;
    d.imm = simm;
    d.flags = upd ? kUpdate : 0;
  };
  switch (op) {
  case 7: d.op = kMulli; d.imm = simm; return;
  case 8: d.op = kSubfic; d.imm = simm; return;
  case 10: if (!(rd & 1)) { d.op = kCmpli; d.imm = uimm; } return;
  case 11: if (!(rd & 1)) { d.op = kCmpi; d.imm = simm; } return;
  case 12: case 13: d.op = kAddic; d.imm = simm; d.flags = op == 13 ? kRc : 0; return;
  case 14: case 15: d.op = ra ? kAddi : kLi; d.imm = op == 14 ? simm : uimm << 16; return;
  case 16: d.op = kBc; d.imm = uint32_t(sext16(i & 0xFFFC)); d.flags = uint8_t(i & 3); return;
  case 18: d.op = kB; d.imm = sext(i & 0x03FFFFFC, 26); d.flags = uint8_t(i & 3); return;
  case 19:
    switch ((i >> 1) & 0x3FF) {
    case 16: d.op = kBclr; d.flags = i & 1; return;
    case 528: d.op = kBcctr; d.flags = i & 1; return;
    default: return;
    }
  case 20: case 21:
    d.op = op == 20 ? kRlwimi : kRlwinm;
    d.imm = mask((i >> 6) & 31, (i >> 1) & 31);
    d.flags = i & 1;
    return;
  case 24: case 25: d.op = kOri; d.imm = op == 24 ? uimm : uimm << 16; return;
  case 26: case 27: d.op = kXori; d.imm = op == 26 ? uimm : uimm << 16; return;
  case 28: case 29: d.op = kAndi; d.imm = op == 28 ? uimm : uimm << 16; d.flags = kRc; return;
  case 32: case 33: return mem(kLoad4, op & 1);
  case 34: case 35: return mem(kLoad1, op & 1);
  case 36: case 37: return mem(kStore4, op & 1);
  case 38: case 39: return mem(kStore1, op & 1);
  case 40: case 41: return mem(kLoad2, op & 1);
  case 42: case 43: return mem(kLoad2s, op & 1);
  case 44: case 45: return mem(kStore2, op & 1);
  case 31: break;
  default: return;
  }
  // Opcode 31, in the engine's order: isel, then the arithmetic forms, then the rest.
  const unsigned xo = (i >> 1) & 0x3FF;
  const uint8_t rc = i & 1;
  if ((xo & 0x1F) == 15) {
    d.op = kIsel;
    d.flags = uint8_t((i >> 6) & 31);
    return;
  }
  switch (xo & 0x1FF) {
  case 11: case 75: // mulhwu, mulhw: no OE form
    if ((i >> 10) & 1) return;
    [[fallthrough]];
  case 8: case 10: case 40: case 104: case 136: case 138: case 200: case 202: case 232: case 234: case 266:
  case 235: case 491: case 459:
    d.op = kArith;
    d.imm = xo & 0x1FF;
    return;
  default: break;
  }
  auto mem_x = [&](Op o, bool upd) {
    if (upd && ra == 0) return;
    d.op = o;
    d.flags = uint8_t((upd ? kUpdate : 0) | kIndexed);
  };
  auto logical = [&](Op o) {
    d.op = o;
    d.flags = rc;
  };
  switch (xo) {
  case 0: d.op = kCmp; return;
  case 32: d.op = kCmpl; return;
  case 19: d.op = kMfcr; return;
  case 339: {
    const unsigned spr = ra | (rb << 5);
    if (spr == 8) d.op = kMflr;
    else if (spr == 9) d.op = kMfctr;
    return;
  }
  case 467: {
    const unsigned spr = ra | (rb << 5);
    if (spr == 8) d.op = kMtlr;
    else if (spr == 9) d.op = kMtctr;
    return;
  }
  case 598: case 854: case 54: case 86: case 278: case 246: case 982: case 22: case 758:
  case 166: case 134: case 486: case 390: case 230:
    d.op = kNop;
    return;
  case 28: return logical(kAnd);
  case 60: return logical(kAndc);
  case 124: return logical(kNor);
  case 316: return logical(kXor);
  case 444: return logical(kOr);
  case 26: return logical(kCntlzw);
  case 922: return logical(kExtsh);
  case 954: return logical(kExtsb);
  case 24: return logical(kSlw);
  case 536: return logical(kSrw);
  case 792: return logical(kSraw);
  case 824: return logical(kSrawi);
  case 23: return mem_x(kLoad4, false);
  case 55: return mem_x(kLoad4, true);
  case 87: return mem_x(kLoad1, false);
  case 119: return mem_x(kLoad1, true);
  case 279: return mem_x(kLoad2, false);
  case 311: return mem_x(kLoad2, true);
  case 343: return mem_x(kLoad2s, false);
  case 375: return mem_x(kLoad2s, true);
  case 151: return mem_x(kStore4, false);
  case 183: return mem_x(kStore4, true);
  case 215: return mem_x(kStore1, false);
  case 247: return mem_x(kStore1, true);
  case 407: return mem_x(kStore2, false);
  case 439: return mem_x(kStore2, true);
  default: return;
  }
}

// VLE words onto the same operations (the engine's vle32 and vle16 cases). A 16-bit instruction is in
// bits 31..16. Field roles follow the operations: d.d is the source of the logical, shift and rotate
// forms and the target of the others, d.a the base of a load or store.
void decode_vle32(uint32_t i, DecodedInsn& d) {
  const unsigned op = i >> 26, rd = (i >> 21) & 31, ra = (i >> 16) & 31, rb = (i >> 11) & 31;
  const uint32_t simm = uint32_t(sext16(i));
  if (op == 31) return decode_booke(i, d); // the X forms the decoder takes are the same in VLE
  d.d = uint8_t(rd);
  d.a = uint8_t(ra);
  d.b = uint8_t(rb);
  auto mem = [&](Op o, uint32_t disp, bool upd) {
    if (upd && ra == 0) return;
    d.op = o;
    d.imm = disp;
    d.flags = upd ? kUpdate : 0;
  };
  switch (op) {
  case 6: {
    const unsigned xo8 = (i >> 8) & 0xFF;
    if (!(xo8 & 0x80)) { // D8 forms with update
      static constexpr Op kD8[7] = {kLoad1, kLoad2, kLoad4, kLoad2s, kStore1, kStore2, kStore4};
      if (xo8 < 7) mem(kD8[xo8], sext(i & 0xFF, 8), true);
      return;
    }
    const unsigned scl = (i >> 8) & 3;
    uint32_t imm = (i & 0xFF) << (8 * scl);
    if (i & 0x400) imm |= ~(0xFFu << (8 * scl));
    const bool rc = (i >> 11) & 1;
    d.imm = imm;
    switch ((i >> 12) & 0xF) {
    case 8: if (!rc) d.op = kAddi; return;
    case 9: d.op = kAddic; d.flags = rc ? kRc : 0; return;
    case 0xA:
      if (!rc) d.op = kMulli;
      else if ((rd >> 2) < 2) { d.op = (rd >> 2) ? kCmpli : kCmpi; d.d = uint8_t((rd & 3) << 2); }
      return;
    case 0xB: if (!rc) d.op = kSubfic; return;
    case 0xC: d.op = kAndi; d.flags = rc ? kRc : 0; return;
    case 0xD: if (!rc) d.op = kOri; return;
    case 0xE: if (!rc) d.op = kXori; return;
    default: return;
    }
  }
  case 7: d.op = kAddi; d.imm = simm; return; // e_add16i: rA itself, even r0
  case 12: return mem(kLoad1, simm, false);
  case 13: return mem(kStore1, simm, false);
  case 14: return mem(kLoad2s, simm, false);
  case 20: return mem(kLoad4, simm, false);
  case 21: return mem(kStore4, simm, false);
  case 22: return mem(kLoad2, simm, false);
  case 23: return mem(kStore2, simm, false);
  case 28: {
    if (!(i & 0x8000)) { // e_li
      d.op = kLi;
      d.imm = sext((((i >> 11) & 0xF) << 16) | (((i >> 16) & 0x1F) << 11) | (i & 0x7FF), 20);
      return;
    }
    const uint32_t i16a = (rd << 11) | (i & 0x7FF), i16l = (ra << 11) | (i & 0x7FF);
    const uint32_t sa = uint32_t(sext16(i16a));
    switch ((i >> 11) & 0x1F) {
    case 0x12: d.op = kAddi; d.d = uint8_t(ra); d.imm = i16a << 16; return;               // e_add2is
    case 0x13: d.op = kCmpi; d.d = 0; d.imm = sa; return;                                 // e_cmp16i
    case 0x14: d.op = kMulli; d.d = uint8_t(ra); d.imm = sa; return;                      // e_mull2i
    case 0x15: d.op = kCmpli; d.d = 0; d.imm = i16a; return;                              // e_cmpl16i
    case 0x18: d.op = kOri; d.a = uint8_t(rd); d.imm = i16l; return;                      // e_or2i
    case 0x19: d.op = kAndi; d.a = uint8_t(rd); d.imm = i16l; d.flags = kRc; return;      // e_and2i.
    case 0x1A: d.op = kOri; d.a = uint8_t(rd); d.imm = i16l << 16; return;                // e_or2is
    case 0x1C: d.op = kLi; d.imm = i16l << 16; return;                                    // e_lis
    default: return;
    }
  }
  case 29: // e_rlwinm (bit 0 set), e_rlwimi; neither records
    d.op = (i & 1) ? kRlwinm : kRlwimi;
    d.imm = mask((i >> 6) & 31, (i >> 1) & 31);
    return;
  case 30:
    if (!(i & 0x02000000)) { // e_b, e_bl
      d.op = kB;
      d.imm = sext(i & 0x01FFFFFE, 25);
      d.flags = uint8_t(i & 1);
    } else if (((i >> 22) & 0xF) == 8) { // e_bc
      static constexpr uint8_t kBo[4] = {0x04, 0x0C, 0x10, 0x12};
      d.op = kBc;
      d.d = kBo[(i >> 20) & 3];
      d.a = uint8_t((i >> 16) & 0xF);
      d.imm = uint32_t(sext16(i & 0xFFFE));
      d.flags = uint8_t(i & 1);
    }
    return;
  default: return;
  }
}

// RX/RY name r0-r7 and r24-r31.
inline uint8_t vle_reg(unsigned f) { return uint8_t(f < 8 ? f : f + 16); }

void decode_vle16(uint32_t hw, DecodedInsn& d) {
  const uint8_t rx = vle_reg(hw & 0xF), ry = vle_reg((hw >> 4) & 0xF);
  const unsigned ui5 = (hw >> 4) & 0x1F;
  d.len = 2;
  // The forms X op= Y: rX is source and target.
  auto xy = [&](Op o, uint8_t flags = 0) { d.op = o; d.d = rx; d.a = rx; d.b = ry; d.flags = flags; };
  auto xi = [&](Op o, uint32_t imm) { d.op = o; d.d = rx; d.a = rx; d.imm = imm; };
  switch (hw >> 12) {
  case 0x0:
    switch (hw >> 8) {
    case 0x00:
      switch (hw) {
      case 0x0004: case 0x0005: d.op = kSeBlr; d.flags = hw & 1; return;
      case 0x0006: case 0x0007: d.op = kSeBctr; d.flags = hw & 1; return;
      default: break;
      }
      switch (hw >> 4) {
      case 0x08: d.op = kMflr; d.d = rx; return;
      case 0x09: d.op = kMtlr; d.d = rx; return;
      case 0x0A: d.op = kMfctr; d.d = rx; return;
      case 0x0B: d.op = kMtctr; d.d = rx; return;
      case 0x0D: d.op = kExtsb; d.d = rx; d.a = rx; return;
      case 0x0F: d.op = kExtsh; d.d = rx; d.a = rx; return;
      default: return;
      }
    case 0x01: d.op = kOr; d.d = ry; d.b = ry; d.a = rx; return; // se_mr
    case 0x04: xy(kAdd); return;
    case 0x05: xy(kMullw); return;
    case 0x06: d.op = kSubf; d.d = rx; d.a = ry; d.b = rx; return; // se_sub: X - Y
    case 0x07: d.op = kSubf; d.d = rx; d.a = rx; d.b = ry; return; // se_subf: Y - X
    case 0x0C: d.op = kCmp; d.d = 0; d.a = rx; d.b = ry; return;
    case 0x0D: d.op = kCmpl; d.d = 0; d.a = rx; d.b = ry; return;
    default: return;
    }
  case 0x2:
    switch ((hw >> 9) & 7) {
    case 0: xi(kAddi, ui5 + 1); return;                               // se_addi
    case 1: d.op = kCmpli; d.d = 0; d.a = rx; d.imm = ui5 + 1; return; // se_cmpli
    case 2: xi(kAddi, uint32_t(-int32_t(ui5 + 1))); return;           // se_subi
    case 5: d.op = kCmpi; d.d = 0; d.a = rx; d.imm = ui5; return;      // se_cmpi
    case 6: d.op = kLi; d.d = rx; d.imm = ui5 ? (0xFFFFFFFFu >> (32 - ui5)) : 0xFFFFFFFFu; return; // se_bmaski
    case 7: xi(kAndi, ui5); return;                                   // se_andi
    default: return;
    }
  case 0x4:
    switch ((hw >> 8) & 0xF) {
    case 0x0: xy(kSrw); return;
    case 0x1: xy(kSraw); return;
    case 0x2: xy(kSlw); return;
    case 0x4: xy(kOr); return;
    case 0x5: xy(kAndc); return;
    case 0x6: xy(kAnd); return;
    case 0x7: xy(kAnd, kRc); return;
    case 0x3: return;
    default: d.op = kLi; d.d = rx; d.imm = (hw >> 4) & 0x7F; return; // se_li
    }
  case 0x6:
    switch ((hw >> 9) & 7) {
    case 0: xi(kAndi, ~(0x80000000u >> ui5)); return;            // se_bclri
    case 1: d.op = kLi; d.d = rx; d.imm = 0x80000000u >> ui5; return; // se_bgeni
    case 2: xi(kOri, 0x80000000u >> ui5); return;                // se_bseti
    case 4: xi(kRlwinm, mask(ui5, 31)); d.b = uint8_t((32 - ui5) & 31); return; // se_srwi
    case 5: xi(kSrawi, 0); d.b = uint8_t(ui5); return;           // se_srawi
    case 6: xi(kRlwinm, mask(0, 31 - ui5)); d.b = uint8_t(ui5); return; // se_slwi
    default: return;
    }
  case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD: {
    // The base is rX itself, even r0 (the operations read r0 as 0): r0 stays with the engine.
    if (rx == 0) return;
    static constexpr Op kOp[6] = {kLoad1, kStore1, kLoad2, kStore2, kLoad4, kStore4};
    static constexpr uint8_t kScale[6] = {1, 1, 2, 2, 4, 4};
    const unsigned k = (hw >> 12) - 8;
    d.op = kOp[k];
    d.d = ry; // rZ
    d.a = rx;
    d.imm = ((hw >> 8) & 0xF) * kScale[k];
    return;
  }
  case 0xE:
    d.imm = sext((hw & 0xFF) << 1, 9);
    if (hw & 0x0800) { // se_b, se_bl
      if (!(hw & 0x0600)) { d.op = kB; d.flags = (hw >> 8) & 1; }
    } else { // se_bc: no CTR use
      d.op = kBc;
      d.d = ((hw >> 10) & 1) ? 0x0C : 0x04;
      d.a = uint8_t((hw >> 8) & 3);
    }
    return;
  default: return;
  }
}

// insn: the instruction (a 16-bit VLE one in bits 31..16); word: the four bytes at its address as they lie.
void decode(uint32_t insn, uint32_t word, bool vle, DecodedInsn& d) {
  d = DecodedInsn{};
  d.raw = insn;
  d.word = word;
  d.vle = vle;
  if (!vle) decode_booke(insn, d);
  else if (e200_vle_length(uint16_t(insn >> 16)) == 4) decode_vle32(insn, d);
  else decode_vle16(insn >> 16, d);
}

inline uint32_t read_be(const uint8_t* p, unsigned size) {
  if (size == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
  }
  return *p;
}

inline void write_be(uint8_t* p, unsigned size, uint32_t v) {
  if (size == 4) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
  } else if (size == 2) {
    const uint16_t h = __builtin_bswap16(uint16_t(v));
    std::memcpy(p, &h, 2);
  } else {
    *p = uint8_t(v);
  }
}

// The data side of the run loop: the last two windows for loads (a routine that compares flash with a
// buffer in RAM reads both in turn) and the last one for stores. A window is dropped (widths 0) when the
// MSR bits or the generation it was made under no longer hold (checked by revalidate after anything
// that may change them).
struct DataPath {
  E200Env::DataWindow rd, rd2, wr;
  bool used_env = false; // an access that may change what the windows rest on went through the environment
  static void check(E200Env::DataWindow& w, const CoreState& s) {
    if (w.widths && ((s.msr & w.msr_mask) != w.msr_key || *w.gen != w.gen_seen)) w.widths = 0;
  }
  void revalidate(const CoreState& s) {
    check(rd, s);
    check(rd2, s);
    check(wr, s);
  }
  template <unsigned Size>
  static bool holds(const E200Env::DataWindow& w, uint32_t ea) {
    const uint32_t off = ea - w.lo;
    return (w.widths & Size) && off <= w.last && w.last - off >= Size - 1 && !(ea & (Size - 1));
  }
  // A load through the environment changes neither the MSR nor the translation; only a device read
  // that changes its device (load_effects) ends the caller's run of decoded instructions.
  template <unsigned Size>
  MemFault load(E200Env& env, uint32_t ea, uint32_t& v) {
    if (holds<Size>(rd, ea)) {
      v = read_be(rd.host + (ea - rd.lo), Size);
      return MemFault::None;
    }
    if (holds<Size>(rd2, ea)) {
      v = read_be(rd2.host + (ea - rd2.lo), Size);
      return MemFault::None;
    }
    const uint64_t effects = env.load_effects();
    const MemFault f = env.load(ea, Size, v);
    if (env.load_effects() != effects) used_env = true;
    E200Env::DataWindow w;
    if (f == MemFault::None && env.data_window(ea, Size, false, w)) {
      rd2 = rd;
      rd = w;
    }
    return f;
  }
  template <unsigned Size>
  MemFault store(E200Env& env, uint32_t ea, uint32_t v) {
    if (holds<Size>(wr, ea)) {
      write_be(wr.host + (ea - wr.lo), Size, v);
      return MemFault::None;
    }
    used_env = true;
    const MemFault f = env.store(ea, Size, v);
    if (f == MemFault::None && !env.data_window(ea, Size, true, wr)) wr.widths = 0;
    return f;
  }
};

// The loads and stores of a decoded instruction, as Exec::load and Exec::store.
template <unsigned Size, bool Store, bool Sign>
[[gnu::always_inline]] inline ExecResult mem_op(CoreState& s, const DecodedInsn& d, uint32_t pc, E200Env& env,
                                                DataPath& dp, uint64_t& limit, ExecResult r) {
  uint32_t* const g = s.gpr;
  const uint32_t ea = (d.a ? g[d.a] : 0) + ((d.flags & kIndexed) ? g[d.b] : d.imm);
  MemFault f;
  if constexpr (!Store) {
    uint32_t v;
    f = dp.load<Size>(env, ea, v);
    if (f == MemFault::None) g[d.d] = Sign ? sext(v, 8 * Size) : v;
  } else {
    r.touched |= exec_touch::Env;
    f = dp.store<Size>(env, ea, Size == 4 ? g[d.d] : g[d.d] & ((1u << (8 * Size)) - 1));
  }
  if (dp.used_env) {
    dp.used_env = false;
    limit = 0;
  }
  if (f != MemFault::None) {
    r.status = ExecStatus::MemFault;
    r.fault = f;
    r.next_pc = pc;
    return r;
  }
  if (d.flags & kUpdate) g[d.a] = ea;
  return r;
}

// Executes a decoded instruction (d.op != kEngine) at pc as e200_execute executes d.raw.
[[gnu::always_inline]] inline ExecResult exec_decoded(CoreState& s, const DecodedInsn& d, uint32_t pc, E200Env& env, DataPath& dp,
                                                      uint64_t& limit) {
  ExecResult r;
  r.length = d.len;
  r.next_pc = pc + d.len;
  uint32_t* const g = s.gpr;
  uint32_t v;
  switch (d.op) {
  case kEngine: r.status = ExecStatus::Illegal; return r; // not executed here
  case kLi: g[d.d] = d.imm; return r;
  case kAddi: g[d.d] = g[d.a] + d.imm; return r;
  case kOri: g[d.a] = g[d.d] | d.imm; return r;
  case kXori: g[d.a] = g[d.d] ^ d.imm; return r;
  case kAndi: g[d.a] = g[d.d] & d.imm; if (d.flags & kRc) record(s, g[d.a]); return r;
  case kMulli: g[d.d] = g[d.a] * d.imm; return r;
  case kSubfic: {
    const Sum r2 = add3(~g[d.a], d.imm, 1);
    g[d.d] = r2.v;
    set_ca(s, r2.ca);
    return r;
  }
  case kAddic: {
    const Sum r2 = add3(g[d.a], d.imm, 0);
    g[d.d] = r2.v;
    set_ca(s, r2.ca);
    if (d.flags & kRc) record(s, r2.v);
    return r;
  }
  case kCmpi: set_crf(s, d.d >> 2, cmp_bits(s, int32_t(g[d.a]), int32_t(d.imm))); return r;
  case kCmpli: set_crf(s, d.d >> 2, cmpl_bits(s, g[d.a], d.imm)); return r;
  case kRlwinm: case kRlwimi: {
    const uint32_t rot = rotl(g[d.d], d.b);
    v = d.op == kRlwimi ? ((rot & d.imm) | (g[d.a] & ~d.imm)) : (rot & d.imm);
    g[d.a] = v;
    if (d.flags & kRc) record(s, v);
    return r;
  }
  case kB:
    if (d.flags & kLk) s.lr = pc + d.len;
    r.next_pc = ((d.flags & kAa) ? 0 : pc) + d.imm;
    r.branch_taken = true;
    return r;
  case kBc: case kBclr: case kBcctr: {
    unsigned bo = d.d;
    uint32_t target;
    if (d.op == kBc) {
      target = ((d.flags & kAa) ? 0 : pc) + d.imm;
    } else if (d.op == kBclr) {
      target = s.lr & ~3u;
    } else {
      r.touched |= exec_touch::Ctr;
      target = s.ctr & ~3u;
      bo |= 0x04;
    }
    uint32_t ctr;
    const bool t = bc_taken(s, bo, d.a, ctr);
    if (!(bo & 0x04)) ++r.ctr_decrements;
    s.ctr = ctr;
    if (d.flags & kLk) s.lr = pc + d.len;
    if (t) {
      r.next_pc = target;
      r.branch_taken = true;
    }
    return r;
  }
  case kLoad4: return mem_op<4, false, false>(s, d, pc, env, dp, limit, r);
  case kLoad2: return mem_op<2, false, false>(s, d, pc, env, dp, limit, r);
  case kLoad2s: return mem_op<2, false, true>(s, d, pc, env, dp, limit, r);
  case kLoad1: return mem_op<1, false, false>(s, d, pc, env, dp, limit, r);
  case kStore4: return mem_op<4, true, false>(s, d, pc, env, dp, limit, r);
  case kStore2: return mem_op<2, true, false>(s, d, pc, env, dp, limit, r);
  case kStore1: return mem_op<1, true, false>(s, d, pc, env, dp, limit, r);
  case kArith: arith31(s, d.raw, d.imm); return r;
  case kAnd: v = g[d.d] & g[d.b]; break;
  case kOr: v = g[d.d] | g[d.b]; break;
  case kXor: v = g[d.d] ^ g[d.b]; break;
  case kAndc: v = g[d.d] & ~g[d.b]; break;
  case kNor: v = ~(g[d.d] | g[d.b]); break;
  case kSlw: { const unsigned n = g[d.b] & 0x3F; v = n > 31 ? 0 : g[d.d] << n; break; }
  case kSrw: { const unsigned n = g[d.b] & 0x3F; v = n > 31 ? 0 : g[d.d] >> n; break; }
  case kSraw: v = sraw(s, g[d.d], g[d.b] & 0x3F); break;
  case kSrawi: v = sraw(s, g[d.d], d.b); break;
  case kExtsb: v = sext(g[d.d], 8); break;
  case kExtsh: v = sext(g[d.d], 16); break;
  case kCntlzw: v = g[d.d] ? __builtin_clz(g[d.d]) : 32; break;
  case kCmp: set_crf(s, d.d >> 2, cmp_bits(s, int32_t(g[d.a]), int32_t(g[d.b]))); return r;
  case kCmpl: set_crf(s, d.d >> 2, cmpl_bits(s, g[d.a], g[d.b])); return r;
  case kIsel: g[d.d] = crbit(s, d.flags) ? (d.a ? g[d.a] : 0) : g[d.b]; return r;
  case kMflr: g[d.d] = s.lr; return r;
  case kMfctr: r.touched |= exec_touch::Ctr; g[d.d] = s.ctr; return r;
  case kMtlr: s.lr = g[d.d]; return r;
  case kMtctr: r.touched |= exec_touch::Ctr; s.ctr = g[d.d]; return r;
  case kMfcr: g[d.d] = s.cr; return r;
  case kAdd: g[d.d] = g[d.a] + g[d.b]; return r;
  case kSubf: g[d.d] = g[d.b] - g[d.a]; return r;
  case kMullw: g[d.d] = g[d.a] * g[d.b]; return r;
  case kSeBlr: case kSeBctr:
    if (d.op == kSeBctr) r.touched |= exec_touch::Ctr;
    r.next_pc = (d.op == kSeBlr ? s.lr : s.ctr) & ~1u;
    if (d.flags & kLk) s.lr = pc + 2;
    r.branch_taken = true;
    return r;
  default: return r; // kNop
  }
  g[d.a] = v; // the logical forms
  if (d.flags & kRc) record(s, v);
  return r;
}

}  // namespace

// Idle loops. A pass from a loop head back to it that touched nothing but the core's own registers
// (no store, no SPR or TLB access the board owns, no load with side effects) and found the registers
// as it left them repeats exactly: memory and devices read the same, since time stands still within
// one run call. CTR may differ when only branch decrements moved it: those passes repeat too until a
// decrement would reach 0. Whole passes are then charged (instructions, CTR, PC FIFO) unexecuted.
// The head is the target of a backward branch, or where the last call found an idle loop.

void IdleWatch::begin(const CoreState& s, uint64_t load_effects, bool ir_first) {
  have_snap_ = proved_ = false;
  backoff_ = wait_ = 0;
  last_arrival_ = 0;
  have_head_ = hint_;
  start_pass(load_effects);
  // An instruction from CPUSCR.IR first is not what memory holds at the head: no pass starts here.
  if (have_head_ && s.pc == head_ && !ir_first) take_snapshot(s, 0);
}

inline uint64_t IdleWatch::after(const CoreState& s, const ExecResult& r, uint32_t pc, uint64_t executed,
                                 uint64_t budget, const E200Env& env) {
  touched_ |= r.touched;
  ctr_decrements_ += r.ctr_decrements;
  if (r.branch_taken) {
    if (npush_ < kMaxPushes) pushes_[npush_] = r.next_pc;
    ++npush_;
  }
  const bool backward = r.branch_taken && r.next_pc <= pc;
  if (have_head_) {
    if (s.pc == head_) return arrive(s, executed, budget, env.load_effects());
    // Another backward branch this soon after the head belongs to the same loop.
    if (!backward || executed - last_arrival_ <= kInnerBranches) return 0;
  } else if (!backward) {
    return 0;
  }
  // A new loop: its next pass is the first to watch.
  have_head_ = true;
  head_ = s.pc;
  last_arrival_ = executed;
  have_snap_ = false;
  backoff_ = wait_ = 0;
  start_pass(env.load_effects());
  return 0;
}

uint64_t IdleWatch::arrive(const CoreState& s, uint64_t executed, uint64_t budget, uint64_t load_effects) {
  const bool clean = !touched_ && load_effects == effects_ && npush_ <= kMaxPushes;
  uint64_t passes = 0;
  last_arrival_ = executed;
  if (!clean) {
    have_snap_ = false;
  } else if (have_snap_) {
    passes = compare(s, executed, budget);
    have_snap_ = false;
  } else if (wait_) {
    --wait_;
  } else {
    take_snapshot(s, executed);
  }
  start_pass(load_effects);
  return passes;
}

void IdleWatch::take_snapshot(const CoreState& s, uint64_t executed) {
  snap_.s = s;
  snap_executed_ = executed;
  have_snap_ = true;
}

uint64_t IdleWatch::compare(const CoreState& s, uint64_t executed, uint64_t budget) {
  CoreState& snap = snap_.s;
  const uint32_t ctr_before = snap.ctr;
  snap.ctr = s.ctr;
  const bool same = same_registers(snap, s);
  snap.ctr = ctr_before;
  const uint32_t moved = ctr_before - s.ctr;
  if (!same || moved != ctr_decrements_) {
    // A loop that changes something: look again after a few passes, less often each time.
    backoff_ = backoff_ < 128 ? 2 * backoff_ + 1 : 255;
    wait_ = backoff_;
    return 0;
  }
  proved_ = true;
  backoff_ = 0;
  pass_length_ = executed - snap_executed_;
  uint64_t passes = (budget - executed) / pass_length_;
  if (moved) {
    // The observed pass saw no decrement reach 0; the next ones may not either.
    if (uint32_t(ctr_before - 1) < moved) return 0;
    const uint64_t ctr = s.ctr ? s.ctr : uint64_t{1} << 32;
    passes = std::min(passes, (ctr - 1) / moved);
  }
  ctr_step_ = moved;
  npush_last_ = npush_;
  std::copy_n(pushes_, npush_, pushes_last_);
  return passes;
}

// The PC FIFO after `passes` more passes, each pushing the targets of the one observed.
void IdleWatch::replay_pushes(PcFifo& fifo, uint64_t passes) const {
  const uint64_t total = passes * npush_last_;
  const uint64_t tail = std::min<uint64_t>(total, 8); // only the last 8 pushes stay
  if (npush_last_ == 1 && tail == 8) { // `b .`, a poll loop: every entry is the head
    std::fill_n(fifo.entry, 8, pushes_last_[0]);
    fifo.next = unsigned((fifo.next + total) & 7);
    fifo.read_pos = 0;
    return;
  }
  unsigned k = unsigned((total - tail) % npush_last_);
  unsigned slot = unsigned((fifo.next + total - tail) & 7);
  for (uint64_t i = 0; i < tail; ++i) {
    fifo.entry[slot] = pushes_last_[k];
    slot = (slot + 1) & 7;
    if (++k == npush_last_) k = 0;
  }
  fifo.next = unsigned((fifo.next + total) & 7);
  fifo.read_pos = 0;
}

void IdleWatch::start_pass(uint64_t load_effects) {
  touched_ = 0;
  ctr_decrements_ = 0;
  npush_ = 0;
  effects_ = load_effects;
}

namespace {

// The inner loop over a code window of Book E or VLE pages: decoded instructions run one after the other, with the PC FIFO
// and the idle watch kept as the general loop keeps them. Returns at the budget, at the window's edge,
// before an instruction the engine runs, after an instruction whose access went through the
// environment (the caller checks the windows again), or with a faulted instruction in `fault` (not
// executed; the caller handles it).
struct CodeSpan {
  const uint8_t* host;
  uint32_t lo, last4; // pc - lo <= last4: four bytes to read
};

template <bool Vle>
[[gnu::noinline]] bool run_window(CoreState& s, const CodeSpan& span, DecodedInsn* decoded, DataPath& dp,
                                  E200Env& env, PcFifo& fifo, IdleWatch* idle, uint64_t budget, RunResult& res,
                                  ExecResult& fault) {
  // Locals the compiler may keep in registers (stores into the core state could alias the originals).
  const uint8_t* const host = span.host;
  const uint32_t lo = span.lo, last4 = span.last4;
  uint64_t executed = res.executed;
  uint64_t limit = budget; // 0 once an access went through the environment: stop after that instruction
  bool faulted = false;
  DataPath dpl = dp;
  while (executed < limit) {
    const uint32_t pc = s.pc;
    const uint32_t off = pc - lo;
    if (off > last4 || (pc & (Vle ? 1 : 3))) break;
    // The bytes as they lie are the key: no byte swap or length on the way to a record that holds.
    uint32_t word;
    std::memcpy(&word, host + off, 4);
    DecodedInsn& e = decoded[(pc >> 1) & (DecodeCache::kSlots - 1)];
    if (e.word != word || e.vle != Vle) [[unlikely]] {
      uint32_t insn = __builtin_bswap32(word);
      if (Vle && e200_vle_length(uint16_t(insn >> 16)) == 2) insn &= 0xFFFF0000u;
      decode(insn, word, Vle, e);
    }
    const ExecResult r = exec_decoded(s, e, pc, env, dpl, limit);
    if (r.status != ExecStatus::Ok) { // a fault, or an instruction for the engine (not executed either way)
      faulted = r.status == ExecStatus::MemFault;
      fault = r;
      break;
    }
    s.pc = r.next_pc;
    ++executed;
    if (r.branch_taken) fifo.push(r.next_pc);
    if (idle) {
      if (uint64_t passes = idle->after(s, r, pc, executed, budget, env)) {
        const uint64_t n = passes * idle->pass_length();
        executed += n;
        res.skipped += n;
        s.ctr -= uint32_t(passes * idle->ctr_step());
        idle->replay_pushes(fifo, passes);
      }
    }
  }
  dp = dpl;
  dp.used_env = limit == 0;
  res.executed = executed;
  return faulted;
}

}  // namespace

MemFault E200Env::fetch_insn(uint32_t pc, uint32_t& insn, bool& vle) {
  vle = vle || page_vle(pc);
  if (!vle) return (pc & 3) ? MemFault::Alignment : fetch(pc, 4, insn);
  if (pc & 1) return MemFault::Alignment;
  uint32_t hi, lo;
  if (MemFault f = fetch(pc, 2, hi); f != MemFault::None) return f;
  insn = hi << 16;
  if (e200_vle_length(uint16_t(hi)) == 4) {
    if (MemFault f = fetch(pc + 2, 2, lo); f != MemFault::None) return f;
    insn |= lo;
  }
  return MemFault::None;
}

namespace {

// The code window, held in locals. It and the data windows stay valid while the MSR bits and the
// generation they were made under hold: only an instruction the engine executes, or an access
// through the environment, can change those, and `recheck` is set after each.
struct window_view {
  bool have = false, live = false;
  uint32_t lo = 0, last = 0;
  const uint8_t* host = nullptr;
  bool vle = false;
  CodeSpan span{};
};

enum class window_run { go_on, stop, recheck };

// Runs the pre-decoded instructions of the live window as far as they go.
inline window_run run_live_window(RunPorts& p, E200Env& env, const window_view& w, DecodedInsn* decoded, DataPath& dp,
                                  IdleWatch* watch, uint64_t budget, RunResult& res, bool& recheck) {
  CoreState& s = p.cpu;
  ExecResult fault;
  const bool faulted = w.vle ? run_window<true>(s, w.span, decoded, dp, env, p.fifo, watch, budget, res, fault)
                             : run_window<false>(s, w.span, decoded, dp, env, p.fifo, watch, budget, res, fault);
  if (dp.used_env) {
    dp.used_env = false;
    recheck = true;
  }
  if (faulted) {
    // As the general path handles a faulted access: the checkstop.
    res.reason = StopReason::Checkstop;
    res.status = fault.status;
    res.fault = fault.fault;
    return window_run::stop;
  }
  if (res.executed >= budget) return window_run::stop;
  return recheck ? window_run::recheck : window_run::go_on;
}

// The instruction at pc from the window, decoded into the cache when there is one.
inline void fetch_from_window(const window_view& w, uint32_t pc, DecodedInsn* decoded, uint32_t& insn, bool& vle,
                              const DecodedInsn*& dec) {
  const uint32_t off = pc - w.lo;
  uint32_t word;
  std::memcpy(&word, w.host + off, 4);
  insn = __builtin_bswap32(word);
  vle = w.vle;
  if (vle && e200_vle_length(uint16_t(insn >> 16)) == 2) insn &= 0xFFFF0000u;
  if (decoded) {
    DecodedInsn& e = decoded[(pc >> 1) & (DecodeCache::kSlots - 1)];
    if (e.word != word || e.vle != uint8_t(vle)) decode(insn, word, vle, e);
    dec = &e;
  }
}

// The instruction at pc through the environment, and the code window around it; false on a fault,
// which `res` then says.
bool fetch_through_env(RunPorts& p, E200Env& env, uint32_t pc, E200Env::CodeWindow& win, window_view& w, uint32_t& insn,
                       bool& vle, RunResult& res) {
  vle = p.vle_only;
  if (MemFault f = env.fetch_insn(pc, insn, vle); f != MemFault::None) {
    res.reason = StopReason::Checkstop;
    res.status = ExecStatus::MemFault;
    res.fault = f;
    return false;
  }
  w.have = env.code_window(pc, win);
  if (w.have) {
    w.lo = win.lo;
    w.last = win.last;
    w.host = win.host;
    w.vle = win.vle || p.vle_only;
    w.span = {w.host, w.lo, w.last >= 3 ? w.last - 3 : 0};
    if (w.last < 3) w.have = false;
  }
  return true;
}

// A completed instruction: the next pc, the branch trace, and the idle loop skipped when it is one.
inline void retire(RunPorts& p, E200Env& env, const ExecResult& r, uint32_t pc, IdleWatch* watch, uint64_t budget,
                   RunResult& res) {
  CoreState& s = p.cpu;
  s.pc = r.next_pc;
  ++res.executed;
  if (r.branch_taken) p.fifo.push(r.next_pc);
  if (!watch) return;
  if (uint64_t passes = watch->after(s, r, pc, res.executed, budget, env)) {
    const uint64_t n = passes * watch->pass_length();
    res.executed += n;
    res.skipped += n;
    s.ctr -= uint32_t(passes * watch->ctr_step());
    watch->replay_pushes(p.fifo, passes);
  }
}

// An instruction that did not complete: an interrupt taken (true: run on), or the stop `res` says.
bool take_exception(RunPorts& p, const ExecResult& r, uint32_t pc, uint32_t insn, bool vle, bool edm, RunResult& res) {
  CoreState& s = p.cpu;
  // The breakpoint word is a software debug request: the core stops after it, at the next
  // instruction, with no DBSR bit.
  if (r.status == ExecStatus::Breakpoint && p.fdb) {
    s.pc = pc + (vle && e200_vle_length(uint16_t(insn >> 16)) == 2 ? 2 : 4);
    ++res.executed;
    res.reason = StopReason::Breakpoint;
    return false;
  }
  if (r.status == ExecStatus::Trap) {
    if (edm && (p.dbcr0 & kDbcr0Trap)) {
      res.dbsr_bits = kDbsrTrap;
      res.reason = StopReason::Trap;
      return false;
    }
    take_interrupt(s, 6, pc, kEsrPtr);
    ++res.executed;
    return true;
  }
  if (e200_take_program_interrupt(s, r, pc)) {
    ++res.executed;
    return true;
  }
  // Without OCR.FDB the breakpoint word is just an illegal instruction.
  res.reason = StopReason::Checkstop;
  res.status = r.status == ExecStatus::Breakpoint ? ExecStatus::Illegal : r.status;
  res.fault = r.fault;
  return false;
}

}  // namespace

bool e200_take_program_interrupt(CoreState& s, const ExecResult& r, uint32_t pc) {
  if (r.status == ExecStatus::Privileged) {
    take_interrupt(s, 6, pc, kEsrPpr);
    return true;
  }
  if (r.status == ExecStatus::SystemCall) {
    take_interrupt(s, 8, pc + r.length, 0);
    return true;
  }
  return false;
}

RunResult e200_run(RunPorts& p, E200Env& env, uint64_t budget) {
  if (!p.idle) {
    IdleWatch fresh;
    p.idle = &fresh;
    RunResult r = e200_run(p, env, budget);
    p.idle = nullptr;
    return r;
  }
  RunResult res;
  CoreState& s = p.cpu;
  // Debug events stop the core in external debug mode only; internal debug mode is not modelled.
  const bool edm = (p.dbcr0 & kDbcr0Edm) != 0;
  const bool iac_armed = edm && (p.dbcr0 & kDbcr0IacAll);
  const bool skip_idle = p.skip_idle;
  bool ir_pending = p.ir_pending;
  IdleWatch& idle = *p.idle;
  IdleWatch* const watch = skip_idle ? &idle : nullptr;
  if (skip_idle) idle.begin(s, env.load_effects(), ir_pending);
  E200Env::CodeWindow win;
  window_view w;
  bool recheck = false;
  DataPath dp;
  DecodedInsn* const decoded = p.decoded ? p.decoded->records() : nullptr;
  while (res.executed < budget) {
    if (recheck) {
      recheck = false;
      w.live = w.have && (s.msr & win.msr_mask) == win.msr_key && *win.gen == win.gen_seen;
      dp.revalidate(s);
    }
    if (w.live && decoded && !ir_pending && !iac_armed) {
      const window_run ran = run_live_window(p, env, w, decoded, dp, watch, budget, res, recheck);
      if (ran == window_run::stop) break;
      if (ran == window_run::recheck) continue;
    }
    const uint32_t pc = s.pc;
    uint32_t insn;
    bool vle;
    const DecodedInsn* dec = nullptr;
    if (ir_pending) {
      ir_pending = false;
      insn = p.ir;
      vle = p.ir_vle || p.vle_only;
      recheck = true;
    } else {
      if (iac_armed) {
        if (uint32_t bits = iac_bits(p.dbcr0, p.iac, pc)) {
          res.dbsr_bits = bits;
          res.reason = StopReason::Iac;
          break;
        }
      }
      const uint32_t off = pc - w.lo;
      if (w.live && off <= w.last && w.last - off >= 3 && !(pc & (w.vle ? 1 : 3))) {
        fetch_from_window(w, pc, decoded, insn, vle, dec);
      } else {
        if (!fetch_through_env(p, env, pc, win, w, insn, vle, res)) break;
        recheck = true;  // the fetch went through the environment
      }
    }
    ExecResult r;
    if (dec && dec->op != kEngine) {
      uint64_t limit = 1;
      r = exec_decoded(s, *dec, pc, env, dp, limit);
      if (limit == 0) recheck = true;
    } else {
      recheck = true;
      if (!p.spe && (insn >> 26) == 4) r.status = ExecStatus::Illegal; // SPE opcode on a core without SPE
      else r = e200_execute(s, insn, vle, env);
    }
    if (r.status == ExecStatus::Ok) {
      retire(p, env, r, pc, watch, budget, res);
      continue;
    }
    if (!take_exception(p, r, pc, insn, vle, edm, res)) break;
  }
  p.ir_pending = ir_pending;
  if (skip_idle) idle.end();
  return res;
}

RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget) {
  if (core.checkstop) return {};
  RunPorts ports{core.state, core.debug.dbcr0, core.debug.iac, core.fifo, core.debug.fdb, core.vle_only};
  ports.skip_idle = core.skip_idle;
  ports.idle = &core.idle;
  ports.decoded = &core.decoded;
  RunResult r = e200_run(ports, env, budget);
  core.debug.dbsr |= r.dbsr_bits;
  if (r.reason == StopReason::Checkstop) {
    core.checkstop = true;
    core.last_status = r.status;
    core.last_fault = r.fault;
  }
  core.executed += r.executed;
  return r;
}

}  // namespace zdb::sim
