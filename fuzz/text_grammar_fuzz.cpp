// libFuzzer harness: command lines and INI files built from the input by a grammar of the command
// language (every command word of both tables, numbers in each radix and size, symbols, ranges, strings,
// comments) and of the desktop file, through the same tokenizer, number conversion and INI reader as the
// text_layer harness, which keeps the raw bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/command_services.h"
#include "fuzz/byte_source.h"
#include "platform/ini_file.h"
#include "shell/command_tables.h"
#include "shell/startup.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace shell = zdb::shell;
namespace platform = zdb::platform;
using zdb::fuzz::byte_source;

namespace {

std::string g_path;
std::vector<std::string> g_words;

std::string number(byte_source& in) {
  const uint32_t v = in.u32() >> in.below(32);
  char buf[48];
  switch (in.below(9)) {
  case 0: std::snprintf(buf, sizeof buf, "%u", v); break;
  case 1: std::snprintf(buf, sizeof buf, "0x%X", v); break;
  case 2: std::snprintf(buf, sizeof buf, "$%x", v); break;
  case 3: std::snprintf(buf, sizeof buf, "%XH", v); break;
  case 4: std::snprintf(buf, sizeof buf, "@%o", v); break;
  case 5: {
    std::string b = "%";
    for (uint32_t x = v & 0xFFFF; x; x >>= 1) b.insert(b.begin() + 1, char('0' + (x & 1)));
    return b + (b.size() == 1 ? "0" : "");
  }
  case 6: std::snprintf(buf, sizeof buf, "-%u", v); break;
  case 7: std::snprintf(buf, sizeof buf, "0%XH", v); break;
  default: std::snprintf(buf, sizeof buf, "%d", int32_t(v)); break;
  }
  return buf;
}

std::string symbol(byte_source& in) {
  static const std::vector<std::string> names = {"main", "i", "buf", "s.next", "arr[3]", "_start", "timer"};
  std::string s = in.rarely(4) ? in.text(12, "abcxyz_09.[]&*") : in.pick(names);
  if (in.rarely(6)) s = in.pick<std::string>({"&", "*", "@", "#"}) + s;
  return s;
}

std::string argument(byte_source& in) {
  switch (in.below(10)) {
  case 0: case 1: case 2: return number(in);
  case 3: return symbol(in);
  case 4: return number(in) + "," + number(in);                                  // a range
  case 5: return number(in) + in.pick<std::string>({".b", ".w", ".l", ".B", ".s"});  // a size
  case 6: return "\"" + in.text(20, "ab c/.\\;\"'=") + "\"";                     // a string
  case 7: return symbol(in) + in.pick<std::string>({"+", "-", "*", "/"}) + number(in);
  case 8: return in.pick<std::string>({"=", "ON", "OFF", "ALL", "/tmp/x.elf", "C:\\x\\y.s19", "Z0", "Z1"});
  default: return in.text(24, "0123456789ABCDEFabcdef$%@&*()[]{}<>=+-,.:;'\"\\/?!_ \t~`^|");
  }
}

std::string command_line(byte_source& in) {
  std::string line;
  if (in.rarely(8)) line += in.pick<std::string>({"Z0 ", "Z1 ", " ", "\t"});
  std::string word = g_words.empty() ? "REM" : in.pick(g_words);
  if (in.rarely(4)) word = shell::locase_str(word);
  if (in.rarely(8) && word.size() > 1) word.resize(1 + in.below(uint32_t(word.size())));
  line += word;
  const unsigned args = in.below(8);
  for (unsigned i = 0; i < args; ++i) line += in.pick<std::string>({" ", ",", " , ", "=", "\t", "  "}) + argument(in);
  if (in.rarely(6)) line += in.pick<std::string>({" ; comment", ";", " ;;x"});
  if (in.rarely(24)) line += std::string(in.below(300), in.pick<char>({'A', ' ', '9'}));
  return line;
}

std::string ini_text(byte_source& in) {
  static const std::vector<std::string> sections = {"PORT", "STARTUP", "SYNCH", "WINDOWS", "COLORS", "FUZZ"};
  static const std::vector<std::string> keys = {"COM1", "PORT", "IP", "UDP_LOCAL_PORT", "ALLOWED_PEERS",
                                                "SERIAL_PACING", "D2XX_LIBRARY", "LEFT", "TOP", "WIDTH"};
  std::string t;
  const unsigned n = in.below(24);
  for (unsigned i = 0; i < n; ++i) {
    switch (in.below(6)) {
    case 0: t += "[" + (in.rarely(6) ? in.text(8, "AB ]=[") : in.pick(sections)) + "]"; break;
    case 1: t += ";" + in.text(16, "abc =[]"); break;
    case 2: t += in.text(3, " \t"); break;
    default:
      t += (in.rarely(6) ? in.text(8, "AB= \t") : in.pick(keys)) + in.pick<std::string>({"=", " = ", "=="}) +
           (in.flag() ? number(in) : argument(in));
      break;
    }
    t += in.rarely(10) ? "\r\n" : in.rarely(20) ? "" : "\n";
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::shell::install_text_layer_alone();  // no window: the lines reach the log
  shell::load_gui_command_table();
  shell::load_target_command_table();
  for (int n = 1;; ++n) {
    const std::string w = shell::trim_blanks(shell::target_command_keyword(n));
    if (w.empty()) break;
    g_words.push_back(w);
  }
  for (int n = 1;; ++n) {
    const std::string w = shell::trim_blanks(shell::gui_command_keyword(n));
    if (w.empty()) break;
    g_words.push_back(w);
  }
  static shell::no_symbol_resolver no_symbols;
  shell::symbol_resolver.install(no_symbols);
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/zdb_fuzz_grammar_" + std::to_string(getpid()) + ".ini";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_source in(data, size);
  const unsigned lines = 1 + in.below(4);
  for (unsigned l = 0; l < lines; ++l) {
    const std::string line = command_line(in);
    const shell::command_line parsed = shell::parse_command_line(line.substr(0, 255), line);
    for (int n = 1; n <= parsed.count(); ++n) parsed.number(n);
    int32_t v = 0;
    shell::text_to_long(parsed.word(int(in.below(4))), v);
  }
  const std::string ini = ini_text(in);
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(ini.data(), 1, ini.size(), f);
  std::fclose(f);
  platform::reset_ini_cache();
  try {
    platform::IniFile file(g_path);
    for (const std::string& s : file.read_sections())
      for (const std::string& k : file.read_section(s)) {
        file.read_integer(s, k, 0);
        file.read_string(s, k, "");
      }
    file.write_string(in.flag() ? "PORT" : "FUZZ", in.flag() ? "IP" : "KEY", argument(in));
    file.update_file();
  } catch (const platform::IniIoError&) {
  }
  return 0;
}
