// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "ppc/run_services.h"
#include "readers/unattended_loads.h"

namespace zdb::bench {

inline void install_bench_wiring() {
  readers::install_unattended_load_hosts();
  readers::install_unattended_loads();  // the refreshes a load or a step asks for reach no window
  ppc::install_target_access_alone();
}

}  // namespace zdb::bench
