#include "programmer/target_setup.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "programmer/run_state.h"
#include "links/connection_dialog.h"
#include "links/jtag_frames.h"
#include "platform/clock.h"
#include "shell/hr_timer.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "links/sap_ethernet.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/run_core.h"
#include "ppc/target_context.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "shell/messages.h"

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

bool write_tlb_entry(const tlb_words& e) { return ppc::write_tlb_entry(e.mas); }

bool write_sprs(ppc::core_context_record& c, std::initializer_list<std::pair<uint32_t, uint32_t>> sprs) {
  return ppc::run_operation([&] {
    for (auto [n, v] : sprs) ppc::write_spr(c, n, v);
  });
}

}  // namespace

bool initialise_target_for_programming() {
  ppc::set_programmer_variant(true);
  // Until the map is read back, block reads and writes go access by access.
  ppc::forget_memory_map();
  // The USB cable and the programmer unit are detected by select_port when it opens them.
  if (!ppc::reset_and_halt_retry(true)) return false;
  auto& c = ppc::current_context();
  bool ok = write_sprs(c, {{63, 0xFFFFF000}, {401, 0xF1A0}, {402, 0xF1A0}, {413, 0xFDA0}, {414, 0xFEA0}});
  for (const auto& e : setup_tlb) ok = write_tlb_entry(e) && ok;
  if (ppc::is_dual_core()) {
    ok = write_sprs(c, {{ppc::spr_mmucsr0, 0}}) && ok;
    ok = write_tlb_entry(dual_core_entry2) && ok;
  } else {
    // Pad configuration of the external bus pins.
    const auto pads = [] {
      for (uint32_t a = 0xC3F90048; a <= 0xC3F900B4; a += 4) ppc::core_write_long(a, 0x04400440);
      ppc::core_write_long(0xC3F900BC, 0x04400440);
      for (uint32_t a : {0xC3F900C0u, 0xC3F900C4u, 0xC3F900C8u, 0xC3F90040u, 0xC3F90044u})
        ppc::core_write_long(a, 0x04430443);
    };
    ok = ppc::run_operation(pads) && ok;
  }
  ok = write_sprs(c, {{63, 0x00300000}, {401, 0}, {402, 0}, {403, 0}, {404, 0}, {413, 0}, {414, 0}}) && ok;
  ok = ppc::run_operation([] { ppc::init_target_ram(0x300000, 0x30FFFF); }) && ok;
  ppc::read_tlb_map();
  return ok && ppc::core_mode() == ppc::mode_debug;
}

namespace {
int32_t interface_of_port(uint16_t port) {
  if (port <= 19) return 0;
  if (port <= 39) return 1;
  if (port <= 59) return 2;
  return port <= 99 ? 3 : 4;
}
}  // namespace

void end_run_on_lost_link() {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln("Could not contact QVN Hardware Interface. Check Power and Connections.");
  end_script(45);
}

ProgrammingTarget::saved_connection ppc_programming_target::prepare_ports(bool scan_network) {
  // Started by the debugger for its flash load: its link keys ([PORT]) are the ones to use.
  if (const char* f = std::getenv(links::link_settings_variable); f && *f) links::use_link_settings_of(f);
  links::set_ethernet_discovery(scan_network);
  const auto& t = links::port_table();
  try {
    links::enumerate_ports();
  } catch (const std::exception&) {
    // A scan that fails leaves the table as far as it got; the port may still open.
  }
  links::load_connection_settings();
  const auto& c = links::connection_settings();
  saved_connection s;
  s.ip = c.ip_text;
  s.port = uint16_t(c.port);
  // The port's range names its interface; the saved choice counts only for a port that names none.
  s.interface_selection = s.port == 0 ? c.interface_selection : interface_of_port(s.port);
  // The saved programmer on the LAN is the unit with the saved address, listed or not.
  if (s.port >= 61 && s.port <= 99 && !s.ip.empty()) s.port = ethernet_port(s.ip);
  s.io_delay_cnt = links::port_io().io_delay_count;
  s.interface_delay = t.bdm_speed_setting;
  s.reset_delay = c.reset_delay;
  return s;
}

uint16_t ppc_programming_target::ethernet_port(const std::string& ip) {
  // Without the network scan nothing has started the UDP link yet (its ports are [PORT] settings).
  if (!links::ethernet_state().start_attempted) links::ethernet_start();
  links::set_connection_ip(ip);
  return uint16_t(links::find_ethernet_port(ip, 61, true));
}

void ppc_programming_target::close_port() { links::close_port(); }

uint8_t ppc_programming_target::device_type() {
  return ppc::device().device_identified ? ppc::device().device_type_code : 0;
}

bool ppc_programming_target::open_port(uint16_t port, int32_t interface_selection) {
  ppc::set_programmer_variant(true);
  links::set_interface_selection(interface_selection);
  return links::select_port(port) && links::port_link().port_base != 0;
}

