#pragma once
// Target access connected over the bit-banged parallel cable to a fresh simulated board, with the
// core stopped in debug mode and its context saved.
#include <cstdlib>

#include "bench/bench_wiring.h"
#include "links/frame_transport.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "ppc/device_ident.h"
#include "ppc/target_context.h"
#include "sim/sim_cable.h"

namespace zdb::bench {

inline void connect_sim_target(const char* device) {
  install_bench_wiring();  // no debug store and no CPU window to tell
  sim::reset_sim_boards();
  sim::register_sim_port_backend();
  setenv("ZDB_SIM", device, 1);
  links::reset_wire(1);
  ppc::reset_target_context();
  links::open_direct_lpt(1);
  links::write_port_register(uint16_t(links::port_link().port_base), 0xFC);
  ppc::identify_device();
  ppc::request_debug_mode();
  ppc::poll_core_stopped();
}

}  // namespace zdb::bench
