#include "readers/image_load.h"

#include <filesystem>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "debuginfo/source_map.h"
#include "ppc/target_operations.h"
#include "readers/elf_reader.h"
#include "readers/image_block.h"
#include "readers/line_stream.h"
#include "readers/srecord.h"
#include "readers/text_file.h"
#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"

namespace zdb::readers {

image_load_state_record image_load_state;
platform::service<image_file_service> image_file("readers::image_file", "the image file chooser");

void reset_image_load_state() { image_load_state = image_load_state_record(); }

bool image_file_dialog::get_file_name(std::string& name, const std::string& title, const std::string& filter,
                                      bool& not_found) {
  // The chooser opens where the last load came from; a typed name is looked for as before.
  std::string folder = shell::app_state.default_directory;
  const std::string& last = image_load_state.last_loaded_file;
  std::error_code ec;
  if (shell::trim_blanks(name).empty() && !last.empty() &&
      std::filesystem::is_directory(std::filesystem::path(last).parent_path(), ec))
    folder = std::filesystem::path(last).parent_path().string();
  const bool found = shell::get_file_name(name, 255, title, filter, folder, 255, false);
  not_found = shell::desktop_state.file_dialog_status == 2;
  return found;
}

namespace {

constexpr size_t binary_chunk = 1024;
constexpr char elf_magic[] = {0x7F, 'E', 'L', 'F'};

enum : int { error_aborted = 12, error_hex = 52, error_start_address = 54 };

void failed() { image_state().load_failed = true; }

std::string srecord_fault_text(SRecordStatus status) {
  switch (status) {
    case SRecordStatus::bad_checksum: return "ERROR - Invalid Checksum in S-Record file.";
    case SRecordStatus::bad_count: return "ERROR - S-record length does not match the line.";
    case SRecordStatus::past_end: return "ERROR - S-Record data runs past address FFFFFFFF.";
    default: return "ERROR - Invalid HEX character in S-Record file.";
  }
}

void fail_with(int error) {
  shell::status_end_line();
  shell::show_error(error);
  failed();
}

// The file dialog (or the given name checked); false with the abort line printed.
bool ask_file_name(std::string& name, const std::string& title, const std::string& filter) {
  bool not_found = false;
  if (image_file().get_file_name(name, title, filter, not_found)) return true;
  shell::command_error(not_found ? shell::file_not_found_text("Load aborted - ", "Load aborted - File not found.")
                                 : "Load aborted - No file specified.");
  failed();
  return false;
}

void discard_keys() {
  while (shell::key_pressed()) shell::read_key();
}

// A key typed while the image goes out ends the command.
bool aborted_by_key() {
  if (!shell::key_pressed()) return false;
  shell::read_key();
  fail_with(error_aborted);
  return true;
}

void start_message(uint32_t& start) {
  start = shell::read_us_clock32();
  shell::status_write(image_state().load_verify_mode ? "Verifying ... " : "Loading ... ");
}

// The closing lines of a run that did not fail.
void finish(uint32_t start, const std::string& name) {
  auto& s = image_state();
  if (s.load_failed) {
    if (s.write_failed)
      shell::command_error(" Target memory refused the block at address " + shell::hex_long_2(s.failed_address) + ".");
    return;
  }
  // Flash keeps what it held under plain writes: name where, rather than report an image loaded.
  if (!s.load_verify_mode && !s.untaken.empty()) {
    shell::status_end_line();
    report_untaken_ranges(": use FLOAD to program flash.");
    s.load_failed = true;
    return;
  }
  const double seconds = shell::elapsed_ms(start, shell::read_us_clock32()) / 1000.0;
  if (s.load_verify_mode) {
    shell::status_writeln(" verified.");
    shell::status_writeln("Verify time was " + shell::real_to_str(seconds, 4, 2) + "s.");
  } else {
    shell::status_writeln(" loaded.");
    shell::status_writeln("Load time was " + shell::real_to_str(seconds, 4, 2) + "s.");
    image_load_state.last_loaded_file = name;
  }
}

// A read error or a file that ends before its size is an error naming the file: what reached the
// target stays there, but the run is never reported as loaded or verified.
void send_binary(std::ifstream& f, uint32_t base, uint64_t size, const std::string& name) {
  auto& s = image_state();
  s.image_address = base;
  std::vector<char> chunk(binary_chunk);
  uint64_t total = 0;
  while (!s.load_failed) {
    errno = 0;
    f.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const int error = errno;
    const size_t got = static_cast<size_t>(f.gcount());
    total += got;
    add_image_bytes(reinterpret_cast<const uint8_t*>(chunk.data()), got);
    if (f.bad() || (got < binary_chunk && total < size)) {
      flush_image_block();
      if (s.load_failed) return;
      shell::status_end_line();
      const std::string why = !f.bad()  ? "the file ended after " + std::to_string(total) + " of " +
                                             std::to_string(size) + " bytes"
                              : error ? std::strerror(error)
                                      : "read error";
      shell::status_writeln_and_stderr("Read error in " + name + ": " + why);
      shell::command_failed("Read error in " + name + ": " + why);
      return failed();
    }
    if (aborted_by_key()) return;
    if (got < binary_chunk) break;
  }
  flush_image_block();
}

void say_read_error(const std::string& name, const std::string& why) {
  shell::status_end_line();
  shell::status_writeln_and_stderr("Read error in " + name + ": " + why);
  shell::command_failed("Read error in " + name + ": " + why);
  failed();
}

// The lines of an S19 file, read as a stream, into the block engine; false when the command ended early.
bool send_s19_lines(LineStream& lines, const std::string& name) {
  auto& s = image_state();
  std::string_view line;
  thread_local SRecordLine record;
  bool any = false;
  while (lines.next(line)) {
    const uint64_t line_number = lines.line_number();
    line = trim_srecord_indent(line);
    if (line.size() >= 4 && srecord_address_bytes(line) != 0) {
      any = true;
      // A corrupt line must not reach the target, in either mode; nor one longer than a record can be.
      const SRecordStatus status =
          lines.cut() ? SRecordStatus::bad_count : parse_srecord_line(line, record, srecord_checksum::refuse);
      if (status != SRecordStatus::ok) {
        if (!s.load_verify_mode) flush_image_block();
        // The numbered error says only that it failed: first why, as LOAD says it.
        shell::status_end_line();
        shell::command_error(srecord_fault_text(status) + " (line " + std::to_string(line_number) + ")");
        fail_with(error_hex);
        return false;
      }
      s.image_address = record.address;
      add_image_bytes(record.data.data(), record.length);
      if (s.load_failed) return false;
    }
    if (aborted_by_key()) return false;
  }
  if (lines.error()) {
    // What reached the target stays there, but a file that stopped reading was not loaded or verified.
    if (!s.load_verify_mode) flush_image_block();
    say_read_error(name, std::strerror(lines.error()));
    return false;
  }
  flush_image_block();
  // A file without a single S-record is not an image: nothing was loaded or compared.
  if (!any && !s.load_failed) {
    fail_with(error_hex);
    return false;
  }
  return true;
}

// An ELF file goes in as its loadable segments hold it, each at its load address.
void send_elf_segments(const std::vector<uint8_t>& bytes) {
  auto& s = image_state();
  const auto segments = read_elf_segments(bytes);
  if (!segments) return fail_with(error_hex);
  for (const elf_segment_bytes& seg : *segments) {
    s.image_address = seg.address;
    for (size_t at = 0; at < seg.bytes.size() && !s.load_failed; at += binary_chunk) {
      add_image_bytes(seg.bytes.data() + at, std::min(binary_chunk, seg.bytes.size() - at));
      if (aborted_by_key()) return;
    }
    flush_image_block();
    if (s.load_failed) return;
  }
}

bool find_s19_file(const shell::command_line& line, std::string& name) {
  if (image_load_state.ask_load_file_name) {
    name = line.word(2);
    return ask_file_name(name, "Specify S19 File to Load", "Motorola S19 Object (*.s19) | *.s19");
  }
  name = image_load_state.load_file_argument;
  if (shell::find_file(name)) return true;
  name = shell::force_extension(image_load_state.load_file_argument, "S19");
  if (shell::find_file(name)) return true;
  const std::string there = shell::not_a_file_at(image_load_state.load_file_argument);
  shell::command_error(there.empty() ? "Load aborted - File not found." : "Load aborted - " + there + ", not a file.");
  failed();
  return false;
}

}  // namespace

void load_binary_image(const shell::command_line& line, const std::function<void()>& on_file_chosen) {
  std::string name = line.word(2);
  if (!ask_file_name(name, "Specify Binary File to Load", "Intel BIN Object (*.bin) | *.bin")) return;
  if (on_file_chosen) on_file_chosen();
  begin_image_load(image_state().load_verify_mode);
  image_state().check_writes = !image_state().load_verify_mode;
  const shell::param_number start_address = line.number(3);
  if (!start_address.ok) return fail_with(error_start_address);
  const uint32_t base = start_address.value;
  uint32_t start;
  start_message(start);
  std::ifstream f(name, std::ios::binary | std::ios::ate);
  if (!f) {
    shell::command_error(" Unable to open file: " + name);
    return failed();
  }
  // An image that would run past the top of the address space is refused before anything is written.
  const uint64_t size = static_cast<uint64_t>(f.tellg());
  if (uint64_t{base} + size > 0x100000000ull) return fail_with(error_start_address);
  f.seekg(0);
  discard_keys();
  send_binary(f, base, size, name);
  finish(start, name);
}

void load_s19_image(const shell::command_line& line, const std::function<void()>& on_file_chosen) {
  ppc::use_memory_map();
  std::string name;
  if (find_s19_file(line, name)) {
    if (on_file_chosen) on_file_chosen();
    image_load_state.ask_load_file_name = false;
    begin_image_load(image_state().load_verify_mode);
    image_state().check_writes = !image_state().load_verify_mode;
    uint32_t start;
    start_message(start);
    std::vector<uint8_t> bytes;
    std::string why;
    // S-records are read as a stream; only an ELF file is read (as far as its headers name) whole.
    LineStream lines;
    if (!lines.open(name)) {
      say_read_error(name, std::strerror(lines.error()));
    } else if (lines.starts_with(std::string_view(elf_magic, sizeof elf_magic))) {
      lines.close();
      if (!read_object_file_bytes(name, bytes, &why)) {
        say_read_error(name, why);
      } else {
        discard_keys();
        send_elf_segments(bytes);
        if (!image_state().load_failed || image_state().write_failed) finish(start, name);
      }
    } else {
      discard_keys();
      if (send_s19_lines(lines, name))
        finish(start, name);
      else if (image_state().write_failed)
        finish(start, name);
    }
  }
  // The refusal of unmapped accesses that the TLB read switched on ends with the command.
  ppc::stop_refusing_unmapped();
}

namespace {

void run_binary(const shell::command_line& line, bool verify, const std::function<void()>& on_file_chosen = {}) {
  image_state().load_verify_mode = verify;
  load_binary_image(line, on_file_chosen);
}

void run_s19(const shell::command_line& line, bool verify, const std::function<void()>& on_file_chosen = {}) {
  image_state().load_verify_mode = verify;
  load_s19_image(line, on_file_chosen);
}

// The file named on the command line, unless it is missing or a pattern: then the loader asks.
void file_from_line(const shell::command_line& line) {
  const std::string& name = line.word(2);
  if (line.count() > 1 && name.find('*') == std::string::npos) {
    image_load_state.ask_load_file_name = false;
    image_load_state.load_file_argument = name;
  }
}

// The MAP step of LOADALL and LOADV: MAP files are read by the load of debug information only.
void load_map_file(const std::string& name) {
  shell::status_writeln(shell::file_exists(name) ? "Loadmap is not active in this version."
                                                 : "Map file does not exist.");
}

}  // namespace

// A raw image carries no debug information: the source map goes back to MAP mode.
static void forget_source_map() {
  debuginfo::clear_source_map_for_load();
  debuginfo::set_map_mode(0);
}

// The map is forgotten only once a file was chosen: a cancelled or missing file changes nothing.
void load_bin_command(const shell::command_line& line) { run_binary(line, false, forget_source_map); }

void loadv_bin_command(const shell::command_line& line) {
  run_binary(line, false);
  if (!image_state().load_failed) run_binary(line, true);
}

void verify_command(const shell::command_line& line) {
  image_load_state.ask_load_file_name = true;
  file_from_line(line);
  run_s19(line, true);
}

void loadall_command(const shell::command_line& line) {
  image_load_state.ask_load_file_name = true;
  image_load_state.load_file_argument.clear();
  file_from_line(line);
  run_s19(line, false, forget_source_map);
  if (!image_state().load_failed) load_map_file(shell::force_extension(image_load_state.last_loaded_file, "map"));
  image_load_state.ask_load_file_name = true;
}

void loadv_command(const shell::command_line& line) {
  image_load_state.ask_load_file_name = true;
  file_from_line(line);
  run_s19(line, false);
  if (!image_state().load_failed) {
    image_load_state.ask_load_file_name = false;
    image_load_state.load_file_argument = image_load_state.last_loaded_file;
    run_s19(line, true);
    if (!image_state().load_failed) load_map_file(shell::force_extension(image_load_state.last_loaded_file, "map"));
  }
  image_load_state.ask_load_file_name = true;
}

}  // namespace zdb::readers
