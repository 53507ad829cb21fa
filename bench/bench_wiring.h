// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "links/usb_cable.h"
#include "ppc/run_services.h"
#include "readers/unattended_loads.h"
#include "shell/strutil.h"

namespace zdb::bench {

inline void install_bench_wiring() {
  readers::install_unattended_load_hosts();
  readers::install_unattended_loads();  // the refreshes a load or a step asks for reach no window
  ppc::install_target_access_alone();
  static shell::no_symbol_resolver no_symbols_in_parameters;  // numbers in commands are numbers only
  shell::symbol_resolver.install(no_symbols_in_parameters);
  static links::no_cable_recovery no_recovery;                 // a lost link fails its command
  links::cable_recovery.install(no_recovery);
}

}  // namespace zdb::bench
