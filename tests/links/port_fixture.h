#pragma once
// The port table with every range filled as no machine here can: the PCI cards and the USB units
// stand in the table without their devices. Shared with the benchmarks.
#include "links/port_table.h"

namespace zdb::test {

// Enumerates, then lists 6 PCI cards, 19 USB cables and 19 USB programmers beside what was found.
inline void fill_every_port_range() {
  auto& t = links::port_table();
  t.ports_enumerated = false;
  links::enumerate_ports();
  for (int k = 1; k <= 6; ++k) t.port_address[10 + k] = 256, t.pci_card_table[0][k] = 0xE0000000u + k;
  t.usb_cable_count = t.usb_programmer_count = 19;
  for (int k = 1; k <= 19; ++k) t.port_address[20 + k] = t.port_address[100 + k] = 256;
}

}  // namespace zdb::test
