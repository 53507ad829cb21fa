// libFuzzer harness: any bytes as an ELF/DWARF load file, through the load front end and the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "readers/elf_reader.h"
#include "readers/register_readers.h"
#include "shell/command_services.h"

namespace dbg = zdb::debuginfo;

static std::string g_path;


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unattended: no dialog, no windows, nobody to ask.
  static dbg::no_loadall_host load_host;
  static zdb::readers::no_elf_reader_host elf_host;
  dbg::loadall_host.install(load_host);
  zdb::readers::elf_reader_host.install(elf_host);
  static zdb::shell::no_windows no_windows;  // a load's variables-list update reaches no window
  zdb::shell::window_refresh.install(no_windows);
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  zdb::readers::reset_elf_reader_state();
  zdb::readers::register_debug_readers();  // all four, in reader order
  dbg::init_debug_stores();
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/zdb_fuzz_" + std::to_string(getpid()) + ".elf";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  dbg::do_load(g_path, dbg::load_object_and_debug);
  return 0;
}
