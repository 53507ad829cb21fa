// libFuzzer harness: any bytes as a typed command line (tokenizer and number conversion) and as an INI file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/command_services.h"
#include "shell/command_tables.h"
#include "shell/startup.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "platform/ini_file.h"

namespace shell = zdb::shell;
namespace platform = zdb::platform;

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::shell::install_text_layer_alone();  // no window: the lines reach the log
  shell::load_gui_command_table();
  shell::load_target_command_table();
  static shell::no_symbol_resolver no_symbols;  // a bare command layer: numbers name no symbol
  shell::symbol_resolver.install(no_symbols);
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/zdb_fuzz_" + std::to_string(getpid()) + ".ini";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const shell::command_line line = shell::parse_command_line(text.substr(0, 255), text);
  for (int n = 1; n <= line.count(); ++n) line.number(n);
  int32_t v = 0;
  shell::text_to_long(text, v);
  shell::just_pathname(text);
  shell::force_extension(text, "x");

  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  platform::reset_ini_cache();
  try {
    platform::IniFile ini(g_path);
    for (const std::string& s : ini.read_sections())
      for (const std::string& k : ini.read_section(s)) ini.read_integer(s, k, 0);
    ini.write_string("FUZZ", "KEY", "1");
    ini.update_file();
  } catch (const platform::IniIoError&) {
  }
  return 0;
}
