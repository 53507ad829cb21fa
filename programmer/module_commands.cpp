/*
 * Checks, dumps, uploads and runs the algorithm file's own routines on the flash module that
 * module_state describes, and records the object file that SS selects. Range commands first go
 * through range_parameters, which checks both ends against the module base and the size in table
 * entry 4. Every failure goes through command_error, which ends the script with its code, so no
 * caller sees a return after an error. Target reads are bracketed by pre_read and post_read;
 * show_module calls pre_read again whenever the paging mask shows a new page.
 */
#include "programmer/module_commands.h"

#include <fstream>

#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/object_feed.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "shell/flash_saves.h"
#include "shell/messages.h"
#include "shell/srecord_writer.h"
#include "shell/strutil.h"

namespace zdb::programmer {

object_file_record object_file;

namespace {

[[noreturn]] void fail(int code, const std::string& text, bool beep = true) { command_error(code, text, beep); }

bool read_host(uint32_t address, uint8_t* data, size_t n) { return tgt().read_block(paged_address(address), data, n); }

// Blank check of routine-view address a, length n (user address for the texts).
void blank_check(uint64_t a, uint64_t n) {
  const auto& m = module_state;
  int entry = 0;
  // The word routine (entry 6) is used only when both the address and the length are even, for
  // example a=0x100 and n=0x40; an odd value falls back to the byte routine (entry 5).
  if (m.table[6] && a % 2 == 0 && n % 2 == 0) entry = 6;
  else if (m.table[5]) entry = 5;
  else fail(26, "Selected .QAL file does not implement byte checking.", false);
  const auto r0 = call_routine(page_in_routine(m.table[size_t(entry)], true), {{4, uint32_t(a)}, {5, uint32_t(n)}});
  if (r0 && *r0 == 0) {
    shell::status_writeln("");
    shell::status_writeln("Erased.");
    return;
  }
  uint32_t r4 = 0;
  tgt().read_gpr(4, r4);
  const uint32_t unit = entry == 6 ? 2 : 1;
  // R4 is taken to point one unit past the failing location, so the unit is subtracted to name the
  // failing byte or word.
  const uint32_t at = r4 - unit;
  // Converts the routine-view address back to a user address, e.g. at=0x20, table[3]=0 and
  // base=0x400000 give 0x400020.
  const uint32_t user = uint32_t(uint64_t(at) - m.table[3] + m.module_base_address);
  pre_read(at);
  uint8_t b[2] = {};
  // The read is tried only when the routine answered; a failed read prints X digits instead of a
  // value.
  const bool ok = r0.has_value() && read_host(user, b, unit);
  post_read();
  // This check comes after post_read, so the read bracket is always closed before the script ends.
  if (!r0) fail(25, "Blank check routine failed.");
  if (entry == 6) {
    const std::string v = ok ? shell::hex_word(uint16_t(b[0] << 8 | b[1])) : "XXXX";
    fail(25, "Module word not erased at address $" + shell::hex_long(user) + " word is $" + v + ".", false);
  }
  const std::string v = ok ? shell::hex_byte(b[0]) : "XX";
  fail(27, "Module byte not erased at address $" + shell::hex_long(user) + " byte is $" + v + ".", false);
}

}  // namespace

void command_error_here(int code, const std::string& text, bool beep) {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln(text);
  if (beep) shell::beep();
  end_script(code);
}

uint64_t module_end_address() {
  const auto& m = module_state;
  // A size of zero is treated as one byte, so the end address is then the base itself.
  return uint64_t(m.module_base_address) + (m.table[4] ? m.table[4] : 1) - 1;
}

bool in_preserve_range(uint32_t a) {
  const auto& m = module_state;
  if (a < m.module_base_address) return false;
  // The offset is taken in 64 bits from the base; preserve ranges include both of their ends.
  const uint64_t off = uint64_t(a) - m.module_base_address;
  for (const auto& r : m.preserve)
    if (off >= r.start && off <= r.end) return true;
  return false;
}

bool stop_key_hit() {
  const int key = read_stop_key();
  return key == stop_key_esc || key == stop_key_alt;
}

void command_error(int code, const std::string& text, bool beep) {
  twiddle_stop();
  shell::status_writeln("");
  shell::status_writeln(text);
  if (beep) shell::beep();
  end_script(code);
}

// Start and end of a range command, checked against the module (errors 6 and 7).
void range_parameters(const script_line& line, uint32_t& start, uint32_t& end) {
  const auto& m = module_state;
  const uint64_t size = m.table[4];
  start = line.hex(2);
  // The 64-bit subtraction keeps the comparison from wrapping: with base 0x1000 and size 0x800,
  // start 0x17FF is accepted and 0x1800 fails.
  if (start < m.module_base_address || uint64_t(start) - m.module_base_address >= size)
    fail(6, "Starting address is not in module.");
  end = line.hex(3);
  if (end < start || uint64_t(end) - m.module_base_address >= size)
    fail(7, "Ending address is not in module or is less than starting address.");
}

std::string rest_of_line(const script_line& line) {
  const std::string& l = line.text();
  // Text from column 4 onward; a line of three characters or fewer gives an empty name.
  std::string t = l.size() > 3 ? l.substr(3) : std::string();
  if (size_t semi = t.find(';'); semi != std::string::npos) t.resize(semi);
  return shell::trim_blanks(t);
}

object_load load_whole_save(const std::string& name) {
  std::string reason;
  if (!shell::flash_save_is_whole(name, reason)) {
    shell::status_end_line();
    shell::status_writeln("The save " + name + " is not whole (" + reason + "); nothing of it is used.");
    fail(2, "Error reading S record file.");
  }
  auto load = load_object_runs(name, true);
  if (!load.ok || load.bad_line) fail(2, "Error reading S record file.");
  return load;
}

void specify_object_file(const script_line& line) {
  const std::string name = rest_of_line(line);
  if (name.empty() || !shell::file_exists(name)) fail(16, "Object file " + name + " not found.");
  // A save that is not whole is refused before a put-back's erase can take anything.
  if (shell::is_flash_save(name)) load_whole_save(name);
  object_file = {name, true};
}

void blank_check_module() { blank_check(module_state.table[3], module_state.table[4]); }

void blank_check_range(const script_line& line) {
  uint32_t start = 0, end = 0;
  range_parameters(line, start, end);
  blank_check(routine_address(start), uint64_t(end) - start + 1);
}

void show_module(const script_line& line) {
  uint32_t start = 0, end = 0;
  range_parameters(line, start, end);
  const auto& m = module_state;
  shell::status_end_line();
  pre_read(uint32_t(routine_address(start)));
  std::string row;
  // The loop counter is 64-bit so that an end of 0xFFFFFFFF does not wrap and loop forever.
  for (uint64_t a = start; a <= end; ++a) {
    if ((a - start) % 16 == 0) {
      if (!row.empty()) shell::status_writeln(row);
      row = shell::hex_long(uint32_t(a)) + " ";
    }
    // The first address is skipped because its page was already mapped before the loop.
    if (m.paging_mask && ((uint32_t(a) & m.paging_mask) != (uint32_t(a - 1) & m.paging_mask)) && a != start)
      pre_read(uint32_t(routine_address(uint32_t(a))));
    uint8_t b = 0;
    row += read_host(uint32_t(a), &b, 1) ? shell::hex_byte(b) + " " : "XX ";
  }
  if (!row.empty()) shell::status_writeln(row);
  post_read();
}

void upload_module(const script_line& line, bool range) {
  const auto& m = module_state;
  uint32_t start = m.module_base_address;
  // The end is inclusive; a module size of zero makes the end equal to the base.
  uint32_t end = uint32_t(uint64_t(m.module_base_address) + (m.table[4] ? m.table[4] - 1 : 0));
  if (range) range_parameters(line, start, end);
  const std::string& name = line.word(range ? 4 : 2);
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  if (name.empty() || !f) fail(8, "Unable to open file " + name + " for uploading.", false);
  shell::status_writeln("");
  shell::status_write("Uploading to " + name + " . Address $        ");
  cache_enable_scope cache;
  std::vector<uint8_t> record;
  uint32_t record_start = start;
  uint32_t unreadable = 0, first_unreadable = 0;
  auto write_record = [&] {
    if (!record.empty()) f << shell::srecord_file_line(record_start, record);
    record.clear();
    if (!f) {
      shell::status_write(" - ");
      fail(9, " File write error during upload.");
    }
  };
  for (uint64_t a = start; a <= end; ++a) {
    // Progress is shown and the stop key is polled once every 256 addresses.
    if ((a & 0xFF) == 0) {
      shell::status_write(std::string(8, '\b') + shell::hex_long(uint32_t(a)));
      const int key = read_stop_key();
      if (key == stop_key_esc || key == stop_key_alt) {
        shell::status_write(" - ");
        fail(10, "Upload canceled by user.", false);
      }
    }
    const uint16_t v = read_module_byte(uint32_t(a));
    // Values above 255 mark a byte that is outside the allowed ranges or unreadable; the open
    // record is closed so the next record starts at its true address.
    if (v > 255) {
      // Outside the allowed ranges, or a byte that cannot be read: left out, never an invented value.
      if (v == byte_unreadable && !unreadable++) first_unreadable = uint32_t(a);
      write_record();
      continue;
    }
    // A new record takes its start from its first byte, which may follow a skipped gap.
    if (record.empty()) record_start = uint32_t(a);
    record.push_back(uint8_t(v));
    if (record.size() == 16) write_record();
  }
  write_record();
  f.close();
  // close flushes the stream, so a write error that only shows up at the end is still reported.
  if (!f) fail(9, " File write error during upload.");
  post_read();
  if (unreadable)
    shell::status_writeln(" WARNING - " + std::to_string(unreadable) + " bytes from $" + shell::hex_long(first_unreadable) +
                          " could not be read and are not in the file.");
  shell::status_writeln(" Uploaded.");
}

void user_command(const script_line& line, int n) {
  const auto& m = module_state;
  // User commands are numbered from 19; any n below 19 wraps to a huge index and is refused as
  // inactive.
  const size_t k = size_t(n - 19);
  if (k >= m.user_commands.size()) fail(33, "Command is inactive for this .QAL file", false);
  const auto& u = m.user_commands[k];
  const uint32_t p = u.digit ? line.hex(2) : 0;
  // A bound that is not set allows the full 32-bit range; a command without a digit parameter
  // passes 0.
  const uint32_t lo = u.first.value_or(0), hi = u.second.value_or(0xFFFFFFFF);
  if (p < lo || p > hi)
    fail(30, "User parameter is not in the range " + shell::hex_long(lo) + " to " + shell::hex_long(hi) + ".", false);
  shell::status_writeln("");
  shell::status_write("Started.");
  twiddle_start();
  const uint32_t entry = m.table[size_t(18 + k)];
  // The routine gets the parameter in R0, the routine-view start in R4, the module size in R5 and
  // the RAM buffer in R6. A table entry of zero gives no result, which is reported as error 31.
  const auto r0 = entry ? call_routine(page_in_routine(entry, true), {{0, p}, {4, m.table[3]}, {5, m.table[4]}, {6, m.table[1]}})
                        : std::nullopt;
  twiddle_stop();
  if (!r0 || *r0 != 0) fail(31, "Error reported from part.", false);
  shell::status_writeln("Done.");
}

}  // namespace zdb::programmer