void ppc_programming_target::write_port_register(int reg, uint8_t value) {
  links::write_port_register(uint16_t(links::port_link().port_base + reg), value);
}

bool ppc_programming_target::initialise_target_for_programming() {
  return programmer::initialise_target_for_programming();
}

bool ppc_programming_target::write_gpr(int n, uint32_t value) {
  return ppc::run_operation([&] { ppc::write_gpr(ppc::current_context(), uint32_t(n), value); });
}

bool ppc_programming_target::write_gprs(std::span<const std::pair<int, uint32_t>> values) {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto& [n, v] : values) writes.emplace_back(uint32_t(n), v);
  return ppc::run_operation([&] { ppc::write_gprs(ppc::current_context(), writes); });
}

bool ppc_programming_target::read_gpr(int n, uint32_t& value) {
  return ppc::run_operation([&] { value = ppc::read_gpr(ppc::current_context(), uint32_t(n)); });
}

bool ppc_programming_target::write_msr(uint32_t value) {
  ppc::write_msr(ppc::current_context(), value);
  return true;
}

bool ppc_programming_target::resume() {
  return ppc::run_operation([] { ppc::resume_core(ppc::target().target_core); });
}

bool ppc_programming_target::start_with_gprs(std::span<const std::pair<int, uint32_t>> values) {
  // On the dual-core device the start may select the other core's TAP first: the writes go on their own.
  if (ppc::is_dual_core()) return ProgrammingTarget::start_with_gprs(values);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto& [n, v] : values) writes.emplace_back(uint32_t(n), v);
  return ppc::run_operation([&] {
    ppc::queue_gprs_write(ppc::current_context(), writes);
    ppc::resume_core(ppc::target().target_core);
  });
}

bool ppc_programming_target::write_block(uint32_t address, const uint8_t* data, size_t n) {
  return ppc::write_memory_block(address, data, n);
}

bool ppc_programming_target::read_block(uint32_t address, uint8_t* data, size_t n) {
  if (n == 0) return true;
  if (n > 0x7FFFFFFF) return false;
  auto errors = std::make_unique<bool[]>(n);
  bool read = false;
  if (!ppc::run_operation([&] { read = ppc::core_read_block(address, int32_t(n), 4, data, errors.get()); }) || !read)
    return false;
  for (size_t k = 0; k < n; ++k)
    if (errors[k]) return false;
  return true;
}

bool ppc_programming_target::write_long(uint32_t address, uint32_t value) {
  return ppc::write_core_memory(address, 4, value);
}

bool ppc_programming_target::write_word(uint32_t address, uint16_t value) {
  return ppc::write_core_memory(address, 2, value);
}

bool ppc_programming_target::write_byte(uint32_t address, uint8_t value) {
  return ppc::write_core_memory(address, 1, value);
}

bool ppc_programming_target::write_spr(uint32_t n, uint32_t value) {
  return ppc::run_operation([&] { ppc::write_spr(ppc::current_context(), n, value); });
}

// Recorded only: the core takes it when it is resumed.
void ppc_programming_target::set_pc(uint32_t pc) {
  ppc::set_target_pc(pc);
  // A saved context takes the new PC when the core is resumed (a nop at PC - 4 leads into it).
  ppc::set_resume_pc(ppc::current_context(), pc);
}

bool ppc_programming_target::halt() { return ppc::halt_core(); }

ProgrammingTarget::core_state ppc_programming_target::poll() {
  bool stopped = false;
  uint8_t mode = 0;
  // A routine's stop saves only the status and the scan chain: the scratch registers stay on the core
  // and come along with the batch that next runs an instruction there (the read of r0 that follows).
  const ppc::light_stop_capture light;
  const bool answered = ppc::run_operation([&] {
    stopped = ppc::poll_core_stopped();
    if (stopped) return;
    // The poll's own status read says a running core is running; only a core it found in checkstop or
    // reset (which the poll may have asked into debug mode) is asked again.
    const uint8_t seen = ppc::core_mode_from_status(ppc::current_context().once_status);
    mode = seen == ppc::mode_running || seen == ppc::mode_halt || seen == ppc::mode_stop ? seen : ppc::core_mode();
  });
  if (stopped) return core_state::stopped;
  if (!answered) return core_state::failed;
  if (mode == ppc::mode_checkstop || mode == ppc::mode_reset) return core_state::lost;
  return core_state::running;
}

void ppc_programming_target::read_block_flags(uint32_t address, uint8_t* data, bool* failed, size_t n, int width) {
  if (n == 0) return;
  bool read = false;
  // The block's own flags are its verdict; the operation only gives it a clean start.
  if (n <= 0x7FFFFFFF)
    (void)ppc::run_operation([&] { read = ppc::core_read_block(address, int32_t(n), width, data, failed); });
  if (!read)
    for (size_t k = 0; k < n; ++k) failed[k] = true;
}

}  // namespace zdb::programmer
