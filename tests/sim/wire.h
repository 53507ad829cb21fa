#pragma once
// Drives the simulated board's pins the way a JTAG host would: TMS/TDI with TCK low, TCK high
// (TDO read), TCK low. Written from IEEE 1149.1 and the e200 OnCE scan formats only.
#include "sim/board.h"

#include <cstdint>
#include <vector>

namespace simtest {

using zdb::sim::Board;

class Wire {
public:
  explicit Wire(Board& b) : b_(b) { b_.write_data(idle()); }

  uint8_t idle() const { return reset_held ? 0x74 : 0x7C; } // bits 2, 4, 5, 6 high; bit 3 = reset line
  bool reset_held = false;

  void hold_reset(bool held) {
    reset_held = held;
    b_.write_data(idle());
  }

  // One TCK cycle; returns TDO as seen while TCK is high.
  bool clock(bool tms, bool tdi) {
    uint8_t v = idle() | (tms ? 0x80 : 0) | (tdi ? 0x01 : 0);
    b_.write_data(v);
    b_.write_data(v | 0x02);
    bool tdo = b_.read_status() & 0x80;
    b_.write_data(v);
    return tdo;
  }
  void tms(std::initializer_list<int> bits) {
    for (int t : bits) clock(t, false);
  }

  void reset_tap() { tms({1, 1, 1, 1, 1, 0}); } // to Run-Test/Idle through Test-Logic-Reset

  // From Run-Test/Idle: scan `bits` (bit 0 first) through IR or DR and go back to Run-Test/Idle.
  std::vector<bool> scan(bool ir, const std::vector<bool>& bits) {
    if (ir) tms({1, 1, 0, 0});
    else tms({1, 0, 0});
    std::vector<bool> out;
    for (size_t i = 0; i < bits.size(); ++i) out.push_back(clock(i + 1 == bits.size(), bits[i]));
    tms({1, 0});
    return out;
  }

  static std::vector<bool> bits_of(std::initializer_list<uint32_t> words, unsigned bits_per_word = 32) {
    std::vector<bool> v;
    for (uint32_t w : words)
      for (unsigned i = 0; i < bits_per_word; ++i) v.push_back((w >> i) & 1);
    return v;
  }
  static std::vector<uint32_t> words_of(const std::vector<bool>& bits, unsigned bits_per_word = 32) {
    std::vector<uint32_t> w((bits.size() + bits_per_word - 1) / bits_per_word, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) w[i / bits_per_word] |= 1u << (i % bits_per_word);
    return w;
  }

  uint32_t ir(uint32_t value, unsigned len) { return words_of(scan(true, bits_of({value}, len)))[0]; }
  uint32_t dr32(uint32_t value) { return words_of(scan(false, bits_of({value})))[0]; }
  std::vector<uint32_t> dr(std::initializer_list<uint32_t> words) { return words_of(scan(false, bits_of(words))); }

  // JTAGC instruction; returns the captured IR bits.
  uint32_t chip_instruction(uint32_t insn) { return ir(insn, 5); }
  // OnCE command; returns the OSR captured at Capture-IR.
  uint32_t once(uint32_t cmd) { return ir(cmd, 10); }
  uint32_t osr() { return once(0x11); }

  uint32_t read_once(unsigned reg) {
    once(0x200 | reg);
    return dr32(0);
  }
  void write_once(unsigned reg, uint32_t v) {
    once(reg);
    dr32(v);
  }

  // Into the first core's OnCE TAP from any state.
  void select_once() {
    reset_tap();
    chip_instruction(0x11);
  }

  struct Cpuscr { uint32_t wbbr_lo, wbbr_hi, msr, pc, ir, ctl; };
  Cpuscr read_cpuscr() {
    once(0x210);
    auto w = dr({0, 0, 0, 0, 0, 0});
    return {w[0], w[1], w[2], w[3], w[4], w[5]};
  }
  // GO without EX: the core executes `insn` and stays in debug mode; the CPUSCR afterwards.
  Cpuscr exec(uint32_t insn, uint32_t wbbr_lo = 0, bool ff = false, bool vle = false, uint32_t wbbr_hi = 0,
              uint32_t msr = 0x02003000, uint32_t pc = 0) {
    once(0x110);
    dr({wbbr_lo, wbbr_hi, msr, pc, insn, (ff ? 0x400u : 0u) | (vle ? 2u : 0u)});
    osr();
    return read_cpuscr();
  }

  // Nexus register access through OnCE register 0x7C.
  void nexus_write(unsigned reg, uint32_t v) {
    once(0x7C);
    scan(false, bits_of({(reg << 1) | 1}, 8));
    dr32(v);
  }
  uint32_t nexus_read(unsigned reg) {
    once(0x7C);
    scan(false, bits_of({reg << 1}, 8));
    return dr32(0);
  }

private:
  Board& b_;
};

}  // namespace simtest
