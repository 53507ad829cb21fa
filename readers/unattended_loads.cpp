#include "readers/unattended_loads.h"

#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "readers/elf_reader.h"
#include "readers/image_load.h"
#include "shell/command_services.h"

namespace zdb::readers {

void install_unattended_loads() {
  static debuginfo::no_source_map_windows source_map_windows;
  debuginfo::source_map_windows.install(source_map_windows);
  static debuginfo::no_breakpoint_table breakpoint_table;
  debuginfo::breakpoint_table.install(breakpoint_table);
  static debuginfo::no_symbol_target symbol_target;
  debuginfo::symbol_target.install(symbol_target);
  debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
  static shell::no_windows windows;
  shell::window_refresh.install(windows);
}

void install_unattended_load_hosts() {
  static debuginfo::no_loadall_host load_host;
  debuginfo::loadall_host.install(load_host);
  static no_elf_reader_host elf_host;
  elf_reader_host.install(elf_host);
  static given_image_file image_file_name;
  image_file.install(image_file_name);
}

}  // namespace zdb::readers
