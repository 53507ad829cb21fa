#pragma once
// The arithmetic, compare and branch-condition pieces shared by the instruction engine
// (sim/e200_exec.cpp) and the run loop's pre-decoded instructions (sim/e200_run.cpp), so that both
// compute every result the same way.
#include "sim/e200_exec.h"

#include <cstdint>

namespace zdb::sim::e200_ops {

constexpr uint32_t kXerSo = 0x80000000u, kXerOv = 0x40000000u, kXerCa = 0x20000000u;
constexpr uint32_t kMsrPr = 0x00004000u, kMsrEe = 0x00008000u;

inline uint32_t rotl(uint32_t v, unsigned n) {
  n &= 31;
  return n ? (v << n) | (v >> (32 - n)) : v;
}

// Book E bit numbering: bit 0 is the most significant.
inline uint32_t mask(unsigned mb, unsigned me) {
  uint32_t m1 = 0xFFFFFFFFu >> mb;
  uint32_t m2 = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (m1 & m2) : (m1 | m2);
}

inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline uint32_t sext(uint32_t v, unsigned bits) {
  uint32_t m = 1u << (bits - 1);
  v &= (m << 1) - 1;
  return (v ^ m) - m;
}

inline unsigned rD(uint32_t i) { return (i >> 21) & 31; }
inline unsigned rA(uint32_t i) { return (i >> 16) & 31; }
inline unsigned rB(uint32_t i) { return (i >> 11) & 31; }

inline bool privileged(const CoreState& s) { return (s.msr & kMsrPr) != 0; }

inline void set_crf(CoreState& s, unsigned f, uint32_t v4) {
  unsigned sh = 28 - 4 * f;
  s.cr = (s.cr & ~(0xFu << sh)) | ((v4 & 0xF) << sh);
}

inline uint32_t cmp_bits(const CoreState& s, int32_t a, int32_t b) {
  uint32_t v = a < b ? 8 : a > b ? 4 : 2;
  return v | ((s.xer & kXerSo) ? 1 : 0);
}
inline uint32_t cmpl_bits(const CoreState& s, uint32_t a, uint32_t b) {
  uint32_t v = a < b ? 8 : a > b ? 4 : 2;
  return v | ((s.xer & kXerSo) ? 1 : 0);
}

inline void record(CoreState& s, uint32_t v) { set_crf(s, 0, cmp_bits(s, static_cast<int32_t>(v), 0)); }

inline bool crbit(const CoreState& s, unsigned b) { return (s.cr >> (31 - b)) & 1; }
inline void set_crbit(CoreState& s, unsigned b, bool v) {
  uint32_t m = 1u << (31 - b);
  s.cr = v ? (s.cr | m) : (s.cr & ~m);
}

// crnor, crandc, crxor, crnand, crand, creqv, crorc, cror: the same extended opcodes in Book E and VLE.
inline void cr_logical(CoreState& s, unsigned xo, unsigned d, unsigned a, unsigned b) {
  const bool x = crbit(s, a), y = crbit(s, b);
  bool v = false;
  switch (xo) {
  case 33: v = !(x | y); break;
  case 129: v = x & !y; break;
  case 193: v = x ^ y; break;
  case 225: v = !(x & y); break;
  case 257: v = x & y; break;
  case 289: v = x == y; break;
  case 417: v = x | !y; break;
  case 449: v = x | y; break;
  }
  set_crbit(s, d, v);
}

// a + b + c with the carry and signed overflow of the 32-bit sum.
struct Sum { uint32_t v; bool ca; bool ov; };
inline Sum add3(uint32_t a, uint32_t b, uint32_t c) {
  uint64_t w = uint64_t(a) + b + c;
  uint32_t r = static_cast<uint32_t>(w);
  return {r, (w >> 32) != 0, (((a ^ r) & (b ^ r)) >> 31) != 0};
}

inline void set_ca(CoreState& s, bool ca) { s.xer = ca ? (s.xer | kXerCa) : (s.xer & ~kXerCa); }
inline void set_ov(CoreState& s, bool ov) {
  s.xer = ov ? (s.xer | kXerOv | kXerSo) : (s.xer & ~kXerOv);
}

// Shift right algebraic by n (0..63); CA says a negative value lost one bits.
inline uint32_t sraw(CoreState& s, uint32_t x, unsigned n) {
  const int32_t sv = int32_t(x);
  if (n > 31) {
    set_ca(s, sv < 0);
    return sv < 0 ? 0xFFFFFFFFu : 0;
  }
  set_ca(s, sv < 0 && n && (x & ((1u << n) - 1)));
  return uint32_t(sv >> n);
}

inline bool trap_cond(unsigned to, uint32_t a, uint32_t b) {
  int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  return ((to & 0x10) && sa < sb) || ((to & 0x08) && sa > sb) || ((to & 0x04) && a == b) ||
         ((to & 0x02) && a < b) || ((to & 0x01) && a > b);
}

// Book E branch condition; decrements CTR in `ctr` (committed by the caller).
inline bool bc_taken(const CoreState& s, unsigned bo, unsigned bi, uint32_t& ctr) {
  ctr = s.ctr;
  bool ctr_ok = true;
  if (!(bo & 0x04)) {
    --ctr;
    ctr_ok = ((ctr != 0) != ((bo & 0x02) != 0));
  }
  bool cond_ok = (bo & 0x10) || (crbit(s, bi) == ((bo & 0x08) != 0));
  return ctr_ok && cond_ok;
}

// Arithmetic of opcode 31 with the OE bit folded out (xo9).
inline bool arith31(CoreState& s, uint32_t i, unsigned xo9) {
  unsigned d = rD(i);
  uint32_t a = s.gpr[rA(i)], b = s.gpr[rB(i)];
  uint32_t ca = (s.xer & kXerCa) ? 1 : 0;
  bool oe = (i >> 10) & 1, rc = i & 1;
  Sum sum{};
  bool set_carry = true, ov = false;
  uint32_t v;
  switch (xo9) {
  case 8: sum = add3(~a, b, 1); break;                      // subfc
  case 10: sum = add3(a, b, 0); break;                      // addc
  case 40: sum = add3(~a, b, 1); set_carry = false; break;  // subf
  case 104: sum = add3(~a, 0, 1); set_carry = false; sum.ov = a == 0x80000000u; break; // neg
  case 136: sum = add3(~a, b, ca); break;                   // subfe
  case 138: sum = add3(a, b, ca); break;                    // adde
  case 200: sum = add3(~a, 0, ca); break;                   // subfze
  case 202: sum = add3(a, 0, ca); break;                    // addze
  case 232: sum = add3(~a, 0xFFFFFFFFu, ca); break;         // subfme
  case 234: sum = add3(a, 0xFFFFFFFFu, ca); break;          // addme
  case 266: sum = add3(a, b, 0); set_carry = false; break;  // add
  case 235: {                                               // mullw
    int64_t p = int64_t(int32_t(a)) * int64_t(int32_t(b));
    v = static_cast<uint32_t>(p);
    ov = p != int64_t(int32_t(v));
    goto muldiv;
  }
  case 491:                                                 // divw
    if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) { v = 0; ov = true; }
    else v = static_cast<uint32_t>(int32_t(a) / int32_t(b));
    goto muldiv;
  case 459:                                                 // divwu
    if (b == 0) { v = 0; ov = true; } else v = a / b;
    goto muldiv;
  case 11:                                                  // mulhwu
    if (oe) return false;
    v = static_cast<uint32_t>((uint64_t(a) * b) >> 32);
    goto muldiv;
  case 75:                                                  // mulhw
    if (oe) return false;
    v = static_cast<uint32_t>(uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) >> 32);
    goto muldiv;
  default: return false;
  }
  s.gpr[d] = sum.v;
  if (set_carry) set_ca(s, sum.ca);
  if (oe) set_ov(s, sum.ov);
  if (rc) record(s, sum.v);
  return true;
muldiv:
  s.gpr[d] = v;
  if (oe) set_ov(s, ov);
  if (rc) record(s, v);
  return true;
}

}  // namespace zdb::sim::e200_ops
