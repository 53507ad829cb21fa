#include "ppc/read_cache.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

constexpr uint32_t lines_per_fill = 8;  // a fill takes at most half of the lines
constexpr uint32_t fill_bytes = lines_per_fill * cache_line_bytes;

// Reads count bytes from first as one block: by doublewords where the core has 64-bit registers, else
// by words, then the failed bytes again at width 2 and 1, so that memory that answers only to some
// access sizes is read completely.
void read_again_narrower(uint32_t first, uint32_t count, uint8_t* data, bool* failed) {
  for (int width : {4, 2, 1}) {
    if (width == 4 && !doubleword_reads()) continue;  // the first pass read words already
    bool any = false;
    for (uint32_t k = 0; k < count; ++k) any = any || failed[k];
    if (!any) return;
    uint8_t again[fill_bytes] = {};
    bool again_failed[fill_bytes] = {};
    core_read_block(first, int32_t(count), width, again, again_failed);
    for (uint32_t k = 0; k < count; ++k)
      if (failed[k] && !again_failed[k]) {
        data[k] = again[k];
        failed[k] = false;
      }
  }
}

void read_span(uint32_t first, uint32_t count, uint8_t* data, bool* failed) {
  core_read_block(first, int32_t(count), 8, data, failed);
  read_again_narrower(first, count, data, failed);
}

// What a fill for `address` in the line at `line` reads, [from, to): the line's 64 bytes; or, when
// the address is inside what the window being refreshed shows, what it shows from the line on (up to
// eight lines, rounded out to doublewords), so that a window costs one block read.
// A span that runs past 0xFFFFFFFF goes on at 0: an address there counts as above the top, so that
// one fill reads both ends of what the window shows.
constexpr uint64_t address_space = uint64_t(1) << 32;

void fill_span(uint64_t line, uint64_t address, uint64_t& from, uint64_t& to) {
  from = line;
  to = line + cache_line_bytes;
  const auto& c = g_cache;
  if (c.shown_to <= c.shown_from || address < c.shown_from || address >= c.shown_to) return;
  from = std::max<uint64_t>(line, c.shown_from & ~uint64_t(7));
  to = std::min<uint64_t>(line + fill_bytes, (c.shown_to + 7) & ~uint64_t(7));
}

// Where the line that starts at `at` ends: 64 bytes on, or at the top of the address space.
uint64_t line_end(uint64_t at) {
  const uint64_t end = at + cache_line_bytes;
  return at < address_space && end > address_space ? address_space : end;
}

cache_line_record& next_line() {
  auto& c = g_cache;
  c.last_filled_line = (c.last_filled_line + 1) & 15;
  return c.lines[size_t(c.last_filled_line)];
}

// Takes the bytes [from, to) of the line at `at` out of a block read that starts at `first`.
void put_line(cache_line_record& l, uint32_t at, uint64_t from, uint64_t to, uint64_t first, const uint8_t* data,
              const bool* failed, int ahead) {
  for (auto& w : l.bus_error_bits) w = 0;
  l.held_bytes = 0;
  for (uint64_t a = from; a < to; ++a) {
    const uint32_t k = uint32_t(a - at);
    l.line_data[k] = data[a - first];
    l.held_bytes |= 1ull << k;
    if (failed[a - first]) l.bus_error_bits[k / 16] |= uint16_t(0x8000u >> (k & 15));
  }
  l.line_core = memory_access_core_id();
  l.line_valid = true;
  l.line_address = at;
  l.ahead = ahead;
}

// Puts the bytes [from, to) of a block read into lines; returns the first.
cache_line_record& put_lines(uint64_t line, uint64_t from, uint64_t to, const uint8_t* data, const bool* failed,
                             int ahead = -1) {
  cache_line_record& first = next_line();
  put_line(first, uint32_t(line), from, std::min<uint64_t>(to, line_end(line)), from, data, failed, ahead);
  for (uint64_t at = line_end(line); at < to; at = line_end(at))
    put_line(next_line(), uint32_t(at), at, std::min<uint64_t>(to, line_end(at)), from, data, failed, ahead);
  return first;
}

uint64_t lines_of(uint64_t from, uint64_t to) {
  const uint64_t line = from & ~uint64_t(0xF);
  return (to - line + cache_line_bytes - 1) / cache_line_bytes;
}

