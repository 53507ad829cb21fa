#include "debuginfo/symbol_target.h"

#include "debuginfo/source_map.h"
#include "ppc/read_cache.h"
#include "ppc/target_context.h"
#include "ppc/target_operations.h"
#include "shell/command_services.h"

namespace zdb::debuginfo {

namespace {

// Symbol lookup's view of the stopped core: each register read is one target operation, and its
// verdict says whether the value is real; memory goes through the read cache.
template <class F>
bool target_read(F&& read) {
  return ppc::run_operation(read) && !ppc::memory_read_blocked();
}

bool register_read(const ppc::access_result& r, uint32_t& v) {
  v = r.value;
  return r.ok && !ppc::memory_read_blocked();
}

class ppc_paths final : public SymbolTarget {
 public:
  bool read_gpr(uint32_t n, uint32_t& v) override {
    return register_read(ppc::read_current_gpr(n), v);
  }
  bool read_gpr_high(uint32_t n, uint32_t& v) override {
    if (!ppc::target().has_64bit_gprs) return false;
    const auto r = ppc::read_current_gpr64(n);
    v = static_cast<uint32_t>(r.value >> 32);
    return r.ok && !ppc::memory_read_blocked();
  }
  bool read_spr(uint32_t n, uint32_t& v) override {
    return register_read(ppc::read_current_spr(n), v);
  }
  bool read_cr(uint32_t& v) override { return register_read(ppc::read_current_cr(), v); }
  bool read_msr(uint32_t& v) override { return register_read(ppc::read_current_msr(), v); }
  bool read_byte(uint32_t a, uint8_t& v) override {
    uint16_t x = 0;
    const bool ok = target_read([&] { x = ppc::read_target_byte(a); });
    v = static_cast<uint8_t>(x);
    return ok && x != ppc::unreadable_byte;
  }
  bool read_word(uint32_t a, uint16_t& v) override { return target_read([&] { v = ppc::read_target_word(a); }); }
  bool read_long(uint32_t a, uint32_t& v) override { return target_read([&] { v = ppc::read_target_long(a); }); }
  uint32_t current_pc() override { return ppc::target().target_pc; }
  bool target_running() override { return shell::target_status().target_running(); }
};

// The disassembler's target paths, with the store naming addresses.
class named_paths final : public isa::disasm_target_service {
 public:
  bool core_is_vle() override { return paths().core_is_vle(); }
  uint16_t read_word(uint32_t a, bool& failed) override { return paths().read_word(a, failed); }
  uint32_t read_long(uint32_t a, bool& failed) override { return paths().read_long(a, failed); }
  // The store's lookup, not this member (which would call itself).
  std::string find_address_symbol(uint32_t address) override { return debuginfo::find_address_symbol(address); }
  bool writable() override { return paths().writable(); }
  bool write_word(uint32_t a, uint16_t v) override { return paths().write_word(a, v); }
  bool write_long(uint32_t a, uint32_t v) override { return paths().write_long(a, v); }
  void invalidate_read_cache() override { paths().invalidate_read_cache(); }

 private:
  static isa::disasm_target_service& paths() { return isa::ppc_disasm_target(); }
};

}  // namespace

SymbolTarget& ppc_symbol_target() {
  static ppc_paths paths;  // no state of its own
  return paths;
}

isa::disasm_target_service& named_disasm_target() {
  static named_paths paths;
  return paths;
}

}  // namespace zdb::debuginfo
