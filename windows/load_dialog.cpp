#include "windows/load_dialog.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/host_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/run_program.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "links/connection_dialog.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/target_context.h"
#include "debuginfo/debug_store.h"
#include "isa/memory_commands.h"
#include "readers/elf_reader.h"
#include "readers/image_block.h"
#include "readers/load_command.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace zdb::windows {

namespace {

load_dialog_record g_load;

constexpr const char* gotil_rem = "REM  Use 'gotil main' command to run until main procedure.";

bool dual_core() { return ppc::device().device_type_code == ppc::device_5516; }
const std::string& desk() { return shell::app_state.desktop_file_name; }

std::string part(const std::string& files, int n) {  // 1: before the first ";", 2: after it
  const size_t semi = files.find(';');
  if (semi == std::string::npos) return n == 1 ? files : std::string();
  return n == 1 ? files.substr(0, semi) : files.substr(semi + 1);
}

bool has_forbidden_character(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127 || c == ';') return true;
  return false;
}

// Runs one command of the plan as the interpreter would from a typed line.
void run(const std::string& command) { shell::execute_command(command); }

bool core2_in_debug_mode() {
  return ppc::core_mode_from_status(ppc::target().core(ppc::core_id::core2).once_status) == 2;
}

// Runs one step of putting things back; a failing step does not keep the later ones from running.
template <class Step>
void put_back(Step step) {
  try {
    step();
  } catch (...) {
    // The command that started the programmer reports its own end.
  }
}

// Everything the hand-off changes, put back however it ends: busy, the poll timer, the quiet flag and
// the port (a parallel port too: its ppdev claim is exclusive, and the simulated board writes its
// flash file when the cable is let go).
class handoff_guard {
 public:
  handoff_guard()
      : busy_(shell::app_state.busy), polling_(shell::app_state.polling_allowed), quiet_(shell::app_state.quiet) {
    links::release_port();
    try {
      shell::status_writeln("Flash programmer started...");
    } catch (...) {
      links::reacquire_port();
      throw;
    }
    shell::app_state.polling_allowed = false;
    shell::app_state.quiet = true;
  }
  ~handoff_guard() {
    shell::app_state.polling_allowed = polling_;
    shell::app_state.quiet = quiet_;
    put_back([] { shell::status_writeln("Flash programmer finished."); });
    put_back([] { save_load_dialog_settings(); });
    if (take_back_) {
      put_back([] { links::reacquire_port(); });
      put_back([] {
        ppc::reset_core_contexts();
        ppc::reset_and_connect();
        shell::refresh_all_windows();
      });
    }
    shell::app_state.busy = busy_;
  }
  // The programmer still runs (the debugger is ending): the port and the target stay its own.
  void leave_port_to_programmer() { take_back_ = false; }
  handoff_guard(const handoff_guard&) = delete;
  handoff_guard& operator=(const handoff_guard&) = delete;

 private:
  bool busy_, polling_, quiet_;
  bool take_back_ = true;
};

// The internal flash of the MPC55xx lies in the first 16 MB above the flash base; SRAM, the external bus
// and the peripherals lie above that.
constexpr uint64_t flash_region_size = 0x01000000;

uint32_t flash_base() {
  shell::text_to_number_keep(shell::trim_blanks(g_load.flash_base_address));
  return shell::number_state.text.failed ? 0 : shell::number_state.text.value;
}

