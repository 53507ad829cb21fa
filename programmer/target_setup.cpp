#include "programmer/target_setup.h"

#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/run_core.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"

namespace zdb::programmer {

namespace {

struct tlb_words {
  uint32_t mas[4];
};

// Flash at 0x30000000 (entry 0), the routines' RAM window at 0x00300000 (entry 1), the peripheral
// bridges (entries 2, 3) and external memory (entry 4).
constexpr tlb_words setup_tlb[5] = {
    {{0x10000000, 0xC0000700, 0x30000008, 0x0000003F}},
    {{0x10010000, 0xC0000300, 0x00300008, 0x4000003F}},
    {{0x10020000, 0xC0000500, 0xC3F00008, 0xC3F0003F}},
    {{0x10030000, 0xC0000500, 0xFFF0000A, 0xFFF0003F}},
    {{0x10040000, 0xC0000900, 0x10000008, 0x2000003F}},
};
// The dual-core device reaches its controller through entry 2 at 0xFFFF8000.
constexpr tlb_words dual_core_entry2 = {{0x10020000, 0xC0000300, 0xC3F80008, 0xFFFF003F}};
constexpr uint32_t insn_tlbwe = 0x7C0007A4;  // the same word in the VLE encoding

bool write_tlb_entry(ppc::core_context_record& c, const tlb_words& e) {
  for (uint32_t k = 0; k < 4; ++k) ppc::write_spr(c, ppc::spr_mas0 + k, e.mas[k]);
  ppc::core_access_now(insn_tlbwe, 0, 0, false, ppc::core_is_vle_only(c), 0);
  return !ppc::iq().access_error;
}

bool write_sprs(ppc::core_context_record& c, std::initializer_list<std::pair<uint32_t, uint32_t>> sprs) {
  bool ok = true;
  for (auto [n, v] : sprs) {
    ppc::write_spr(c, n, v);
    ok = ok && !ppc::iq().access_error;
  }
  return ok;
}

}  // namespace

bool initialise_target_for_programming() {
  ppc::target().programmer_variant = true;
  auto& m = ppc::memory_state();
  // Until the map is read back, block reads and writes go access by access.
  m.tlb_map_in_use = false;
  m.range_count = 0;
  // The USB cable and the programmer unit are detected by select_port when it opens them.
  if (!ppc::reset_and_halt_retry(true)) return false;
  auto& c = ppc::current_context();
  bool ok = write_sprs(c, {{63, 0xFFFFF000}, {401, 0xF1A0}, {402, 0xF1A0}, {413, 0xFDA0}, {414, 0xFEA0}});
  for (const auto& e : setup_tlb) ok = write_tlb_entry(c, e) && ok;
  if (ppc::is_dual_core()) {
    ok = write_sprs(c, {{ppc::spr_mmucsr0, 0}}) && ok;
    ok = write_tlb_entry(c, dual_core_entry2) && ok;
  } else {
    // Pad configuration of the external bus pins.
    for (uint32_t a = 0xC3F90048; a <= 0xC3F900B4; a += 4) ppc::core_write_long(a, 0x04400440);
    ppc::core_write_long(0xC3F900BC, 0x04400440);
    for (uint32_t a : {0xC3F900C0u, 0xC3F900C4u, 0xC3F900C8u, 0xC3F90040u, 0xC3F90044u})
      ppc::core_write_long(a, 0x04430443);
  }
  ok = write_sprs(c, {{63, 0x00300000}, {401, 0}, {402, 0}, {403, 0}, {404, 0}, {413, 0}, {414, 0}}) && ok;
  ppc::iq().access_error = false;  // a stale failure must not fail the RAM set-up
  ppc::init_target_ram(0x300000, 0x30FFFF);
  ok = ok && !ppc::iq().access_error;
  ppc::read_tlb_map();
  return ok && ppc::core_mode() == ppc::mode_debug;
}

bool ppc_programming_target::open_port(uint16_t port, int32_t interface_selection) {
  ppc::target().programmer_variant = true;
  links::port_table().interface_selection = interface_selection;
  return links::select_port(port) && links::port_link().port_base != 0;
}

void ppc_programming_target::write_port_register(int reg, uint8_t value) {
  links::write_port_register(uint16_t(links::port_link().port_base + reg), value);
}

bool ppc_programming_target::initialise_target_for_programming() {
  return programmer::initialise_target_for_programming();
}

bool ppc_programming_target::write_gpr(int n, uint32_t value) {
  ppc::iq().access_error = false;
  ppc::write_gpr(ppc::current_context(), uint32_t(n), value);
  return !ppc::iq().access_error;
}

bool ppc_programming_target::read_gpr(int n, uint32_t& value) {
  ppc::iq().access_error = false;
  value = ppc::read_gpr(ppc::current_context(), uint32_t(n));
  return !ppc::iq().access_error;
}

bool ppc_programming_target::write_msr(uint32_t value) {
  ppc::write_msr(ppc::current_context(), value);
  return true;
}

bool ppc_programming_target::resume() {
  ppc::iq().access_error = false;
  ppc::resume_core();
  return !ppc::iq().access_error;
}

}  // namespace zdb::programmer
