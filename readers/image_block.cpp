#include "readers/image_block.h"

#include "ppc/target_operations.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::readers {
namespace {
image_block_state g_image;

// Exactly the block's bytes; verify_failed marks those that could not be read.
void read_back(image_block_state& s) {
  (void)ppc::read_memory_block(s.image_block_start, s.verify_buffer.data(), s.verify_failed.data(),
                               s.image_block_count);
}

bool read_as_written(const image_block_state& s, uint16_t k) {
  return !s.verify_failed[k] && s.verify_buffer[k] == s.image_block[k];
}

void verify_block(image_block_state& s) {
  const uint16_t n = s.image_block_count;
  read_back(s);
  for (uint16_t k = 0; k < n; ++k) {
    if (read_as_written(s, k)) continue;
    // A byte that could not be read shows X's, as the windows show theirs.
    const std::string read = s.verify_failed[k] ? "XX" : shell::hex_byte(s.verify_buffer[k]);
    shell::status_writeln(" Verify error at address " + shell::hex_long_2(s.image_block_start + k) + ".");
    shell::status_writeln(" Data was read as " + read + " and should be " + shell::hex_byte(s.image_block[k]) + ".");
    shell::command_failed("Verify error at address " + shell::hex_long_2(s.image_block_start + k) + ": read as " +
                          read + ", should be " + shell::hex_byte(s.image_block[k]) + ".");
    s.load_failed = true;
    return;
  }
}

void note_untaken(image_block_state& s) {
  read_back(s);
  // A byte that cannot be read back is not known to have taken the data.
  bool taken = true;
  for (uint16_t k = 0; k < s.image_block_count && taken; ++k) taken = read_as_written(s, k);
  if (taken) return;
  const uint32_t first = s.image_block_start, last = first + (s.image_block_count - 1u);
  if (!s.untaken.empty() && s.untaken.back().second + 1u == first)
    s.untaken.back().second = last;
  else
    s.untaken.emplace_back(first, last);
}

void write_block(image_block_state& s) {
  if (ppc::write_memory_block(s.image_block_start, s.image_block.data(), s.image_block_count)) {
    if (s.check_writes) note_untaken(s);
    return;
  }
  // A refused write must not look like a finished load.
  s.load_failed = true;
  s.write_failed = true;
  s.failed_address = s.image_block_start;
}
}  // namespace

image_block_state& image_state() { return g_image; }
void read_back_image_writes() { g_image.check_writes = true; }
void set_image_address(uint32_t address) { g_image.image_address = address; }
void reset_image_block_state() { g_image = image_block_state{}; }

void begin_image_load(bool verify) {
  g_image.load_verify_mode = verify;
  g_image.load_failed = false;
  g_image.write_failed = false;
  g_image.check_writes = false;
  g_image.untaken.clear();
  g_image.image_block_count = 0;
  g_image.image_next_address = no_image_block;
}

void flush_image_block() {
  auto& s = g_image;
  if (s.image_block_count > 0) {
    if (s.load_verify_mode)
      verify_block(s);
    else
      write_block(s);
  }
  s.image_block_count = 0;
  s.image_next_address = no_image_block;
}

void add_image_byte(uint8_t byte) {
  auto& s = g_image;
  if (s.load_failed) return;
  if (s.image_address != s.image_next_address || s.image_block_count == 0) {
    flush_image_block();
    if (s.load_failed) return;
    s.image_block_start = s.image_address;
  }
  s.image_block[s.image_block_count++] = byte;
  ++s.image_address;
  s.image_next_address = s.image_address;
  // A full block goes out at once; so does one that reached the top of the address space, so
  // that no block wraps to address 0.
  if (s.image_block_count == image_block_size || s.image_address == 0) flush_image_block();
}

bool report_untaken_ranges(const std::string& advice) {
  for (const auto& [first, last] : g_image.untaken)
    shell::status_writeln("Warning - target memory $" + shell::hex_long(first) + "-$" + shell::hex_long(last) +
                          " did not take the data" + advice);
  return g_image.untaken.empty();
}

void add_image_bytes(const uint8_t* bytes, size_t count) {
  for (size_t k = 0; k < count && !g_image.load_failed; ++k) add_image_byte(bytes[k]);
}

}  // namespace zdb::readers
