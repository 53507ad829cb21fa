#include "links/port_link.h"

#include <cstdlib>

#include "platform/ppdev_port.h"

namespace zdb::links {
namespace {
port_link_record g_link;

constexpr uint8_t kFloating = 0xFF; // what an absent port reads
}  // namespace

port_link_record& port_link() { return g_link; }
void set_interface_family(uint8_t code) { g_link.interface_family_code = code; }

void reset_port_link() { g_link = port_link_record{}; }

uint32_t lpt_base_address(int lpt_number) {
  switch (lpt_number) {
  case 1: return 0x378;
  case 2: return 0x278;
  case 3: return 0x3BC;
  default: return 0;
  }
}

void attach_direct_lpt(int lpt_number, std::unique_ptr<platform::ParallelPort> port) {
  g_link.lpt = std::move(port);
  g_link.port_base = g_link.lpt ? lpt_base_address(lpt_number) : 0;
  g_link.port_type_code = port_type_lpt;
  g_link.interface_family_code = family_direct;
}

bool open_direct_lpt(int lpt_number) {
  if (lpt_base_address(lpt_number) == 0) return false;
  close_direct_port();
  std::unique_ptr<platform::ParallelPort> port;
  if (const char* sim = std::getenv("ZDB_SIM"); sim && *sim) {
    port = platform::open_parallel_port("sim", sim);
    if (!port) g_link.last_error = std::string("no simulated cable for ") + sim;
  } else {
    port = platform::open_ppdev_port("/dev/parport" + std::to_string(lpt_number - 1), g_link.last_error);
  }
  if (!port) return false;
  attach_direct_lpt(lpt_number, std::move(port));
  return true;
}

void close_direct_port() {
  g_link.lpt.reset();
  g_link.port_base = 0;
}

uint8_t direct_port_read(uint16_t port) {
  if (port <= 64 || !g_link.lpt || port < g_link.port_base) return kFloating;
  switch (port - g_link.port_base) {
  case 0: return g_link.lpt->read_data();
  case 1: return g_link.lpt->read_status();
  case 2: return g_link.lpt->read_control();
  default: return kFloating;
  }
}

void direct_port_write(uint16_t port, uint8_t value) {
  if (port <= 64 || !g_link.lpt || port < g_link.port_base) return;
  switch (port - g_link.port_base) {
  case 0: g_link.lpt->write_data(value); break;
  case 2: g_link.lpt->write_control(value); break;
  default: break; // the status register is read-only
  }
}

}  // namespace zdb::links
