#include "apps/Flshw/wiring.h"

#include "platform/forms/qt_platform.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "sim/sim_cable.h"
#include "shell/command_services.h"
#include "windows/window_colors.h"

namespace zdb::wiring {

void start_programmer_modules() {
  platform::install_qt_platform();
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
  static platform::PosixUdpStack udp;           // the programmer's Ethernet link
  static platform::TermiosSerialStack serial;   // and its serial line
  platform::set_udp_stack(&udp);
  platform::set_serial_stack(&serial);
  // The status window's colour items: saved colours applied, kept by SAVEDESK. No dialog form is linked
  // here, so the registry's list starts with the program and the dialog takes its Cancel.
  static windows::no_color_dialog_form no_color_dialog;
  windows::color_dialog_form.install(no_color_dialog);
  windows::color_dialog_create();
  shell::window_colors.install(windows::window_color_registry());
}

}  // namespace zdb::wiring
