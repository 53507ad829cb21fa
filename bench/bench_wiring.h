// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "debuginfo/loadall.h"
#include "ppc/device_ident.h"
#include "ppc/run_services.h"
#include "readers/elf_reader.h"
#include "shell/command_services.h"

namespace zdb::bench {

inline void install_bench_wiring() {
  static debuginfo::no_loadall_host load_host;
  static readers::no_elf_reader_host elf_host;
  static ppc::no_target_events target_events;
  debuginfo::loadall_host.install(load_host);
  readers::elf_reader_host.install(elf_host);
  ppc::target_events.install(target_events);
  static ppc::no_run_services run;
  ppc::run_services.install(run);
  static shell::no_windows no_windows;  // the refreshes a load or a step asks for reach no window
  static shell::no_read_cache no_read_cache;
  shell::window_refresh.install(no_windows);
  shell::read_cache.install(no_read_cache);
}

}  // namespace zdb::bench
