// A little target for the disassembler and assembler suites: halfwords by address, symbols,
// a VLE flag, and writes that land in the same memory.
#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "isa/disasm.h"
#include "isa/disasm_hooks.h"

// Installed while it exists; the target it stood in for comes back afterwards.
struct fake_target : zdb::isa::disasm_target_service {
  // Keyed by the halfword's address; an absent key is a failed read.
  std::map<uint32_t, uint16_t> mem;
  std::map<uint32_t, std::string> symbols;
  // Counts invalidate_read_cache calls.
  int invalidations = 0;
  bool vle;
  // The service replaced in the constructor, put back by the destructor.
  zdb::isa::disasm_target_service* previous;

  // replace installs this target and returns the one it displaced.
  explicit fake_target(bool vle_core) : vle(vle_core), previous(zdb::isa::disasm_target.replace(*this)) {}
  ~fake_target() override {
    zdb::isa::disasm_target.restore(previous);
    // Resets the disassembler state after restoring, so the next test does not see state left over
    // from this one.
    zdb::isa::reset_disasm_state();
  }
  bool core_is_vle() override { return vle; }
  uint16_t read_word(uint32_t a, bool& failed) override {
    auto it = mem.find(a);
    failed = it == mem.end();
    return failed ? 0 : it->second;
  }
  // Big-endian: the high half is at a and the low half at a + 2, and the read fails if either half
  // is absent.
  uint32_t read_long(uint32_t a, bool& failed) override {
    bool f1 = false, f2 = false;
    uint32_t hi = read_word(a, f1), lo = read_word(a + 2, f2);
    failed = f1 || f2;
    return hi << 16 | lo;
  }
  std::string find_address_symbol(uint32_t a) override {
    auto it = symbols.find(a);
    if (it != symbols.end()) return it->second;
    // Room for eight hex digits and the terminating NUL.
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", a);
    return std::string(buf);
  }
  bool writable() override { return true; }
  bool write_word(uint32_t a, uint16_t v) override {
    mem[a] = v;
    return true;
  }
  bool write_long(uint32_t a, uint32_t v) override {
    put_long(a, v);
    return true;
  }
  void invalidate_read_cache() override { ++invalidations; }
  void put_long(uint32_t a, uint32_t w) {
    mem[a] = static_cast<uint16_t>(w >> 16);
    mem[a + 2] = static_cast<uint16_t>(w);
  }
  void put_word(uint32_t a, uint16_t h) { mem[a] = h; }
  // Uses operator[], so absent halves read as 0 and are inserted, unlike read_long, which reports
  // them as failed.
  uint32_t long_at(uint32_t a) { return uint32_t(mem[a]) << 16 | mem[a + 2]; }
};

// The target layer's own paths with some parts replaced; installed while it exists.
struct ppc_paths_with : zdb::isa::disasm_target_service {
  // Every override forwards to this service, so a derived struct replaces only the paths it
  // overrides.
  zdb::isa::disasm_target_service& base = zdb::isa::ppc_disasm_target();
  // Initialised after base, in declaration order, so the real target is fetched before this one is
  // installed.
  zdb::isa::disasm_target_service* previous = zdb::isa::disasm_target.replace(*this);
  ~ppc_paths_with() override { zdb::isa::disasm_target.restore(previous); }
  bool core_is_vle() override { return base.core_is_vle(); }
  uint16_t read_word(uint32_t a, bool& failed) override { return base.read_word(a, failed); }
  uint32_t read_long(uint32_t a, bool& failed) override { return base.read_long(a, failed); }
  std::string find_address_symbol(uint32_t a) override { return base.find_address_symbol(a); }
  bool writable() override { return base.writable(); }
  bool write_word(uint32_t a, uint16_t v) override { return base.write_word(a, v); }
  bool write_long(uint32_t a, uint32_t v) override { return base.write_long(a, v); }
  void invalidate_read_cache() override { base.invalidate_read_cache(); }
};
