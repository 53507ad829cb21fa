// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "links/connection_dialog.h"
#include "links/usb_cable.h"
#include "ppc/device_ident.h"
#include "ppc/run_services.h"
#include "readers/elf_reader.h"
#include "shell/command_services.h"
#include "shell/strutil.h"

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
  static debuginfo::no_source_map_windows source_map_windows;
  static debuginfo::no_breakpoint_table breakpoint_table;
  static debuginfo::no_symbol_target symbol_target;
  debuginfo::source_map_windows.install(source_map_windows);
  debuginfo::breakpoint_table.install(breakpoint_table);
  debuginfo::symbol_target.install(symbol_target);
  debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
  static shell::no_windows no_windows;  // the refreshes a load or a step asks for reach no window
  static shell::no_read_cache no_read_cache;
  shell::window_refresh.install(no_windows);
  shell::read_cache.install(no_read_cache);
  static shell::no_symbol_resolver no_symbols_in_parameters;  // numbers in commands are numbers only
  shell::symbol_resolver.install(no_symbols_in_parameters);
  static links::no_connection_extras no_extras;                // no connection dialog to show
  links::connection_extras.install(no_extras);
  static links::no_cable_recovery no_recovery;                 // a lost link fails its command
  links::cable_recovery.install(no_recovery);
}

}  // namespace zdb::bench
