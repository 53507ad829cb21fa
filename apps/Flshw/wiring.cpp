#include "apps/Flshw/wiring.h"

#include "platform/forms/qt_platform.h"
#include "sim/sim_cable.h"

namespace zdb::wiring {

void start_programmer_modules() {
  platform::install_qt_platform();
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
}

}  // namespace zdb::wiring