// An ELF whose segments (at the addresses the chip loads them from) lie partly outside flash: the flash
// part goes to the programmer as an S-record file of its own, the rest is kept for a RAM load. false,
// with the reason written, when that file cannot be written.
bool split_flash_image(std::string& object) {
  auto& l = g_load;
  l.ram_after_flash.clear();
  std::vector<uint8_t> bytes;
  {
    std::ifstream f(object, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  if (!readers::is_elf_file(bytes)) return true;
  const auto segments = readers::read_elf_segments(bytes, 1);
  if (!segments) return true;  // the programmer says what is wrong with it
  const uint64_t base = flash_base();
  std::vector<const readers::elf_segment_bytes*> in_flash;
  for (const auto& seg : *segments) {
    const bool flash = seg.address >= base && seg.address + uint64_t{seg.bytes.size()} <= base + flash_region_size;
    if (flash)
      in_flash.push_back(&seg);
    else
      l.ram_after_flash.emplace_back(seg.address, seg.bytes);
  }
  if (l.ram_after_flash.empty() || in_flash.empty()) {
    l.ram_after_flash.clear();
    return true;
  }
  const std::string path = (platform::settings_folder() / "ppcnexus_flash.s19").string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto* seg : in_flash)
    for (size_t at = 0; at < seg->bytes.size(); at += 32)
      out << isa::srecord_line(seg->address + static_cast<uint32_t>(at),
                               std::vector<uint8_t>(seg->bytes.begin() + static_cast<long>(at),
                                                    seg->bytes.begin() + static_cast<long>(std::min<size_t>(at + 32, seg->bytes.size()))))
          << "\r\n";
  out << "S70500000000FA\r\n";
  out.flush();
  if (!out) {
    shell::status_writeln("Error - " + path + " not written: " + std::strerror(errno) + ".");
    l.ram_after_flash.clear();
    return false;
  }
  shell::status_writeln("The flash part of " + object + " goes to the flash programmer; the rest is loaded into RAM.");
  object = path;
  return true;
}

// What lies outside flash, written as LOAD writes object data.
bool load_ram_after_flash() {
  auto& l = g_load;
  if (l.ram_after_flash.empty()) return true;
  readers::begin_image_load(false);
  auto& s = readers::image_state();
  s.check_writes = true;
  shell::status_write("Downloading RAM data ... ");
  for (const auto& [address, bytes] : l.ram_after_flash) {
    s.image_address = address;
    readers::add_image_bytes(bytes.data(), bytes.size());
    readers::flush_image_block();
    if (s.load_failed) break;
  }
  l.ram_after_flash.clear();
  if (s.write_failed) {
    shell::status_writeln("Failed.");
    shell::status_writeln("Error - target write failed at $" + shell::hex_long(s.failed_address) + ".");
    return false;
  }
  shell::status_writeln("Done.");
  return readers::report_untaken_ranges(".");
}

// A flash load that failed in a run nobody watches (a macro, -SCRIPTFILE, offscreen) fails the run.
void note_flash_load_result() {
  if (!g_load.last_flash_load && (shell::macro_state.level > 0 || platform::nobody_can_answer()))
    shell::app_state.exit_code = 1;
}

void fload_handler() {
  struct noted {
    int unwinding = std::uncaught_exceptions();
    ~noted() {
      if (std::uncaught_exceptions() > unwinding) g_load.last_flash_load = false;
      note_flash_load_result();
    }
  } note;
  auto& l = g_load;
  l.last_flash_load = true;
  const auto& c = shell::parsed_command;
  const bool erase = shell::upcase_str(shell::trim_blanks(c.params[1])) != "FLOADNOERASE";
  std::string name;
  const std::string raw = shell::trim_blanks(c.raw_line);
  if (const size_t blank = raw.find(' '); blank != std::string::npos) name = shell::trim_blanks(raw.substr(blank + 1));
  std::string dir = shell::app_state.default_directory;
  if (!shell::get_file_name(name, 255, "Specify Object/Debug File to Load", debuginfo::get_load_file_filter(), dir,
                           255, true)) {
    shell::status_writeln("Load aborted - file not found");
    l.last_flash_load = false;
    return;
  }
  if (!l.flash_settings_chosen) {
    shell::status_writeln("Using default algorithm - use FSETUP to specify a different algorithm");
    if (l.flash_algorithm.empty()) l.flash_algorithm = algorithm_folder() + "/" + ppc::default_algorithm_file(ppc::device().device_type_code);
  }
  l.bin_to_flash = true;
  l.bin_to_ram = false;
  std::string object = name;
  if (!split_flash_image(object) || !write_flash_script(object, erase) || !run_flash_programmer())
    l.last_flash_load = false;
  l.ram_after_flash.clear();
}

void fsetup_handler() {
  auto& l = g_load;
  std::string name;
  std::string dir = algorithm_folder();
  if (!shell::get_file_name(name, 255, "Specify Programming Algorithm to Use!", "QVN Flsh Algorithm (*.QAL) | *.QAL",
                           dir, 255, false))
    return;
  std::string address = l.flash_base_address;
  if (!platform::dialogs().input_box("FSETUP", "Specify FLASH Base Address (in Hex)", address)) return;
  l.flash_algorithm = name;
  l.flash_base_address = shell::trim_blanks(address);
  l.flash_settings_chosen = true;
  l.bin_to_flash = true;
  save_load_dialog_settings();
}

}  // namespace

