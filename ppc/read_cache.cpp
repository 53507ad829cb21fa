#include "ppc/read_cache.h"

#include "ppc/target_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/run_state.h"
#include "ppc/target_memory.h"

namespace zdb::ppc {
namespace {
read_cache_state g_cache;
run_state_record g_run;

constexpr uint8_t core_mode_debug = 2;

bool byte_failed(const cache_line_record& l, uint32_t k) { return l.bus_error_bits[k / 16] & (0x8000u >> (k & 15)); }

// Reads the 64 bytes at width 4, then retries the failed bytes at width 2 and 1, so that memory that
// answers only to some access sizes is read completely.
void cache_fill_line(cache_line_record& l, uint32_t address) {
  for (auto& w : l.bus_error_bits) w = 0;
  bool failed[cache_line_bytes] = {};
  core_read_block(address, cache_line_bytes, 4, l.line_data.data(), failed);
  for (int width : {2, 1}) {
    bool any = false;
    for (bool f : failed) any = any || f;
    if (!any) break;
    uint8_t again[cache_line_bytes] = {};
    bool again_failed[cache_line_bytes] = {};
    core_read_block(address, cache_line_bytes, width, again, again_failed);
    for (uint32_t k = 0; k < cache_line_bytes; ++k)
      if (failed[k] && !again_failed[k]) {
        l.line_data[k] = again[k];
        failed[k] = false;
      }
  }
  for (uint32_t k = 0; k < cache_line_bytes; ++k)
    if (failed[k]) l.bus_error_bits[k / 16] |= uint16_t(0x8000u >> (k & 15));
}

uint16_t cached_byte(uint32_t address) {
  auto& c = g_cache;
  if (!c.read_cache_valid) {
    for (auto& l : c.lines) l.line_valid = false;
    c.last_filled_line = 15;
  } else {
    for (auto& l : c.lines) {
      if (!l.line_valid || l.line_core != c.memory_access_core) continue;
      if (address < l.line_address || uint64_t(address) > uint64_t(l.line_address) + cache_line_bytes - 1) continue;
      const uint32_t k = address - l.line_address;
      iq().access_error = byte_failed(l, k);
      return iq().access_error ? unreadable_byte : l.line_data[k];
    }
  }
  c.last_filled_line = (c.last_filled_line + 1) & 15;
  auto& l = c.lines[size_t(c.last_filled_line)];
  cache_fill_line(l, address & ~0xFu);
  l.line_core = c.memory_access_core;
  l.line_valid = true;
  l.line_address = address & ~0xFu;
  c.read_cache_valid = true;
  const uint32_t k = address & 0xF;
  iq().access_error = byte_failed(l, k);
  return iq().access_error ? unreadable_byte : l.line_data[k];
}
} // namespace

run_state_record& run_state() { return g_run; }
void reset_run_state() { g_run = run_state_record{}; }

read_cache_state& read_cache() { return g_cache; }
void reset_read_cache_state() { g_cache = read_cache_state{}; }
void invalidate_read_cache() { g_cache.read_cache_valid = false; }
void set_memory_access_core(uint8_t n) { g_cache.memory_access_core = n; }

bool memory_read_blocked() {
  if (g_run.target_running) return true;
  if (!is_dual_core()) return false;
  const uint8_t m = g_cache.memory_access_core;
  const core_id core = m == 2 ? core_id::core1 : m == 3 ? core_id::core2 : target().target_core;
  return core_mode_from_status(target().core(core).once_status) != core_mode_debug;
}

// A read or write refused because the core cannot do it (running, or not in debug mode) did not
// happen: it reports as failed, never as a zero.
uint16_t read_target_byte(uint32_t address) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return unreadable_byte;
  }
  if (g_cache.read_cache_enabled) return cached_byte(address);
  const uint32_t v = core_read_byte(address);
  return iq().access_error ? unreadable_byte : uint16_t(v & 0xFF);
}

uint16_t read_target_word(uint32_t address) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return 0;
  }
  if (!(address & 1) && !g_cache.read_cache_enabled) {
    const uint32_t v = core_read_word(address);
    return iq().access_error ? 0 : uint16_t(v);
  }
  // Composed of bytes: the result is unreadable when any of them was.
  const uint16_t hi = read_target_byte(address);
  const bool hi_failed = iq().access_error;
  const uint16_t lo = read_target_byte(address + 1);
  iq().access_error = iq().access_error || hi_failed;
  return uint16_t((hi << 8) + lo);
}

uint32_t read_target_long(uint32_t address) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return 0;
  }
  if (!g_cache.read_cache_enabled) {
    const uint32_t v = core_read_long(address);
    return iq().access_error ? 0 : v;
  }
  const uint32_t hi = read_target_word(address);
  const bool hi_failed = iq().access_error;
  const uint32_t lo = read_target_word(address + 2);
  iq().access_error = iq().access_error || hi_failed;
  return (hi << 16) + lo;
}

void write_target_byte(uint32_t address, uint8_t value) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return;
  }
  core_write_byte(address, value);
  g_cache.read_cache_valid = false;
}

// A running target takes no writes either: the store would go through a core that is not stopped.
bool write_target_word(uint32_t address, uint16_t value) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return false;
  }
  core_write_word(address, value);
  g_cache.read_cache_valid = false;
  return !iq().access_error;
}

bool write_target_long(uint32_t address, uint32_t value) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return false;
  }
  core_write_long(address, value);
  g_cache.read_cache_valid = false;
  return !iq().access_error;
}

} // namespace zdb::ppc
