#include "windows/flash_load.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

#include "windows/load_dialog.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/flshw_arguments.h"
#include "shell/host_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/run_program.h"
#include "shell/srecord_writer.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "links/connection_dialog.h"
#include "links/port_link.h"
#include "links/port_release.h"
#include "links/port_table.h"
#include "ppc/device_ident.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/run_core.h"
#include "ppc/target_context.h"
#include "debuginfo/debug_store.h"
#include "readers/elf_reader.h"
#include "readers/image_block.h"
#include "readers/load_command.h"
#include "readers/text_file.h"
#include "platform/dialogs.h"
#include "platform/file_read.h"
#include "platform/paths.h"

namespace zdb::windows {

namespace {

bool has_forbidden_character(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127 || c == ';') return true;
  return false;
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
  handoff_guard() {
    links::release_port();
    try {
      shell::status_writeln("Flash programmer started...");
    } catch (...) {
      links::reacquire_port();
      throw;
    }
    quiet_.emplace(true, true);
  }
  ~handoff_guard() {
    quiet_.reset();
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
    command_.end();
  }
  // The programmer still runs (the debugger is ending): the port and the target stay its own.
  void leave_port_to_programmer() { take_back_ = false; }
  handoff_guard(const handoff_guard&) = delete;
  handoff_guard& operator=(const handoff_guard&) = delete;

 private:
  shell::command_scope command_ = shell::command_scope::as_now();
  std::optional<shell::quiet_scope> quiet_;  // with the poll timer held
  bool take_back_ = true;
};

// The internal flash of the MPC55xx lies in the first 16 MB above the flash base; SRAM, the external bus
// and the peripherals lie above that.
constexpr uint64_t flash_region_size = 0x01000000;

uint32_t flash_base() {
  const auto base = shell::text_to_number_keep(shell::trim_blanks(load_dialog().flash_base_address));
  return base.failed ? 0 : base.value;
}

// An ELF whose segments (at the addresses the chip loads them from) lie partly outside flash: the flash
// part goes to the programmer as an S-record file of its own, the rest is kept for a RAM load. false,
// with the reason written, when that file cannot be written.
bool split_flash_image(std::string& object) {
  auto& l = load_dialog();
  l.ram_after_flash.clear();
  std::vector<uint8_t> bytes;
  int error = 0;
  // Only an ELF file is read whole: an S-record image of any size goes to the programmer unread. A file
  // that does not read is no ELF: the programmer says why.
  if (!readers::read_file_head(object, bytes, 4) || !readers::is_elf_file(bytes)) return true;
  platform::read_whole_file(object, bytes, error);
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
      out << shell::srecord_line(seg->address + static_cast<uint32_t>(at),
                                 std::vector<uint8_t>(seg->bytes.begin() + static_cast<long>(at),
                                                      seg->bytes.begin() + static_cast<long>(std::min<size_t>(
                                                                               at + 32, seg->bytes.size()))))
          << "\r\n";
  out << shell::srecord_s7_end << "\r\n";
  out.flush();
  if (!out) {
    shell::command_error("Error - " + path + " not written: " + std::strerror(errno) + ".");
    l.ram_after_flash.clear();
    return false;
  }
  shell::status_writeln("The flash part of " + object + " goes to the flash programmer; the rest is loaded into RAM.");
  object = path;
  return true;
}

// What lies outside flash, written as LOAD writes object data.
bool load_ram_after_flash() {
  auto& l = load_dialog();
  if (l.ram_after_flash.empty()) return true;
  readers::begin_image_load(false);
  const auto& s = readers::image_state();
  readers::read_back_image_writes();
  shell::status_write("Downloading RAM data ... ");
  for (const auto& [address, bytes] : l.ram_after_flash) {
    readers::set_image_address(address);
    readers::add_image_bytes(bytes.data(), bytes.size());
    readers::flush_image_block();
    if (s.load_failed) break;
  }
  l.ram_after_flash.clear();
  if (s.write_failed) {
    shell::status_writeln("Failed.");
    shell::command_error("Error - target write failed at $" + shell::hex_long(s.failed_address) + ".");
    return false;
  }
  shell::status_writeln("Done.");
  return readers::report_untaken_ranges(".");
}

// A flash load that failed in a run nobody watches (a macro, -SCRIPTFILE, offscreen) fails the run.
void note_flash_load_result() {
  if (load_dialog().last_flash_load) return;
  shell::command_failed("the flash load did not complete");
  if (shell::macro_state.level > 0) shell::fail_run();
}

}  // namespace

