// Shared by the reader harnesses: a fresh store with every reader registered, and the input written
// to a file of the wanted extension (the readers read files by name).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "readers/register_readers.h"
#include "readers/unattended_loads.h"
#include "shell/command_services.h"
#include "shell/startup.h"
#include "shell/strutil.h"

namespace zdb::fuzz {

namespace dbg = zdb::debuginfo;

inline std::string& input_path() {
  static std::string path;
  return path;
}

inline void start_readers(const char* extension) {
  // Unattended: no dialog, no windows, nobody to ask.
  zdb::shell::install_text_layer_alone();
  zdb::readers::install_unattended_load_hosts();
  zdb::readers::install_unattended_loads();
  zdb::shell::symbol_resolver.install(dbg::store_symbol_resolver());  // numbers may name symbols, as in the debugger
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
  dbg::forget_source_module_count();
  return true;
}

}  // namespace zdb::fuzz