load_dialog_record& load_dialog() { return g_load; }
void reset_load_dialog() {
  const std::string path = g_load.programmer_path;
  g_load = {};
  g_load.programmer_path = path;
}

platform::service<load_dialog_view> load_dialog_form("windows::load_dialog_form", "the load dialog form");

bool no_load_dialog_form::show_load_modal() {
  shell::status_writeln("Error - LoadDialog form not created.");
  return false;
}

std::string algorithm_folder() { return (platform::data_folder() / "Algorithms").string(); }

void update_load_dialog_controls() {
  auto& c = g_load.controls;
  c.file1_enabled = c.single_checked;
  c.file23_enabled = c.multi_checked;
  c.flash_controls_enabled = c.flash_checked;
}

void read_load_dialog_settings() {
  auto& c = g_load.controls;
  const std::string& f = desk();
  // Neither stored: one file.
  const bool one = shell::read_ini_bool(f, load_settings_section, "ONEELF", false, false);
  const bool two = shell::read_ini_bool(f, load_settings_section, "TWOELF", false, false);
  c.single_checked = one || !two;
  c.multi_checked = !c.single_checked && two;
  g_load.load_kind = c.single_checked ? 1 : 2;
  c.file1 = shell::read_ini_string(f, load_settings_section, "FILE1", c.file1, false);
  c.file2 = shell::read_ini_string(f, load_settings_section, "FILE2", c.file2, false);
  c.file3 = shell::read_ini_string(f, load_settings_section, "FILE3", c.file3, false);
  g_load.load_files = g_load.load_kind == 1 ? shell::trim_blanks(c.file1)
                                           : shell::trim_blanks(c.file2) + ";" + shell::trim_blanks(c.file3);
  const uint8_t t = ppc::device().device_type_code;
  c.algorithm = shell::read_ini_string(f, load_settings_section, "ALGORITHM" + std::to_string(t),
                                       algorithm_folder() + "/" + ppc::default_algorithm_file(t), false);
  c.flash_address = shell::read_ini_string(f, load_settings_section, "FLASHADDR", "00000000", false);
  c.ram_checked = shell::read_ini_bool(f, load_settings_section, "BINTORAM", false, false);
  c.flash_checked = shell::read_ini_bool(f, load_settings_section, "BINTOFLASH", false, false) && !c.ram_checked;
  if (!c.ram_checked && !c.flash_checked) c.ram_checked = true;
  c.gotil_main = shell::read_ini_bool(f, load_settings_section, "GOTILMAIN", false, false);
  c.keep_open = shell::read_ini_bool(f, load_settings_section, "KEEPCFLSHOPEN", false, false);
  g_load.flash_algorithm = c.algorithm;
  g_load.flash_base_address = c.flash_address;
  g_load.bin_to_ram = c.ram_checked;
  g_load.bin_to_flash = c.flash_checked;
  g_load.gotil_main = c.gotil_main;
  g_load.keep_programmer_open = c.keep_open;
}

