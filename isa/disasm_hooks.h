// Where the disassembler and the line assembler meet the rest of the target layer.
// They start as (and reset to) the target layer's own paths: the current core's context
// and the core memory reads and writes. Tests install their own; a hook set to nothing
// behaves as a Book E core whose memory can be neither read nor written.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace zdb::isa {

struct disasm_hooks_record {
  std::function<bool()> core_is_vle;                      // VLE flag of the current core's context
  std::function<uint16_t(uint32_t, bool&)> read_word;     // cached read; bool set on a bus error
  std::function<uint32_t(uint32_t, bool&)> read_long;
  std::function<std::string(uint32_t)> find_address_symbol;
  std::function<void(uint32_t, uint16_t)> write_word;     // core_write_word
  std::function<void(uint32_t, uint32_t)> write_long;     // core_write_long
  std::function<void()> invalidate_read_cache;
};

disasm_hooks_record& disasm_hooks();
void reset_disasm_hooks();
bool current_core_is_vle();

}  // namespace zdb::isa
