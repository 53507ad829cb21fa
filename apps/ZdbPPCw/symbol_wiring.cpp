#include "symbol_wiring.h"

#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "ppc/core_context.h"
#include "ppc/interface_queue.h"
#include "ppc/target_memory.h"
#include "shell/host_commands.h"

namespace zdb::app {

namespace {

// Each read is one target operation; its queue error says whether the value is real.
template <class F>
bool target_read(F&& read) {
  ppc::iq().access_error = false;
  read();
  return !ppc::iq().access_error;
}

class PpcSymbolTarget final : public debuginfo::SymbolTarget {
 public:
  bool read_gpr(uint32_t n, uint32_t& v) override { return target_read([&] { v = ppc::read_gpr(n); }); }
  bool read_gpr_high(uint32_t n, uint32_t& v) override {
    if (!ppc::core_state().has_64bit_gprs) return false;
    return target_read([&] { v = static_cast<uint32_t>(ppc::read_gpr64(n) >> 32); });
  }
  bool read_spr(uint32_t n, uint32_t& v) override { return target_read([&] { v = ppc::read_spr(n); }); }
  bool read_cr(uint32_t& v) override { return target_read([&] { v = ppc::read_cr(); }); }
  bool read_msr(uint32_t& v) override { return target_read([&] { v = ppc::read_msr(); }); }
  bool read_byte(uint32_t a, uint8_t& v) override {
    return !target_running() && target_read([&] { v = static_cast<uint8_t>(ppc::core_read_byte(a)); });
  }
  bool read_word(uint32_t a, uint16_t& v) override {
    return !target_running() && target_read([&] { v = static_cast<uint16_t>(ppc::core_read_word(a)); });
  }
  bool read_long(uint32_t a, uint32_t& v) override {
    return !target_running() && target_read([&] { v = ppc::core_read_long(a); });
  }
  uint32_t current_pc() override { return ppc::core_state().target_pc; }
  bool target_running() override {
    auto& f = shell::host_services.target_running;
    return f && f();
  }
};

PpcSymbolTarget ppc_symbol_target;

}  // namespace

void install_symbol_services() {
  debuginfo::set_symbol_target(&ppc_symbol_target);
  debuginfo::loadall_hooks.load_register_enumerations = debuginfo::load_register_enumerations;
  debuginfo::install_symbol_resolution();
}

}  // namespace zdb::app
