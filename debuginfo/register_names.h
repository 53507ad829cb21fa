// Register names and register and memory reads for debug symbols. IEEE-695 and MAP information
// number registers as their compiler did (IEEE695.INI says which is which); ELF/DWARF and ImageCraft
// use the PowerPC DWARF numbering. Each routine asks the current core's debug format.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/service.h"

namespace zdb::debuginfo {

// What symbol lookup reads of the stopped target. The store sits above the target layer's
// wiring, so the program installs one.
class SymbolTarget {
 public:
  virtual ~SymbolTarget() = default;
  // False when the register cannot be read (no such register on this core, no connection).
  virtual bool read_gpr(uint32_t n, uint32_t& value) = 0;
  virtual bool read_gpr_high(uint32_t n, uint32_t& value) = 0;  // upper half of a 64-bit GPR
  virtual bool read_spr(uint32_t n, uint32_t& value) = 0;
  virtual bool read_cr(uint32_t& value) = 0;
  virtual bool read_msr(uint32_t& value) = 0;
  // Through the target read cache; false on a bus error or while the target runs.
  virtual bool read_byte(uint32_t address, uint8_t& value) = 0;
  virtual bool read_word(uint32_t address, uint16_t& value) = 0;
  virtual bool read_long(uint32_t address, uint32_t& value) = 0;
  virtual uint32_t current_pc() = 0;
  virtual bool target_running() = 0;
};

struct io695_state_record {
  std::array<uint8_t, 256> register_enumeration;  // IEEE-695 number -> GPR 0..31, 32 = none
  // Set by a register or memory read that could not be made; symbol lookup clears and tests it.
  bool read_failed = false;
  io695_state_record() { register_enumeration.fill(32); }
};
extern io695_state_record io695_state;
void reset_io695_state();
void clear_read_failed();
extern platform::service<SymbolTarget> symbol_target;
// No target to read: every read is unavailable.
class no_symbol_target final : public SymbolTarget {
 public:
  bool read_gpr(uint32_t, uint32_t&) override { return false; }
  bool read_gpr_high(uint32_t, uint32_t&) override { return false; }
  bool read_spr(uint32_t, uint32_t&) override { return false; }
  bool read_cr(uint32_t&) override { return false; }
  bool read_msr(uint32_t&) override { return false; }
  bool read_byte(uint32_t, uint8_t&) override { return false; }
  bool read_word(uint32_t, uint16_t&) override { return false; }
  bool read_long(uint32_t, uint32_t&) override { return false; }
  uint32_t current_pc() override { return 0; }
  bool target_running() override { return false; }
};

inline constexpr const char* register_ini_name = "IEEE695.INI";

// Reads IEEE695.INI (settings folder, then data folder) into the enumeration and the current
// store's pointer sizes; false when no such file exists.
bool load_register_enumerations();
std::string get_register_name(int32_t number);
std::string get_dwarf_register_name(uint32_t number);
// The register's value in the current core; 0 with read_failed set when it cannot be read.
uint32_t read_debug_register(uint32_t number);
// General register n of the current core (IEEE-695 stack variables are R1-relative).
uint32_t read_general_register(uint32_t n);
uint16_t symbol_read_byte(uint32_t address);
uint16_t symbol_read_word(uint32_t address);
uint32_t symbol_read_long(uint32_t address);
uint32_t get_current_pc();
bool symbol_target_running();

}  // namespace zdb::debuginfo