void fload_handler(const shell::command_line& line) {
  struct noted {
    int unwinding = std::uncaught_exceptions();
    ~noted() {
      if (std::uncaught_exceptions() > unwinding) load_dialog().last_flash_load = false;
      note_flash_load_result();
    }
  } note;
  auto& l = load_dialog();
  l.last_flash_load = true;
  const bool erase = line.word(1) != "FLOADNOERASE";
  std::string name;
  const std::string raw = shell::trim_blanks(line.raw());
  if (const size_t blank = raw.find(' '); blank != std::string::npos) name = shell::trim_blanks(raw.substr(blank + 1));
  std::string dir = shell::app_state.default_directory;
  if (!shell::get_file_name(name, 255, "Specify Object/Debug File to Load", debuginfo::get_load_file_filter(), dir, 255,
                            true)) {
    shell::command_error(shell::desktop_state.file_dialog_status == 2
                             ? shell::file_not_found_text("Load aborted - ", "Load aborted - file not found")
                             : "Load aborted - file not found");
    l.last_flash_load = false;
    return;
  }
  if (!l.flash_settings_chosen) {
    shell::status_writeln("Using default algorithm - use FSETUP to specify a different algorithm");
    if (l.flash_algorithm.empty())
      l.flash_algorithm = algorithm_folder() + "/" + ppc::default_algorithm_file(ppc::device().device_type_code);
  }
  l.bin_to_flash = true;
  l.bin_to_ram = false;
  std::string object = name;
  if (!split_flash_image(object) || !write_flash_script(object, erase) || !run_flash_programmer())
    l.last_flash_load = false;
  l.ram_after_flash.clear();
}

std::string flash_script_path() { return (platform::settings_folder() / flash_script_name).string(); }

bool flash_script_lines(const std::string& object_file, bool erase, std::vector<std::string>& lines,
                        std::string& reason) {
  const std::string object = shell::trim_blanks(object_file);
  for (const std::string* s : {&object, static_cast<const std::string*>(&load_dialog().flash_algorithm),
                               static_cast<const std::string*>(&load_dialog().flash_base_address)})
    if (has_forbidden_character(*s)) {
      reason = "the name holds a control character or \";\"";
      return false;
    }
  lines = {";Automatically generated script file for PPCNEXUS flash programming",
           "CM " + load_dialog().flash_algorithm + " " + load_dialog().flash_base_address, "SS " + object};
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
    shell::command_error("Error - flash script " + path + " not written: " + reason + ".");
    return false;
  }
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    out.flush();
    if (!out) {
      shell::command_error("Error - flash script " + path + " not written: " + std::strerror(errno) + ".");
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    shell::command_error("Error - flash script " + path + " not written: " + ec.message() + ".");
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::vector<std::string> flash_programmer_arguments(bool keep_open, const std::string& script, uint32_t bdm_speed,
                                                    uint8_t family, int port, const std::string& description,
                                                    const std::string& ip) {
  namespace args = shell::flshw_arguments;
  const auto interface = [](std::string_view value) { return std::string(args::interface) + std::string(value); };
  const auto port_is = [](const std::string& value) { return std::string(args::port) + value; };
  std::vector<std::string> a = {std::string(1, keep_open ? args::stay_open : args::stay_open_on_error), script,
                                std::string(args::bdm_speed), std::to_string(bdm_speed)};
  const std::string name = description.substr(0, 4);
  if (port >= 1 && port <= 9) {
    a.push_back(interface(args::wire_ppc));
    // Ports past 4 have no PORT= form: the switch names them.
    a.push_back(port <= 4 ? port_is(std::to_string(port)) : std::to_string(port));
  } else if (port >= 10 && port <= 19) {
    a.push_back(port_is(name));  // the card's own form; with an interface it would be refused
  } else if (family == 1) {
    a.insert(a.end(), {interface(args::usb_cable), port_is(name)});
  } else {
    a.push_back(interface(args::standalone_programmer));
    a.push_back(port_is(port >= 60 && port <= 99 ? ip : name));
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
      return "Failure during Flash programming! The flash programmer was ended by signal " + std::to_string(r.code) +
             ".";
    case e::still_running:
      return "Failure during Flash programming! The debugger is ending while the flash programmer still runs.";
    default:
      return "Failure during Flash programming! The flash programmer " + load_dialog().programmer_path +
             " could not be started: " + std::strerror(r.code) + ".";
  }
}

bool run_flash_programmer() {
  auto& l = load_dialog();
  // The path in use now: a typed FLOAD after FSETUP is checked as well.
  if (shell::upcase_str(l.flash_algorithm).find("SHADOW") != std::string::npos) {
    shell::command_error("Error - ZDB will not perform FLASH programming on the shadow block of MPC55xx devices");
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
    r = shell::run_to_end(
        l.programmer_path, args,
        {std::string(links::link_settings_variable) + "=" + shell::settings_file_path(links::link_settings_file())});
    if (r.how == platform::child_result::ending::still_running) guard.leave_port_to_programmer();
  }
  const std::string failure = flash_programmer_failure_text(r);
  if (failure.empty()) {
    shell::status_writeln("Flash programming successful!");
    const bool ram = load_ram_after_flash();
    shell::execute_command(gotil_rem);
    return ram;
  }
  shell::command_error(failure);
  shell::status_writeln("Use the 'FSETUP' command to reconfigure the programming algorithm");
  return false;
}

}  // namespace zdb::windows
