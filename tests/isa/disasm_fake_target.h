// A little target for the disassembler and assembler suites: halfwords by address, symbols,
// a VLE flag, and writes that land in the same memory.
#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "isa/disasm.h"
#include "isa/disasm_hooks.h"

struct fake_target {
  std::map<uint32_t, uint16_t> mem;
  std::map<uint32_t, std::string> symbols;
  int invalidations = 0;

  explicit fake_target(bool vle) {
    auto& h = zdb::isa::disasm_hooks();
    h.core_is_vle = [vle] { return vle; };
    h.read_word = [this](uint32_t a, bool& failed) -> uint16_t {
      auto it = mem.find(a);
      failed = it == mem.end();
      return failed ? 0 : it->second;
    };
    h.read_long = [this](uint32_t a, bool& failed) -> uint32_t {
      bool f1 = false, f2 = false;
      auto& hooks = zdb::isa::disasm_hooks();
      uint32_t hi = hooks.read_word(a, f1), lo = hooks.read_word(a + 2, f2);
      failed = f1 || f2;
      return hi << 16 | lo;
    };
    h.find_address_symbol = [this](uint32_t a) {
      auto it = symbols.find(a);
      if (it != symbols.end()) return it->second;
      char buf[12];
      std::snprintf(buf, sizeof buf, "%08X", a);
      return std::string(buf);
    };
    h.write_word = [this](uint32_t a, uint16_t v) { mem[a] = v; };
    h.write_long = [this](uint32_t a, uint32_t v) { put_long(a, v); };
    h.invalidate_read_cache = [this] { ++invalidations; };
  }
  ~fake_target() {
    zdb::isa::reset_disasm_hooks();
    zdb::isa::reset_disasm_state();
  }
  void put_long(uint32_t a, uint32_t w) {
    mem[a] = static_cast<uint16_t>(w >> 16);
    mem[a + 2] = static_cast<uint16_t>(w);
  }
  void put_word(uint32_t a, uint16_t h) { mem[a] = h; }
  uint32_t long_at(uint32_t a) { return uint32_t(mem[a]) << 16 | mem[a + 2]; }
};
