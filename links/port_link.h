#pragma once
// The open debug link as target access sees it: the port base, the port type and the interface
// family, plus the parallel port behind a direct-access link (ppdev, or the simulated cable when
// ZDB_SIM names a device).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/port_backend.h"

namespace zdb::links {

enum : uint8_t { port_type_lpt = 0, port_type_pci = 1, port_type_usb_cable = 2 };
enum : uint8_t { family_direct = 0, family_usb_cable = 1, family_programmer = 2 };

struct port_link_record {
  uint32_t port_base = 0; // data register; status = base+1, control = base+2
  uint8_t port_type_code = 0;
  uint8_t interface_family_code = 0;
  std::unique_ptr<platform::ParallelPort> lpt; // the parallel port of a direct LPT link
  std::string last_error;
  // The port whose link is open; 0 makes the next selection open it afresh (and detect again), as a
  // cable or programmer link that died asks.
  uint16_t last_opened_port = 0;
};

port_link_record& port_link();
void set_interface_family(uint8_t code);
void reset_port_link();

// The conventional base of LPT1..3; only the three register numbers matter to the layers above.
uint32_t lpt_base_address(int lpt_number);

// Opens LPT n (1..3): the simulated cable when ZDB_SIM is set, else /dev/parport(n-1).
bool open_direct_lpt(int lpt_number);
// Uses an already opened port (tests, benchmarks) as LPT n.
void attach_direct_lpt(int lpt_number, std::unique_ptr<platform::ParallelPort> port);
void close_direct_port();

// Plain register access of the direct LPT link, for port numbers above 64 only.
uint8_t direct_port_read(uint16_t port);
void direct_port_write(uint16_t port, uint8_t value);

}  // namespace zdb::links
