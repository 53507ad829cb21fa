// Where the disassembler and the line assembler meet the rest of the target layer. The program's
// wiring installs ppc_disasm_target(): the current core's context, the read-cache reads and the core
// writes. Tests install a fake; no_disasm_target is a Book E core whose memory can be neither read
// nor written.
#pragma once
#include <cstdint>
#include <string>

#include "platform/service.h"

namespace zdb::isa {

class disasm_target_service {
 public:
  virtual ~disasm_target_service() = default;
  virtual bool core_is_vle() = 0;                                  // VLE flag of the current core's context
  virtual uint16_t read_word(uint32_t address, bool& failed) = 0;  // cached read; failed on a bus error
  virtual uint32_t read_long(uint32_t address, bool& failed) = 0;
  virtual std::string find_address_symbol(uint32_t address) = 0;
  virtual bool writable() = 0;                                     // false: no target to write to
  // Through the current core; false when the target did not take the write.
  virtual bool write_word(uint32_t address, uint16_t value) = 0;
  virtual bool write_long(uint32_t address, uint32_t value) = 0;
  virtual void invalidate_read_cache() = 0;
};
extern platform::service<disasm_target_service> disasm_target;

// The target layer's own paths.
disasm_target_service& ppc_disasm_target();

// Without a symbol lookup: the address, cut to the address display width.
std::string address_text(uint32_t address);

class no_disasm_target final : public disasm_target_service {
 public:
  bool core_is_vle() override { return false; }
  uint16_t read_word(uint32_t, bool& failed) override {
    failed = true;
    return 0;
  }
  uint32_t read_long(uint32_t, bool& failed) override {
    failed = true;
    return 0;
  }
  std::string find_address_symbol(uint32_t address) override { return address_text(address); }
  bool writable() override { return false; }
  bool write_word(uint32_t, uint16_t) override { return false; }
  bool write_long(uint32_t, uint32_t) override { return false; }
  void invalidate_read_cache() override {}
};

bool current_core_is_vle();

}  // namespace zdb::isa
