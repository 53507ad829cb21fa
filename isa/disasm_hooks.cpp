#include "isa/disasm_hooks.h"

#include <cstdio>

#include "shell/hr_timer.h"
#include "ppc/read_cache.h"
#include "ppc/target_context.h"
#include "ppc/target_operations.h"

namespace zdb::isa {

platform::service<disasm_target_service> disasm_target("isa::disasm_target", "the disassembler's target service");

namespace {

// Through the read cache, which a window refresh enables and which refuses a running target.
class ppc_paths final : public disasm_target_service {
 public:
  bool core_is_vle() override { return ppc::target().current_core().vle; }
  uint16_t read_word(uint32_t a, bool& failed) override {
    const auto r = ppc::read_memory(a, 2);
    failed = !r.ok;
    return uint16_t(r.value);
  }
  uint32_t read_long(uint32_t a, bool& failed) override {
    const auto r = ppc::read_memory(a, 4);
    failed = !r.ok;
    return r.value;
  }
  // No symbol lookup is connected yet.
  std::string find_address_symbol(uint32_t address) override { return address_text(address); }
  bool writable() override { return true; }
  bool write_word(uint32_t a, uint16_t v) override { return ppc::write_core_memory(a, 2, v); }
  bool write_long(uint32_t a, uint32_t v) override { return ppc::write_core_memory(a, 4, v); }
  void invalidate_read_cache() override { ppc::invalidate_read_cache(); }
};

}  // namespace

disasm_target_service& ppc_disasm_target() {
  static ppc_paths paths;  // no state of its own
  return paths;
}

std::string address_text(uint32_t address) {
  int width = shell::console_state.address_hex_digits;
  if (width < 1 || width > 8) width = 8;
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", address);
  return std::string(buf).substr(8 - static_cast<size_t>(width));
}

bool current_core_is_vle() { return disasm_target().core_is_vle(); }

}  // namespace zdb::isa