void save_load_dialog_settings() {
  const std::string& f = desk();
  const auto& l = g_load;
  if (l.load_kind == 1) shell::write_ini_string(f, load_settings_section, "FILE1", shell::trim_blanks(l.load_files), false);
  if (l.load_kind == 2) {
    shell::write_ini_string(f, load_settings_section, "FILE2", shell::trim_blanks(part(l.load_files, 1)), false);
    shell::write_ini_string(f, load_settings_section, "FILE3", shell::trim_blanks(part(l.load_files, 2)), false);
  }
  shell::write_ini_bool(f, load_settings_section, "ONEELF", l.load_kind == 1, false);
  shell::write_ini_bool(f, load_settings_section, "TWOELF", l.load_kind == 2, false);
  const uint8_t t = ppc::device().device_type_code;
  if (l.bin_to_flash) {
    if (t >= 2 && t <= 9)
      shell::write_ini_string(f, load_settings_section, "ALGORITHM" + std::to_string(t), l.flash_algorithm, false);
    shell::write_ini_string(f, load_settings_section, "FLASHADDR", l.flash_base_address, false);
  }
  shell::write_ini_bool(f, load_settings_section, "BINTORAM", l.bin_to_ram, false);
  shell::write_ini_bool(f, load_settings_section, "BINTOFLASH", l.bin_to_flash, false);
  shell::write_ini_bool(f, load_settings_section, "GOTILMAIN", l.gotil_main, false);
  shell::write_ini_bool(f, load_settings_section, "KEEPCFLSHOPEN", l.keep_programmer_open, true);
}

namespace {

bool flash_programmer_present() {
  std::error_code ec;
  return !g_load.programmer_path.empty() && std::filesystem::is_regular_file(g_load.programmer_path, ec);
}

void set_captions(bool binary) {
  auto& c = g_load.controls;
  const std::string what = binary ? "Debug and Object Information" : "Debug Information Only";
  if (dual_core()) {
    c.caption = "MPC55xx Dual Core File Load Dialog - " + what;
    c.single_caption = binary ? "Load a single debug/binary file into both cores"
                              : "Load a single debug information file into both cores";
    c.multi_caption = binary ? "Load a separate debug/binary file for each core (dual core devices only)"
                             : "Load a separate debug information file for each core (dual core devices only)";
    c.multi_enabled = true;
    c.file1_label = "Z1/Z0 File :";
  } else {
    c.caption = "MPC55xx File Load Dialog - " + what;
    c.single_caption = binary ? "Load a single debug/binary file" : "Load a single debug information file";
    c.multi_caption = "Load a separate debug/binary file for each core (dual core devices only)";
    c.file1_label = "Load File :";
    c.single_checked = true;
    c.multi_checked = false;
    c.multi_enabled = false;
  }
}

void show_and_run() {
  update_load_dialog_controls();
  if (!load_dialog_form().show_load_modal()) return;
  load_dialog_ok();
  run_load_plan();
}

}  // namespace

void show_load_dialog() {
  g_load.binary_load_enabled = true;
  read_load_dialog_settings();
  auto& c = g_load.controls;
  c.flash_enabled = flash_programmer_present();
  if (!c.flash_enabled) {
    c.flash_checked = false;
    c.ram_checked = true;
  }
  set_captions(true);
  c.options_visible = true;
  show_and_run();
}

void show_load_debug_info_dialog() {
  g_load.binary_load_enabled = false;
  read_load_dialog_settings();
  set_captions(false);
  g_load.controls.options_visible = false;
  show_and_run();
}

void load_dialog_ok() {
  auto& l = g_load;
  const auto& c = l.controls;
  l.load_kind = c.single_checked ? 1 : c.multi_checked ? 2 : 0;
  l.load_files = l.load_kind == 2 ? c.file2 + ";" + c.file3 : c.file1;
  l.flash_algorithm = c.algorithm;
  l.flash_base_address = c.flash_address;
  l.bin_to_ram = c.ram_checked;
  l.bin_to_flash = c.flash_checked;
  l.gotil_main = c.gotil_main;
  l.keep_programmer_open = c.keep_open;
  shell::app_state.busy = false;
  if (l.binary_load_enabled) l.flash_settings_chosen = true;
}

