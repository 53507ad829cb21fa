#include "apps/Flshw/wiring.h"

#include "platform/forms/qt_platform.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "sim/sim_cable.h"

namespace zdb::wiring {

void start_programmer_modules() {
  platform::install_qt_platform();
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
  static platform::PosixUdpStack udp;           // the programmer's Ethernet link
  static platform::TermiosSerialStack serial;   // and its serial line
  platform::set_udp_stack(&udp);
  platform::set_serial_stack(&serial);
}

}  // namespace zdb::wiring
