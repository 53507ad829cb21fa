#pragma once
// Target memory reads for windows, the disassembler and expressions: refused while the target runs,
// big-endian, and during a window refresh served from 16 lines of 64 bytes filled by block reads.
// Bytes no access size could read are remembered as unreadable.
#include <array>
#include <cstdint>
#include <vector>

#include "ppc/target_types.h"

namespace zdb::ppc {

constexpr int cache_line_count = 16;
constexpr uint32_t cache_line_bytes = 64;
constexpr uint16_t unreadable_byte = 0x100;

struct cache_line_record {
  std::array<uint8_t, cache_line_bytes> line_data{};
  uint16_t bus_error_bits[4] = {}; // bit 15 - (k & 15) of word k / 16: byte k failed
  bool line_valid = false;
  uint32_t line_address = 0; // a multiple of 16
  core_id line_core = core_id::core1;  // the core whose read filled it
  uint64_t held_bytes = ~0ull;  // bit k: byte k was read (a fill limited to what a window shows reads less)
  int ahead = -1;               // filled by a read ahead: its index in read_cache_state::ahead (-1: by a miss)
};

// A span of memory one refresh read through one core, [from, to).
struct read_span_record {
  uint64_t from = 0, to = 0;
  core_id core = core_id::core1;
  bool first_miss = false;  // the refresh's first miss
};

struct read_cache_state {
  // Through which core reads go: 2 core 1, 3 core 2, else the current core. The core switch sets
  // it to the core it selects; windows and commands set "the current core" before their reads.
  uint8_t memory_access_core = 1;
  std::array<cache_line_record, cache_line_count> lines{};
  bool read_cache_valid = false;
  bool read_cache_enabled = false;
  int last_filled_line = 15;
  // What the window being refreshed shows, [shown_from, shown_to): a fill for an address inside reads
  // no byte of its line outside it. Empty: whole lines.
  uint64_t shown_from = 0, shown_to = 0;
  // The refresh after a stop reads the windows' memory in one exchange where it can: its first miss also
  // reads what the last such refresh needed beyond it (each window's own read then finds it cached).
  bool read_ahead = false;
  std::vector<read_span_record> needed_before, needed_now, ahead;
  std::vector<bool> ahead_used;
};

read_cache_state& read_cache();
void reset_read_cache_state();
void invalidate_read_cache();
void set_memory_access_core(uint8_t n);
void set_read_cache_enabled(bool on);

// While it lives, reads are served from the cache (on) or go to the target (off); the cache is put back
// as it was on every way out. A cache switched on from off starts empty and is emptied again when it
// goes back off, so that nothing read inside is served to a read outside.
class read_cache_scope {
 public:
  explicit read_cache_scope(bool on);
  ~read_cache_scope();
  read_cache_scope(const read_cache_scope&) = delete;
  read_cache_scope& operator=(const read_cache_scope&) = delete;

 private:
  bool was_on_, on_;
};

// While it lives (the refresh after a stop), the first miss reads ahead what the last such refresh read
// beyond it, through the same core and in the same exchange; what this one needs is remembered after.
class read_ahead_scope {
 public:
  read_ahead_scope();
  ~read_ahead_scope();
  read_ahead_scope(const read_ahead_scope&) = delete;
  read_ahead_scope& operator=(const read_ahead_scope&) = delete;

 private:
  bool was_on_;
};

// While it lives, reads go to the memory of the core chosen (see read_cache_state::memory_access_core).
class memory_access_core_scope {
 public:
  explicit memory_access_core_scope(uint8_t n);
  ~memory_access_core_scope();
  memory_access_core_scope(const memory_access_core_scope&) = delete;
  memory_access_core_scope& operator=(const memory_access_core_scope&) = delete;

 private:
  uint8_t saved_;
};

// While it lives, fills for addresses inside [from, from + count) read only bytes inside it (rounded out
// to doublewords), so that a window's refresh reads what it shows and no more.
class shown_range_scope {
 public:
  shown_range_scope(uint32_t from, uint64_t count);
  ~shown_range_scope();
  shown_range_scope(const shown_range_scope&) = delete;
  shown_range_scope& operator=(const shown_range_scope&) = delete;

 private:
  uint64_t from_, to_;
};

// The core a read goes through now: the one memory_access_core names, else the current core.
core_id memory_access_core_id();
bool memory_read_blocked();
uint16_t read_target_byte(uint32_t address);
uint16_t read_target_word(uint32_t address);
uint32_t read_target_long(uint32_t address);
void write_target_byte(uint32_t address, uint8_t value);
bool write_target_word(uint32_t address, uint16_t value);
bool write_target_long(uint32_t address, uint32_t value);

} // namespace zdb::ppc