// What the last refresh after a stop read beyond [from, to) through this core and is not read yet,
// within the lines the cache has besides this fill's; each is taken once a refresh.
std::vector<read_span_record> spans_to_read_ahead(uint64_t from, uint64_t to) {
  auto& c = g_cache;
  std::vector<read_span_record> r;
  if (!c.read_ahead || !block_reads_chain()) return r;
  const core_id core = memory_access_core_id();
  uint64_t lines = lines_of(from, to);
  // The refresh's first miss is the window that missed first last time too (the code window, whose
  // span follows the PC): its old span is not read again.
  if (c.needed_now.empty() && !c.needed_before.empty() && c.needed_before.front().first_miss)
    c.needed_before.erase(c.needed_before.begin());
  std::vector<read_span_record> rest;
  for (const auto& s : c.needed_before) {
    bool overlaps = s.from < to && from < s.to;
    for (const auto& o : r) overlaps = overlaps || (s.from < o.to && o.from < s.to);
    if (s.core != core || s.to > address_space || (!overlaps && lines + lines_of(s.from, s.to) > cache_line_count)) {
      rest.push_back(s);
      continue;
    }
    if (overlaps) continue;
    lines += lines_of(s.from, s.to);
    r.push_back(s);
  }
  c.needed_before = std::move(rest);
  return r;
}

// One access goes through the core memory_access_core names, and the core addressed before is
// addressed again after it (its verdict kept). After a core switch the two agree and nothing moves;
// they part only where the addressed core was changed without the switch.
class access_core_addressing {
 public:
  access_core_addressing() {
    const core_id core = memory_access_core_id();
    moved_ = core != target().target_core;
    if (moved_) keep_ = select_target_core(core);
  }
  ~access_core_addressing() {
    if (!moved_) return;
    const bool failed = iq().access_error;
    select_target_core(keep_);
    iq().access_error = failed;
  }
  access_core_addressing(const access_core_addressing&) = delete;
  access_core_addressing& operator=(const access_core_addressing&) = delete;

 private:
  bool moved_ = false;
  core_id keep_ = core_id::core1;
};

// A miss: one block read fills the address's line and, for a window, the lines after it it shows.
cache_line_record& fill_lines(uint32_t address) {
  auto& c = g_cache;
  uint64_t at_address = address;
  if (c.shown_to > address_space && at_address < c.shown_from && at_address + address_space < c.shown_to)
    at_address += address_space;
  const uint64_t line = at_address & ~uint64_t(0xF);
  uint64_t from, to;
  fill_span(line, at_address, from, to);
  uint8_t data[fill_bytes] = {};
  bool failed[fill_bytes] = {};
  std::vector<read_span_record> extra;
  std::vector<std::vector<uint8_t>> extra_data;
  std::vector<std::unique_ptr<bool[]>> extra_failed;
  {
    const access_core_addressing through;
    extra = spans_to_read_ahead(from, to);
    extra_data.resize(extra.size());
    extra_failed.resize(extra.size());
    if (extra.empty()) {
      read_span(uint32_t(from), uint32_t(to - from), data, failed);
    } else {
      std::vector<block_read_request> blocks{{uint32_t(from), int32_t(to - from), data, failed}};
      for (size_t k = 0; k < extra.size(); ++k) {
        const uint64_t n = extra[k].to - extra[k].from;
        extra_data[k].assign(n, 0);
        extra_failed[k] = std::make_unique<bool[]>(n);
        blocks.push_back({uint32_t(extra[k].from), int32_t(n), extra_data[k].data(), extra_failed[k].get()});
      }
      core_read_blocks(blocks);
      for (const auto& b : blocks) read_again_narrower(b.address, uint32_t(b.count), b.data, b.failed);
    }
  }
  if (c.read_ahead) c.needed_now.push_back({from, to, memory_access_core_id(), c.needed_now.empty()});
  cache_line_record& first = put_lines(line, from, to, data, failed);
  for (size_t k = 0; k < extra.size(); ++k) {
    const int slot = int(c.ahead.size());
    c.ahead.push_back(extra[k]);
    c.ahead_used.push_back(false);
    put_lines(extra[k].from & ~uint64_t(0xF), extra[k].from, extra[k].to, extra_data[k].data(), extra_failed[k].get(),
              slot);
  }
  return first;
}

uint16_t cached_byte(uint32_t address) {
  auto& c = g_cache;
  if (!c.read_cache_valid) {
    for (auto& l : c.lines) l.line_valid = false;
    c.last_filled_line = 15;
  } else {
    // Whatever value chose the core ("the current one" or a named one), a line serves only reads
    // through the core that filled it: the cores of the dual-core device do not see the same memory.
    const core_id core = memory_access_core_id();
    for (auto& l : c.lines) {
      if (!l.line_valid || l.line_core != core) continue;
      if (address < l.line_address || uint64_t(address) > uint64_t(l.line_address) + cache_line_bytes - 1) continue;
      const uint32_t k = address - l.line_address;
      if (!(l.held_bytes >> k & 1)) continue;
      if (l.ahead >= 0 && size_t(l.ahead) < c.ahead_used.size()) c.ahead_used[size_t(l.ahead)] = true;
      iq().access_error = byte_failed(l, k);
      return iq().access_error ? unreadable_byte : l.line_data[k];
    }
  }
  const cache_line_record& l = fill_lines(address);
  c.read_cache_valid = true;
  const uint32_t k = address & 0xF;
  iq().access_error = byte_failed(l, k);
  return iq().access_error ? unreadable_byte : l.line_data[k];
}
} // namespace

