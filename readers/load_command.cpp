#include "readers/load_command.h"

#include <array>
#include <cstdio>
#include <string>

#include "debuginfo/source_map.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "ppc/breakpoints.h"
#include "ppc/read_cache.h"
#include "ppc/run_commands.h"
#include "ppc/target_operations.h"
#include "readers/image_block.h"
#include "readers/image_load.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace zdb::readers {
namespace {
struct load_command_state {
  bool ram_load_ok = false;
};
load_command_state g_load;

const std::string nine_backspaces(9, '\b');

// Everything after the command word: file names may hold blanks.
std::string file_from_line(const shell::command_line& line) {
  if (line.count() <= 1) return {};
  const std::string raw = shell::trim_blanks(line.raw());
  const size_t blank = raw.find(' ');
  return blank == std::string::npos ? std::string() : shell::trim_blanks(raw.substr(blank + 1));
}

std::string seconds_text(uint64_t us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4.2f", double(us) / 1e6);
  return buf;
}

}  // namespace

void load_command(const shell::command_line& line) {
  g_load.ram_load_ok = true;
  // A cancelled or missing file leaves the loaded information, the windows and the target as they were.
  std::string name = file_from_line(line);
  if (!debuginfo::choose_load_file(name)) {
    g_load.ram_load_ok = false;
    return;
  }
  debuginfo::clear_source_map_for_load();
  debuginfo::set_map_mode(1);  // source lines and names from the debug information
  ppc::use_memory_map();
  if (!debuginfo::load_chosen_file(name, debuginfo::load_object_and_debug).loaded) {
    g_load.ram_load_ok = false;
  } else {
    image_load_state.last_loaded_file = name;
    const uint64_t start = shell::read_us_clock();
    // A download that did not finish leaves no RAM image to rely on.
    if (!download_object_code()) g_load.ram_load_ok = false;
    shell::status_writeln("Download time was " + seconds_text(shell::read_us_clock() - start) + "s");
  }
  shell::window_refresh().set_window_redraw();
  ppc::invalidate_read_cache();
  shell::refresh_all_windows();
  if (ppc::breakpoints_defined()) shell::show_message(42);
  shell::refresh_code_memory_variables();
  ppc::stop_using_memory_map();
}

bool& ram_load_result() { return g_load.ram_load_ok; }

bool download_object_code() {
  begin_image_load(false);
  image_state().check_writes = true;
  debuginfo::rewind_object_list();
  shell::status_write("Downloading object data ...          ");
  uint32_t address = 0;
  uint16_t length = 0;
  std::array<uint8_t, 256> data{};
  bool key = false;
  for (uint32_t n = 1; !key && !image_state().load_failed && debuginfo::next_object_record(address, length, data.data());
       ++n) {
    image_state().image_address = address;
    if (n % 10 == 0) shell::status_write(nine_backspaces + "$" + shell::hex_long(address));
    add_image_bytes(data.data(), length);
    key = shell::key_pressed();
  }
  flush_image_block();
  shell::status_write(nine_backspaces);
  const auto& s = image_state();
  if (s.write_failed) {
    shell::status_writeln("Failed.");
    shell::command_error("Error - target write failed at $" + shell::hex_long(s.failed_address) + ".");
    return false;
  }
  shell::status_writeln(key ? "Aborted." : "Done.");
  // Flash keeps what it held under plain writes: say where, rather than leave an image that is not there.
  if (!report_untaken_ranges(": use FLOAD to program flash.")) return false;
  return !key && !s.load_failed;
}

// HLOADMAP, LOADMAP: debug information only; the target memory is left as it is.
void load_map_command(const shell::command_line& line) {
  std::string name = file_from_line(line);
  if (!debuginfo::choose_load_file(name)) return;  // nothing chosen: nothing cleared
  debuginfo::clear_source_map_for_load();
  debuginfo::set_map_mode(1);
  if (debuginfo::load_chosen_file(name, debuginfo::load_debug_only).loaded) image_load_state.last_loaded_file = name;
  shell::window_refresh().set_window_redraw();
  shell::refresh_all_windows();
  if (ppc::breakpoints_defined()) shell::show_message(42);
}

}  // namespace zdb::readers
