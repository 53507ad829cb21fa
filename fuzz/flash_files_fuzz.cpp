// libFuzzer harness: the flash programmer's own files built from the input: algorithm files (.QAL:
// keyword lines, USER= lines, S-records with sound or broken checksums, the end-of-text mark and a CRC-16
// that mostly matches, so that the keywords are reached) and job scripts (":" lines of command words
// and numbers that the pre-processing checks, two-letter commands with hex parameters, comments), through
// the algorithm file's checks and parsers and the script's pre-processing and command reading; and job
// scripts run to their end against a fake board whose flash behaves as the chip's (erase, blank check,
// program, verify, upload, with routines that fail, run long or never stop, reads that fail, odd module
// tables, erases that reach whole blocks, and a signal or the stop key at any poll); a job of erases
// (and put-backs of the saves they left) ends with flash and saves holding every byte it did not
// promise to erase, whatever stopped it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/command_services.h"
#include "fuzz/byte_source.h"
#include "platform/clock.h"
#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/object_feed.h"
#include "programmer/program_commands.h"
#include "programmer/run_state.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_tables.h"
#include "shell/flash_saves.h"
#include "shell/startup.h"
#include "shell/strutil.h"
#include "tests/programmer/flash_fake.h"

namespace {

using namespace zdb;
std::string g_path, g_object;

std::string hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string srecord(fuzz::byte_source& in) {
  const int kind = in.pick<int>({1, 2, 3, 3, 7, 9});
  const int address_bytes = kind == 1 || kind == 9 ? 2 : kind == 2 ? 3 : 4;
  const uint32_t address = in.u32() >> (in.flag() ? 0 : 16);
  const auto data = kind >= 7 ? std::vector<uint8_t>() : in.bytes(32);
  const uint32_t count = uint32_t(address_bytes + data.size() + 1);
  uint32_t sum = count;
  std::string line = "S" + std::to_string(kind) + hex(count & 0xFF, 2) + hex(address, address_bytes * 2);
  for (int i = address_bytes - 1; i >= 0; --i) sum += (address >> (8 * i)) & 0xFF;
  for (uint8_t b : data) line += hex(b, 2), sum += b;
  line += hex(in.rarely(12) ? in.u8() : (~sum) & 0xFF, 2);
  if (in.rarely(16)) line[2 + in.below(uint32_t(line.size() - 2))] = in.pick<char>({'G', ' ', '\0', 'x'});
  return line;
}

std::string qal_file(fuzz::byte_source& in) {
  static const std::vector<std::string> keywords = {
      "ADDRESS_PAGING=", "ADDR_RANGE=", "BLANK_MODULE_ONLY", "BLOCKING_MASK=", "BOUNDARY_MASK=", "DEBUGSHOWMMU",
      "DELAY=", "ERASE_REQUIRES_A_RESET=", "FORCE_TABLE_ADDR=", "NOSORT", "NO_BASE_ADDRESS", "NO_BUFFERING",
      "NO_INDIVIDUAL_WRITES", "NO_ON_CHIP_RAM", "NO_TIMING_TEST", "PRESERVE_RANGE=", "PROGRAMMING_ALSO_DOES_VERIFY",
      "REQUIRES_FLSH_VERSION=", "SET_TIMING=", "SHORT_TABLE", "SRECORD_SECTION_MASK=", "USE_CMF_DRIVER",
      "USE_CMF_DRIVER=", "WARNING=", "WRITE_BYTE=", "WRITE_LONG=", "WRITE_SPR=", "WRITE_WORD="};
  std::string text;
  const unsigned lines = in.below(40);
  for (unsigned i = 0; i < lines; ++i) {
    switch (in.below(6)) {
    case 0: case 1: {
      std::string k = in.pick(keywords);
      if (k.back() == '=') {
        const unsigned values = 1 + in.below(4);
        for (unsigned v = 0; v < values; ++v)
          k += (v ? in.pick<std::string>({",", " ", ", "}) : "") + (in.rarely(8) ? in.text(8, "0123456789ABCDEFXZ.$-") : hex(in.u32() >> in.below(32), 1 + in.below(8)));
      }
      text += k;
      break;
    }
    case 2:  // a script command of the module: code, label, digit, name
      text += "USER=" + in.text(2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + " " + in.text(24, "Erase flash block  ") +
              in.text(2, "0123456789") + in.text(20, "abcdefghij_ ,0123456789ABCDEF");
      break;
    case 3: case 4: text += srecord(in); break;
    default: text += in.pick<std::string>({";", "", "  ", "REM x"}) + in.text(20, "abc ;=,"); break;
    }
    text += in.rarely(8) ? "\n" : "\r\n";
  }
  // The end-of-text mark and the CRC-16 of what precedes it, low byte first; now and then a wrong one.
  uint16_t crc = programmer::crc16(text);
  if (in.rarely(12)) crc = in.u16();
  if (!in.rarely(24)) text += '\x1A', text += char(crc & 0xFF), text += char(crc >> 8);
  return text;
}

std::string job_script(fuzz::byte_source& in) {
  static const std::vector<std::string> words = {"fill", "mm.l", "mm", "spr", "rem", "reset", "go", "delay",
                                                 "br", "md", "pc", "fload", "quit"};
  std::string text;
  const unsigned lines = in.below(30);
  for (unsigned i = 0; i < lines; ++i) {
    std::string code;
    const int n = 1 + int(in.below(programmer::script_command_count));
    code = programmer::programmer_state.commands[size_t(n)].code;
    switch (in.below(5)) {
    case 0: case 1:  // a command of the table, with hex parameters
      text += (in.rarely(4) ? shell::locase_str(code) : code);
      for (unsigned p = in.below(4); p > 0; --p) text += " " + (in.rarely(8) ? in.text(6, "XYZ0-$") : hex(in.u32() >> in.below(32), 1 + in.below(8)));
      if (in.rarely(6)) text += " ;" + in.text(10, "abc ");
      break;
    case 2: {  // a line the pre-processing checks
      text += in.pick<std::string>({":", " :"}) + (in.rarely(6) ? in.text(8, "abcxyz") : in.pick(words));
      for (unsigned p = in.below(4); p > 0; --p) text += " " + (in.flag() ? hex(in.u32() >> in.below(32), 8) : in.text(8, "0123456789abcdefx$%@"));
      break;
    }
    case 3: text += in.text(3, "XYZ") + " " + in.text(8, "0123456789"); break;
    default: text += in.pick<std::string>({"", ";", "  ; comment"}); break;
    }
    text += in.rarely(10) ? "\r" : "\n";
  }
  return text;
}

bool write_file(const std::string& text) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return true;
}

// An object file for the fake board's flash (0..0xFFFF), now and then with a record outside it.
std::string object_file_text(fuzz::byte_source& in) {
  std::string text = "S00600004844521B\r\n";
  const unsigned records = in.below(12);
  for (unsigned i = 0; i < records; ++i) {
    const uint32_t address = in.rarely(10) ? in.u32() : in.below(0x10000);
    const auto data = in.bytes(1 + in.below(32));
    uint32_t sum = uint32_t(data.size() + 5);
    std::string line = "S3" + hex(uint32_t(data.size() + 5), 2) + hex(address, 8);
    for (int k = 0; k < 4; ++k) sum += (address >> (8 * k)) & 0xFF;
    for (uint8_t b : data) line += hex(b, 2), sum += b;
    line += hex(in.rarely(16) ? in.u8() : (~sum) & 0xFF, 2);
    text += line + "\r\n";
  }
  return text + "S70500000000FA\r\n";
}

// A job of the programmer's commands with parameters in the fake module's range.
std::string acting_job(fuzz::byte_source& in) {
  static const std::vector<std::string> commands = {"EM", "BM", "PM", "VM", "EB", "EW", "BR", "VR", "PR",
                                                    "PB", "PW", "UR", "UM", "SM", "VC", "HE", "GO"};
  std::string text = in.rarely(6) ? std::string() : "SS " + g_object + "\n";
  const unsigned lines = 1 + in.below(8);
  for (unsigned i = 0; i < lines; ++i) {
    const std::string c = in.pick(commands);
    text += c;
    if (c == "UR" || c == "UM") {
      if (c == "UR") text += " " + hex(in.below(0x10000), 4) + " " + hex(in.below(0x10000), 4);
      text += " " + g_object + ".up";
    } else {
      for (unsigned p = in.below(4); p > 0; --p)
        text += " " + hex(in.rarely(10) ? in.u32() : in.below(0x10000), 1 + in.below(5));
    }
    text += "\n";
  }
  return text;
}

bool write_to(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return true;
}

// A job of erases only, and what it may erase: the typed ranges (EW's last word whole), and with EM every
// byte outside the preserve ranges.
std::string erase_job(fuzz::byte_source& in, std::vector<std::pair<uint32_t, uint32_t>>& erasable, bool& module) {
  std::string text;
  for (unsigned i = 1 + in.below(3); i > 0; --i) {
    const int kind = int(in.below(5));
    if (kind == 0) {
      text += "EM\n";
      module = true;
      continue;
    }
    uint32_t first = in.below(0x10000), last = in.below(0x10000);
    if (first > last) std::swap(first, last);
    if (kind == 1) first &= ~1u, last &= ~1u;
    text += std::string(kind == 1 ? "EW " : "EB ") + hex(first, 4) + " " + hex(last, 4) + "\n";
    erasable.push_back({first, kind == 1 ? std::min(last + 1, 0xFFFFu) : last});
  }
  return text;
}

// The bytes every save in the settings folder holds.
std::map<uint32_t, uint8_t> saved_bytes() {
  std::map<uint32_t, uint8_t> out;
  for (const auto& path : shell::waiting_flash_saves()) {
    const auto load = programmer::load_object_runs(path, false);
    for (const auto& r : load.runs)
      for (size_t k = 0; k < r.data.size(); ++k) out[r.address + uint32_t(k)] = r.data[k];
  }
  return out;
}

// The event pump of a run: at one of its polls a signal (or the stop key) arrives.
class stopping_pump final : public programmer::event_pump_service {
 public:
  uint64_t at = 0, polls = 0;
  int sig = 0;
  void pump_events() override {
    if (++polls != at) return;
    if (sig)
      programmer::stop_on_signal(sig);
    else
      shell::request_stop();
  }
};

// Runs a job to its end against the fake board: the commands' own erase, program, verify and upload.
void run_acting_job(fuzz::byte_source& in) {
  static platform::FakeClock clock;
  clock.set_step_us(50);  // every wait sees time pass
  platform::set_clock(&clock);
  test::flash_fake fake;
  fake.erase_fails = in.rarely(12);
  fake.set_up_ok = !in.rarely(16);
  fake.gprs_stuck = in.rarely(24);
  for (unsigned k = in.rarely(8) ? 1 + in.below(3) : 0; k > 0; --k)
    fake.unreadable.insert(test::fake_flash + in.below(0x10000));
  if (in.rarely(10)) {
    const uint32_t code = in.u32();
    fake.routines[test::fake_program_bytes] = [code](test::flash_fake& f) { f.gpr[0] = code; };
  }
  programmer::programming_target.install(fake);
  programmer::reset_module_read_cache();
  programmer::clear_program_pages();
  test::stage_object_file({}, false);
  test::fake_module_setup m;
  m.table = {0x0030FFF0,
             test::fake_buffer,
             in.flag() ? 0x4000u : in.below(0x8000),
             test::fake_flash,
             uint32_t(fake.flash.size()),
             0,
             0,
             test::fake_erase_bytes,
             0,
             test::fake_erase_module,
             test::fake_program_bytes,
             test::fake_program_words};
  m.loaded = true;
  m.block_mask = in.pick<uint32_t>({7, 0, 3, 0xFF});
  if (in.rarely(6)) m.boundary_mask = 0xFFFFFFFFu << in.below(16);
  if (in.rarely(6)) {
    const uint32_t first = in.below(0x10000);
    m.preserve.push_back({first, first + in.below(0x100)});
  }
  test::stage_fake_module(m);
  // Data in the flash, so an erase takes bytes it must put back; an erase that reaches whole 4 KB
  // blocks, as the chip's does; routines that run a while (polled), or never stop.
  for (unsigned k = in.below(4); k > 0; --k) {
    const uint32_t at = in.below(0x10000);
    const auto data = in.bytes(1 + in.below(0x1000));
    for (size_t j = 0; j < data.size() && at + j < fake.flash.size(); ++j) fake.flash[at + j] = data[j];
  }
  if (in.flag())
    fake.routines[test::fake_erase_bytes] = [](test::flash_fake& f) {
      const uint32_t off = f.gpr[4] - test::fake_flash;
      const uint32_t first = off & ~0xFFFu, end = (off + f.gpr[5] + 0xFFF) & ~0xFFFu;
      f.erase(first, end - first);
    };
  fake.run_us = in.flag() ? 1 + in.below(4000) : 0;
  fake.hang = in.rarely(40);
  static stopping_pump pump;
  pump.polls = 0;
  pump.at = in.flag() ? 1 + in.below(48) : 0;
  pump.sig = in.pick<int>({0, 1, 2, 3, 13, 15});
  programmer::event_pump.install(pump);
  const std::vector<uint8_t> before = fake.flash;
  std::vector<std::pair<uint32_t, uint32_t>> erasable;
  bool module = false;
  const bool erases_only = in.rarely(2);
  for (const auto& path : shell::waiting_flash_saves()) std::remove(path.c_str());
  std::string job = erases_only ? erase_job(in, erasable, module) : acting_job(in);
  if (!write_to(g_object, object_file_text(in))) return;
  const bool sort_object_data = in.flag();
  const auto run = [&](const std::string& text) {
    programmer::script_reader.close();
    if (!write_to(g_path, text) || !programmer::script_reader.open(g_path)) return;
    test::stage_unattended_script(g_path, sort_object_data);
    test::stage_run(true, 2000);
    try {
      programmer::run_script_commands();
    } catch (const programmer::ProgrammerHalt&) {
    } catch (const shell::CommandException&) {}
    test::stage_run(false, 2000);
    programmer::script_reader.close();
    shell::reset_command_state();
  };
  run(job);
  // The job a waiting save's notice names puts it back, now and then stopped too.
  const auto saves = shell::waiting_flash_saves();
  if (erases_only && !saves.empty() && in.flag()) {
    shell::flash_save_summary sum;
    if (shell::read_flash_save_summary(saves.back(), sum)) {
      pump.polls = 0;
      pump.at = in.flag() ? 1 + in.below(48) : 0;
      job += "; put back\nSS " + saves.back() + "\nEB " + hex(sum.first, 4) + " " + hex(sum.last, 4) + "\nPM\n";
      run(job.substr(job.find("; put back")));
    }
  }
  // Whatever ended the jobs (an error, a signal, a routine that failed or never stopped), flash and
  // saves together hold every byte the erases did not promise to erase; a save put back counts.
  if (erases_only) {
    const auto saved = saved_bytes();
    const auto& m = programmer::module_state;
    for (uint32_t a = 0; a < before.size(); ++a) {
      if (before[a] == 0xFF || fake.flash[a] == before[a]) continue;
      bool may = false;
      for (const auto& [first, last] : erasable) may = may || (a >= first && a <= last);
      if (module && !may) {
        may = true;
        for (const auto& r : m.preserve) may = may && !(a >= r.start && a <= r.end);
      }
      const auto s = saved.find(a);
      if (!may && (s == saved.end() || (s->second != before[a] && s->second != fake.flash[a]))) {
        std::fprintf(stderr, "byte %04X lost: was %02X, flash %02X\n%s", a, before[a], fake.flash[a], job.c_str());
        std::abort();
      }
    }
  }
  static programmer::no_event_pump none;
  programmer::event_pump.install(none);
  programmer::programming_target.uninstall();
  shell::reset_command_state();
  platform::set_clock(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::shell::install_text_layer_alone();  // no window: the lines reach the log
  shell::load_gui_command_table();
  shell::load_target_command_table(shell::flash_command_table_data);
  static shell::no_symbol_resolver no_symbols;
  shell::symbol_resolver.install(no_symbols);
  static programmer::no_mmu_map_display no_mmu_map;  // DEBUGSHOWMMU: no window here
  programmer::mmu_map_display.install(no_mmu_map);
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/zdb_fuzz_flash_" + std::to_string(getpid()) + ".txt";
  g_object = std::string(dir) + "/zdb_fuzz_flash_" + std::to_string(getpid()) + ".s19";
  std::atexit([] {
    std::remove(g_path.c_str());
    std::remove(g_object.c_str());
    std::remove((g_object + ".up").c_str());
  });
  // Saves of preserved bytes go to a settings folder of the harness's own.
  const std::string home = std::string(dir) + "/zdb_fuzz_flash_home_" + std::to_string(getpid());
  ::setenv("ZDB_HOME", home.c_str(), 1);
  shell::init_app_state(home);
  static programmer::no_event_pump no_pump;
  programmer::event_pump.install(no_pump);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::byte_source in(data, size);
  programmer::reset_programmer_state();
  programmer::reset_module_state();
  if (in.rarely(3)) {
    run_acting_job(in);
    return 0;
  }
  if (in.flag()) {
    if (!write_file(qal_file(in))) return 0;
    uint16_t crc = 0;
    programmer::check_algorithm_crc16(g_path, crc);
    bool opened = false;
    const std::vector<std::string> lines = programmer::read_algorithm_lines(g_path, opened);
    std::string bad;
    programmer::parse_algorithm_keywords(lines, bad);
    for (const std::string& line : lines) {
      programmer::parse_user_line(line);
      uint32_t address = 0;
      std::vector<uint8_t> bytes;
      programmer::parse_qal_srecord(line, address, bytes);
    }
    return 0;
  }
  if (!write_file(job_script(in))) return 0;
  try {
    programmer::preprocess_script(g_path);
  } catch (const programmer::ProgrammerHalt&) {}
  programmer::script_reader.close();
  if (!programmer::script_reader.open(g_path)) return 0;
  test::stage_script_path(g_path);
  for (int i = 0; i < 40; ++i) {
    try {
      const programmer::script_line line = programmer::read_script_command();
      for (int n = 2; n <= 4; ++n) line.hex(n);
      (void)line.text_after(5);
    } catch (const programmer::ProgrammerHalt&) {
      break;
    }
  }
  programmer::script_reader.close();
  return 0;
}