run_state_record& run_state() { return g_run; }
void reset_run_state() { g_run = run_state_record{}; }
void set_target_running(bool running) { g_run.target_running = running; }
void set_serial_mode(bool on) { g_run.serial_mode = on; }

read_cache_state& read_cache() { return g_cache; }
void reset_read_cache_state() { g_cache = read_cache_state{}; }
void invalidate_read_cache() { g_cache.read_cache_valid = false; }
void set_memory_access_core(uint8_t n) { g_cache.memory_access_core = n; }
void set_read_cache_enabled(bool on) { g_cache.read_cache_enabled = on; }

read_cache_scope::read_cache_scope(bool on) : was_on_(g_cache.read_cache_enabled), on_(on) {
  if (on && !was_on_) invalidate_read_cache();
  g_cache.read_cache_enabled = on;
}

read_cache_scope::~read_cache_scope() {
  g_cache.read_cache_enabled = was_on_;
  if (on_ && !was_on_) invalidate_read_cache();
}

read_ahead_scope::read_ahead_scope() : was_on_(g_cache.read_ahead) {
  if (was_on_) return;
  auto& c = g_cache;
  c.read_ahead = true;
  c.needed_now.clear();
  c.ahead.clear();
  c.ahead_used.clear();
}

read_ahead_scope::~read_ahead_scope() {
  if (was_on_) return;
  auto& c = g_cache;
  c.read_ahead = false;
  // What this refresh read, and what it found read ahead: the next one reads ahead the same.
  c.needed_before = std::move(c.needed_now);
  for (size_t k = 0; k < c.ahead.size(); ++k)
    if (c.ahead_used[k]) c.needed_before.push_back({c.ahead[k].from, c.ahead[k].to, c.ahead[k].core, false});
  c.needed_now.clear();
  c.ahead.clear();
  c.ahead_used.clear();
  for (auto& l : c.lines) l.ahead = -1;
}

memory_access_core_scope::memory_access_core_scope(uint8_t n) : saved_(g_cache.memory_access_core) {
  g_cache.memory_access_core = n;
}

memory_access_core_scope::~memory_access_core_scope() { g_cache.memory_access_core = saved_; }

shown_range_scope::shown_range_scope(uint32_t from, uint64_t count) : from_(g_cache.shown_from), to_(g_cache.shown_to) {
  g_cache.shown_from = from;
  g_cache.shown_to = uint64_t(from) + count;
}

shown_range_scope::~shown_range_scope() {
  g_cache.shown_from = from_;
  g_cache.shown_to = to_;
}

core_id memory_access_core_id() {
  if (!is_dual_core()) return target().target_core;
  const uint8_t m = g_cache.memory_access_core;
  return m == 2 ? core_id::core1 : m == 3 ? core_id::core2 : target().target_core;
}

bool memory_read_blocked() {
  if (g_run.target_running) return true;
  if (!is_dual_core()) return false;
  return core_mode_from_status(target().core(memory_access_core_id()).once_status) != core_mode_debug;
}

// A read or write refused because the core cannot do it (running, or not in debug mode) did not
// happen: it reports as failed, never as a zero.
uint16_t read_target_byte(uint32_t address) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return unreadable_byte;
  }
  if (g_cache.read_cache_enabled) return cached_byte(address);
  const access_core_addressing through;
  const uint32_t v = core_read_byte(address);
  return iq().access_error ? unreadable_byte : uint16_t(v & 0xFF);
}

uint16_t read_target_word(uint32_t address) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return 0;
  }
  if (!(address & 1) && !g_cache.read_cache_enabled) {
    const access_core_addressing through;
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
    const access_core_addressing through;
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
  const access_core_addressing through;
  core_write_byte(address, value);
  g_cache.read_cache_valid = false;
}

// A running target takes no writes either: the store would go through a core that is not stopped.
bool write_target_word(uint32_t address, uint16_t value) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return false;
  }
  const access_core_addressing through;
  core_write_word(address, value);
  g_cache.read_cache_valid = false;
  return !iq().access_error;
}

bool write_target_long(uint32_t address, uint32_t value) {
  if (memory_read_blocked()) {
    iq().access_error = true;
    return false;
  }
  const access_core_addressing through;
  core_write_long(address, value);
  g_cache.read_cache_valid = false;
  return !iq().access_error;
}

} // namespace zdb::ppc