void run_load_plan() {
  auto& l = g_load;
  const bool busy = shell::app_state.busy;
  shell::app_state.busy = false;
  l.shadow_block_selected = false;
  const std::string one = shell::trim_blanks(part(l.load_files, 1)), two = shell::trim_blanks(part(l.load_files, 2));
  const std::string files = shell::trim_blanks(l.load_files);
  bool flash_ok = false, ram_ok = false;
  const bool flash = l.binary_load_enabled && l.bin_to_flash;
  if (flash) {
    l.shadow_block_selected = shell::upcase_str(l.flash_algorithm).find("SHADOW") != std::string::npos;
    if (l.load_kind == 1) {
      run("FLOAD " + l.load_files);
      flash_ok = l.last_flash_load;
    } else if (l.load_kind == 2) {
      run("FLOAD " + part(l.load_files, 1));
      if (!l.last_flash_load) {
        shell::app_state.busy = busy;
        return;
      }
      run("FLOADNOERASE " + part(l.load_files, 2));
      flash_ok = l.last_flash_load;
    } else {
      shell::app_state.busy = busy;
      return;
    }
  }
  const bool ram = l.binary_load_enabled && l.bin_to_ram && !flash;
  if (flash && !flash_ok) {
    // the debug information is not loaded over a failed flash load
  } else if (ram) {
    ram_ok = true;
    run("Clearmap");
    if (l.load_kind == 1) {
      if (dual_core()) {
        run("Z1Hload " + files);
        ram_ok = readers::ram_load_result();
        run("Z0Hloadmap " + files);
      } else {
        run("Hload " + files);
        ram_ok = readers::ram_load_result();
      }
    } else if (dual_core()) {
      const bool held = !core2_in_debug_mode();
      if (held) run("mm.l FFFEC054 0  ; enable the Z0 core temporarily so we can load");
      run("Z1Hload " + one);
      ram_ok = readers::ram_load_result();
      run("Z0Hload " + two);
      ram_ok = ram_ok && readers::ram_load_result();
      if (held) run("mm.l FFFEC054 FFFFFFFF  ; put Z0 core back into reset");
    } else {
      shell::status_writeln("ERROR - Dual file loading not yet supported for this processor!");
      ram_ok = false;
    }
    if (!ram_ok) shell::status_writeln("Failure downloading binary code into RAM!");
  } else {
    run("Clearmap");
    if (l.load_kind == 1 && dual_core()) {
      run("Z1Hloadmap " + files);
      run("Z0Hloadmap " + files);
    } else if (l.load_kind == 1) {
      run("Hloadmap " + files);
    } else {
      run("Z1Hloadmap " + one);
      run("Z0Hloadmap " + two);
    }
  }
  if (l.binary_load_enabled && ((ram && ram_ok) || (flash && flash_ok))) {
    run(gotil_rem);
    if (l.gotil_main) run("gotil main");
  }
  shell::app_state.busy = busy;
  save_load_dialog_settings();
}

std::string flash_script_path() { return (platform::settings_folder() / flash_script_name).string(); }

bool flash_script_lines(const std::string& object_file, bool erase, std::vector<std::string>& lines,
                        std::string& reason) {
  const std::string object = shell::trim_blanks(object_file);
  for (const std::string* s : {&object, static_cast<const std::string*>(&g_load.flash_algorithm),
                               static_cast<const std::string*>(&g_load.flash_base_address)})
    if (has_forbidden_character(*s)) {
      reason = "the name holds a control character or \";\"";
      return false;
    }
  lines = {";Automatically generated script file for PPCNEXUS flash programming",
           "CM " + g_load.flash_algorithm + " " + g_load.flash_base_address, "SS " + object};
  if (erase) lines.insert(lines.end(), {"EM", "BM"});
  lines.insert(lines.end(), {"PM", "VM"});
  for (const auto& l : lines)
    if (l.size() > 255) {
      reason = "a line would be longer than 255 characters";
      return false;
    }
  return true;
}

