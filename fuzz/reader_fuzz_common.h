// Shared by the reader harnesses: a fresh store with every reader registered, and the input written
// to a file of the wanted extension (the readers read files by name).
#pragma once
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_modules.h"
#include "readers/elf_reader.h"
#include "readers/register_readers.h"
#include "shell/command_services.h"

namespace zdb::fuzz {

namespace dbg = zdb::debuginfo;

inline std::string& input_path() {
  static std::string path;
  return path;
}

inline void start_readers(const char* extension) {
  // Unattended: no dialog, no windows, nobody to ask.
  static dbg::no_loadall_host load_host;
  static zdb::readers::no_elf_reader_host elf_host;
  dbg::loadall_host.install(load_host);
  zdb::readers::elf_reader_host.install(elf_host);
  static dbg::no_source_map_windows source_map_windows;  // no windows, breakpoints or stopped target
  static dbg::no_breakpoint_table breakpoint_table;
  static dbg::no_symbol_target symbol_target;
  dbg::source_map_windows.install(source_map_windows);
  dbg::breakpoint_table.install(breakpoint_table);
  dbg::symbol_target.install(symbol_target);
  dbg::expression_lookup.install(dbg::store_expression_lookup());
  zdb::shell::symbol_resolver.install(dbg::store_symbol_resolver());  // numbers may name symbols, as in the debugger
  static zdb::shell::no_windows no_windows;  // a load's variables-list update reaches no window
  zdb::shell::window_refresh.install(no_windows);
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  zdb::readers::reset_reader_states();
  zdb::readers::register_debug_readers();
  dbg::init_debug_stores();
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  input_path() = std::string(dir) + "/zdb_fuzz_" + std::to_string(getpid()) + "." + extension;
  std::atexit([] { std::remove(input_path().c_str()); });
}

inline bool write_input(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(input_path().c_str(), "wb");
  if (!f) return false;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  dbg::source_modules.source_module_count = 0;
  return true;
}

}  // namespace zdb::fuzz
