// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "ppc/device_ident.h"
#include "ppc/run_services.h"
#include "readers/unattended_loads.h"
#include "shell/command_services.h"

namespace zdb::bench {

inline void install_bench_wiring() {
  readers::install_unattended_load_hosts();
  readers::install_unattended_loads();  // the refreshes a load or a step asks for reach no window
  static ppc::no_target_events target_events;
  static ppc::no_run_services run;
  static shell::no_read_cache no_read_cache;
  ppc::target_events.install(target_events);
  ppc::run_services.install(run);
  shell::read_cache.install(no_read_cache);
}

}  // namespace zdb::bench