bool write_flash_script(const std::string& object_file, bool erase) {
  const std::string path = flash_script_path();
  std::vector<std::string> lines;
  std::string reason;
  if (!flash_script_lines(object_file, erase, lines, reason)) {
    shell::status_writeln("Error - flash script " + path + " not written: " + reason + ".");
    return false;
  }
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    out.flush();
    if (!out) {
      shell::status_writeln("Error - flash script " + path + " not written: " + std::strerror(errno) + ".");
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    shell::status_writeln("Error - flash script " + path + " not written: " + ec.message() + ".");
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::vector<std::string> flash_programmer_arguments(bool keep_open, const std::string& script, uint32_t bdm_speed,
                                                    uint8_t family, int port, const std::string& description,
                                                    const std::string& ip) {
  std::vector<std::string> a = {keep_open ? "?" : "!", script, "BDM_SPEED", std::to_string(bdm_speed)};
  const std::string name = description.substr(0, 4);
  if (port >= 1 && port <= 9) {
    a.push_back("interface=WIREPPC");
    // Ports past 4 have no PORT= form: the switch names them.
    a.push_back(port <= 4 ? "port=" + std::to_string(port) : std::to_string(port));
  } else if (port >= 10 && port <= 19) {
    a.push_back("port=" + name);  // the card's own form; with an interface it would be refused
  } else if (family == 1) {
    a.insert(a.end(), {"interface=USBTETHERBOX", "port=" + name});
  } else {
    a.push_back("interface=VORTEXAMAX");
    a.push_back("port=" + (port >= 60 && port <= 99 ? ip : name));
  }
  return a;
}

std::string flash_programmer_failure_text(const platform::child_result& r) {
  using e = platform::child_result::ending;
  switch (r.how) {
    case e::exited:
      return r.code == 0 ? std::string()
                         : "Failure during Flash programming! Error " + std::to_string(r.code) + " occurred.";
    case e::signalled:
      return "Failure during Flash programming! The flash programmer was ended by signal " + std::to_string(r.code) + ".";
    case e::still_running:
      return "Failure during Flash programming! The debugger is ending while the flash programmer still runs.";
    default:
      return "Failure during Flash programming! The flash programmer " + g_load.programmer_path +
             " could not be started: " + std::strerror(r.code) + ".";
  }
}

bool run_flash_programmer() {
  auto& l = g_load;
  // The path in use now: a typed FLOAD after FSETUP is checked as well.
  if (shell::upcase_str(l.flash_algorithm).find("SHADOW") != std::string::npos) {
    shell::status_writeln("Error - ZDB will not perform FLASH programming on the shadow block of MPC55xx devices");
    return false;
  }
  const int port = links::port_table().current_port;
  const auto args = flash_programmer_arguments(l.keep_programmer_open, flash_script_path(), links::current_bdm_speed(),
                                               links::interface_family(), port, links::port_description(port),
                                               port >= 60 && port <= 99 ? links::ethernet_port_ip(port) : "");
  platform::child_result r;
  {
    handoff_guard guard;
    // The programmer reaches the unit through this program's link keys, not its own desktop's.
    r = shell::run_to_end(l.programmer_path, args,
                          {std::string(links::link_settings_variable) + "=" + shell::settings_file_path(links::link_settings_file())});
    if (r.how == platform::child_result::ending::still_running) guard.leave_port_to_programmer();
  }
  const std::string failure = flash_programmer_failure_text(r);
  if (failure.empty()) {
    shell::status_writeln("Flash programming successful!");
    const bool ram = load_ram_after_flash();
    run(gotil_rem);
    return ram;
  }
  shell::status_writeln(failure);
  shell::status_writeln("Use the 'FSETUP' command to reconfigure the programming algorithm");
  return false;
}

void use_startup_flash_settings(const std::string& algorithm, const std::string& base_address, bool chosen) {
  auto& l = g_load;
  if (!algorithm.empty()) l.flash_algorithm = algorithm;
  if (!base_address.empty()) l.flash_base_address = base_address;
  l.flash_settings_chosen = chosen;
}

void run_command_line_load(const std::string& files, bool to_ram, bool to_flash, bool gotil_main,
                           const std::string& algorithm, const std::string& base_address, bool flash_chosen) {
  auto& l = g_load;
  l.binary_load_enabled = true;
  l.load_files = files;
  l.load_kind = files.find(';') == std::string::npos ? 1 : 2;
  l.bin_to_ram = to_ram;
  l.bin_to_flash = to_flash;
  l.gotil_main = gotil_main;
  use_startup_flash_settings(algorithm, base_address, flash_chosen);
  run_load_plan();
}

void register_load_dialog_commands() {
  shell::register_target_command(5, "fload_command", fload_handler);
  shell::register_target_command(565, "fsetup_command", fsetup_handler);
  shell::register_target_command(556, "hloaddialog_command", show_load_dialog);
  shell::register_target_command(557, "hloadmapdialog_command", show_load_debug_info_dialog);
}

}  // namespace zdb::windows
