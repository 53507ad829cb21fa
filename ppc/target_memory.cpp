#include "ppc/target_memory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "links/frame_transport.h"
#include "links/io_delay.h"
#include "ppc/core_context.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {
// Accesses per flush: 512 words take 2 KB (two slots of the flash programmer's read cache) in one flush,
// whose 1,550 frames a programmer link over UDP or the serial line carries in one exchange.
constexpr int block_batch = 512;
constexpr uint32_t burst_max_words = 0x3FFF; // the RWCS count field holds 14 bits

bool vle() { return core_is_vle_only(current_context()); }
uint32_t mem_insn(uint32_t booke, uint32_t vle_form) { return (vle() ? vle_form : booke) | rd_field(31) | ra_field(30); }
uint32_t bswap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }
uint32_t swap16(uint32_t v) { return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8); }
uint32_t be_word(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
bool core2_current() { return is_dual_core() && target().target_core == core_id::core2; }

// Resolves an address for the Nexus path; false when a valid map refuses it.
bool nexus_address(uint32_t address, uint32_t& physical) {
  auto& m = memory_state();
  const int range = find_mapped_range(address);
  // Without a map in use nothing is refused (the part-number read at connect comes before any map).
  if (range == 0 && m.tlb_map_valid && m.tlb_map_in_use) return false;
  physical = translate_in_range(address, range);
  return true;
}

int queue_nexus_read_sized(uint32_t address, uint32_t command, bool* refused = nullptr) {
  uint32_t physical = 0;
  if (!nexus_address(address, physical)) {
    if (refused) *refused = true;
    return queue_rwcs_check(true, true);
  }
  if (refused) *refused = false;
  queue_nexus_write(nexus_rwa, physical, true);
  queue_nexus_write(nexus_rwcs, command, false);
  queue_rwcs_check(true, false);
  return queue_nexus_read(nexus_rwd, false);
}

uint32_t nexus_value(uint32_t raw, int width) {
  if (width == 4) return bswap32(raw);
  if (width == 2) return swap16(raw);
  return raw & 0xFF;
}

uint32_t nexus_read_sized(uint32_t address, uint32_t command, int width) {
  auto& q = iq();
  q.access_error = false;
  memory_core_select();
  bool refused = false;
  const int index = queue_nexus_read_sized(address, command, &refused);
  const uint32_t raw = flush_interface_queue(index).value();
  const uint32_t result = refused ? 0 : nexus_value(raw, width);
  memory_core_restore();
  links::wait_microseconds(10);
  return result;
}

void queue_nexus_write_physical(uint32_t physical, uint32_t command, uint32_t data) {
  queue_nexus_write(nexus_rwa, physical, true);
  queue_nexus_write(nexus_rwcs, command, false);
  queue_nexus_write(nexus_rwd, data, false);
  queue_rwcs_check(false, false);
}

// Queues a checked single write; false when the address is refused (the refusal is already flushed).
bool queue_nexus_write_sized(uint32_t address, uint32_t command, uint32_t data) {
  uint32_t physical = 0;
  if (!nexus_address(address, physical)) {
    rwcs_check_now(true, true);
    return false;
  }
  queue_nexus_write_physical(physical, command, data);
  return true;
}

// A block is translated once, range by range: its head and tail bytes are already physical and
// must not go through the map a second time.
void nexus_write_small_physical(uint32_t physical, const uint8_t* p, int n) {
  memory_core_select();
  if (n == 1) queue_nexus_write_physical(physical, rwcs_write_8, p[0]);
  else queue_nexus_write_physical(physical, rwcs_write_16, swap16(uint32_t(p[0]) << 8 | p[1]));
  if (n == 3) queue_nexus_write_physical(physical + 2, rwcs_write_8, p[2]);
  flush_interface_queue(walk_all);
  memory_core_restore();
}

uint32_t core_read(uint32_t booke, uint32_t vle_form, uint32_t address) {
  iq().access_error = false;
  return core_access_now(mem_insn(booke, vle_form), address, 0, true, vle(), 32).value();
}

void queue_core_store(uint32_t booke, uint32_t vle_form, uint32_t address, uint32_t value) {
  queue_gpr_write(current_context(), 31, value);
  core_access(mem_insn(booke, vle_form), address, 0, true, vle(), 0);
}

void core_store_now(uint32_t booke, uint32_t vle_form, uint32_t address, uint32_t value) {
  iq().access_error = false;
  queue_core_store(booke, vle_form, address, value);
  flush_interface_queue(walk_all);
}

int queue_block_read(uint32_t address, int width, bool nexus, bool& refused) {
  refused = false;
  if (nexus) {
    const uint32_t command = width == 4 ? rwcs_read_32 : width == 2 ? rwcs_read_16 : rwcs_read_8;
    return queue_nexus_read_sized(address, command, &refused);
  }
  return width == 4 ? queue_core_read_long(address) : width == 2 ? queue_core_read_word(address)
                                                                 : queue_core_read_byte(address);
}

struct read_slot {
  int index;
  bool refused;
};

// Consecutive units of one mapped range as one Nexus burst: RWA and RWCS (with the unit count) once,
// then one RWD read per unit, each starting the next access, and one check at the end that the transfer
// finished without an error (RWCS idle: a failed access sets ERR and ends it). A quarter of the scans of
// single reads. Returns the units queued, with the index of the end check in `check`; 0 when a burst
// does not apply (a refused or lone unit), which the single access then handles.
int queue_burst_read(uint32_t address, int width, int most, read_slot* slots, int& check) {
  auto& m = memory_state();
  const int range = find_mapped_range(address);
  if (range == 0 && m.tlb_map_valid && m.tlb_map_in_use) return 0;
  constexpr int entries_per_unit = 4;  // more than the three an RWD read takes
  most = std::min(most, (queue_capacity * 4 / 5 - iq().queue_count) / entries_per_unit - 4);
  int n = 1;
  while (n < most && uint64_t(address) + uint64_t(n + 1) * uint64_t(width) - 1 <= 0xFFFFFFFFu &&
         find_mapped_range(address + uint32_t(n * width)) == range &&
         find_mapped_range(address + uint32_t((n + 1) * width) - 1) == range)
    ++n;
  if (n < 2) return 0;
  const uint32_t read = width == 4 ? rwcs_read_32 : width == 2 ? rwcs_read_16 : rwcs_read_8;
  queue_nexus_write(nexus_rwa, translate_in_range(address, range), true);
  queue_nexus_write(nexus_rwcs, (read & ~uint32_t(0xFFFC)) | uint32_t(n) << 2, false);
  int last_frames[block_batch];
  queue_nexus_reads_chained(nexus_rwd, n, last_frames);
  for (int k = 0; k < n; ++k) slots[k] = {last_frames[k], false};
  check = queue_rwcs_check(false, false);
  return n;
}

// Up to 32 doublewords from `first`: R30 takes `first` once, each 64-bit load reaches its doubleword by
// its displacement (so that only the base goes in by feed-forward), and each load's result comes out of
// the scan that starts the next one. `take` (k, index) receives the index to walk for doubleword k.
constexpr int doublewords_per_base = 32;

template <typename F>
int queue_doubleword_reads(uint32_t first, int count, F take) {
  core_access_chain chain(false);
  chain.add_fed(insn_ori | rd_field(30) | ra_field(30), first, 0);  // the base, as the chain's first link
  for (int k = 0; k < count; ++k) {
    const int previous = chain.add(insn_evldd | rd_field(31) | ra_field(30) | rb_field(uint32_t(k)));
    if (k > 0) take(k - 1, previous);
  }
  take(count - 1, chain.finish());
  return count;
}

// The same for words, on cores without 64-bit loads: each lwz (e_lwz on a VLE core) reaches its word by
// its displacement from R30, and each result comes out of the scan that starts the next load.
template <typename F>
int queue_word_reads(uint32_t first, int count, F take) {
  core_access_chain chain(vle());
  chain.add_fed((vle() ? insn_e_ori : insn_ori) | rd_field(30) | ra_field(30), first, 0);
  for (int k = 0; k < count; ++k) {
    const int previous = chain.add(mem_insn(insn_lwz, insn_e_lwz) | (uint32_t(k * 4) & 0xFFFF));
    if (k > 0) take(k - 1, previous);
  }
  take(count - 1, chain.finish());
  return count;
}

// The 1 to 3 bytes that follow the whole words of a block on the core path.
void write_small(uint32_t address, const uint8_t* p, int n) {
  auto& q = iq();
  if (n == 1) core_write_byte(address, p[0]);
  else if (n >= 2) core_write_word(address, uint32_t(p[0]) << 8 | p[1]);
  if (n == 3) {
    const bool failed = q.access_error;
    core_write_byte(address + 2, p[2]);
    q.access_error = q.access_error || failed;
  }
}

bool write_block_core(uint32_t address, int32_t count, const uint8_t* bytes) {
  auto& q = iq();
  const uint8_t saved_bits = q.link_error_bits;
  q.link_error_bits = 0;
  const int32_t words = count / 4;
  int32_t i = 0;
  while (i < words && q.link_error_bits == 0) {
    const uint32_t a = address + uint32_t(i) * 4;
    const uint8_t* p = bytes + size_t(i) * 4;
    if (memory_state().use_64bit_SPE_writes_during_blocking && (a & 7) == 0 && i + 1 < words) {
      write_long_pair(a, be_word(p), be_word(p + 4));
      i += 2;
    } else {
      queue_core_write_long(a, be_word(p));
      i += 1;
    }
    flush_if_nearly_full();
  }
  // The tail of the queue belongs to this block: its verdict is part of the result.
  flush_interface_queue(walk_all);
  bool failed = q.access_error || q.link_error_bits != 0 || i < words;
  if (!failed && (count & 3)) {
    write_small(address + uint32_t(words) * 4, bytes + size_t(words) * 4, count & 3);
    failed = q.access_error;
  }
  q.access_error = failed;
  q.link_error_bits = uint8_t((failed ? 2 : q.link_error_bits) | saved_bits);
  return !failed;
}

}  // namespace


bool nexus_path_active() { return memory_state().nexus_memory_enabled && memory_state().tlb_map_in_use; }

namespace {
bool single_access_nexus() { return nexus_path_active() && !target().programmer_variant; }
}  // namespace

uint32_t core_read_long(uint32_t address) {
  return single_access_nexus() ? nexus_read_long(address) : core_read(insn_lwz, insn_e_lwz, address);
}
uint32_t core_read_word(uint32_t address) {
  return single_access_nexus() ? nexus_read_word(address) : core_read(insn_lhz, insn_e_lhz, address);
}
uint32_t core_read_byte(uint32_t address) {
  return single_access_nexus() ? nexus_read_byte(address) : core_read(insn_lbz, insn_e_lbz, address);
}
uint32_t read_long_raw(uint32_t address) { return core_read_long(address); }

void core_write_byte(uint32_t address, uint32_t value) {
  note_code_written(address, 1);
  if (single_access_nexus()) {
    iq().access_error = false;
    nexus_write_byte(address, value);
  } else {
    core_store_now(insn_stb, insn_e_stb, address, value & 0xFF);
  }
}

void core_write_word(uint32_t address, uint32_t value) {
  note_code_written(address, 2);
  if (single_access_nexus()) {
    iq().access_error = false;
    nexus_write_word(address, value);
  } else {
    core_store_now(insn_sth, insn_e_sth, address, value & 0xFFFF);
  }
}

void core_write_long(uint32_t address, uint32_t value) {
  iq().access_error = false;
  note_code_written(address, 4);
  if (single_access_nexus()) {
    memory_core_select();
    queue_nexus_write_long(address, value);
    flush_interface_queue(walk_all);
    memory_core_restore();
    return;
  }
  queue_core_write_long(address, value);
  flush_interface_queue(walk_all);
}

void write_word_raw(uint32_t address, uint32_t value) { core_write_word(address, value); }

void queue_core_write_long(uint32_t address, uint32_t value) {
  note_code_written(address, 4);
  queue_core_store(insn_stw, insn_e_stw, address, value);
}

void write_long_pair(uint32_t address, uint32_t first, uint32_t second) {
  note_code_written(address, 8);
  if (target().has_64bit_gprs) {
    queue_gpr64_write(current_context(), 31, uint64_t(first) << 32 | second);
    core_access(insn_evstdd | rd_field(31) | ra_field(30), address, first, true, false, 0);
  } else {
    queue_core_write_long(address, first);
    queue_core_write_long(address + 4, second);
  }
}

int queue_core_read_long(uint32_t address) {
  return core_access(mem_insn(insn_lwz, insn_e_lwz), address, 0, true, vle(), 32);
}
int queue_core_read_word(uint32_t address) {
  return core_access(mem_insn(insn_lhz, insn_e_lhz), address, 0, true, vle(), 32);
}
int queue_core_read_byte(uint32_t address) {
  return core_access(mem_insn(insn_lbz, insn_e_lbz), address, 0, true, vle(), 32);
}

bool doubleword_reads() { return target().has_64bit_gprs && !vle() && !nexus_path_active(); }

bool core_read_block(uint32_t address, int32_t count, int width, uint8_t* data, bool* errors) {
  auto& q = iq();
  if ((width != 1 && width != 2 && width != 4 && width != 8) || !data) return false;
  if (count <= 0) return true;
  if (width == 8 && !doubleword_reads()) width = 4;
  // Core 2 of the dual-core device has no MMU (its addresses are physical): its blocks go by Nexus
  // bursts, a fraction of the scans of instructions run on the core.
  const bool nexus = nexus_path_active() || core2_current();
  if (nexus) memory_core_select();
  const uint32_t start = address & ~uint32_t(width - 1);
  const uint64_t span = uint64_t(address - start) + uint64_t(count);
  const uint64_t n = (span + uint64_t(width) - 1) / uint64_t(width);
  const uint64_t first = address, last = uint64_t(address) + uint64_t(count) - 1;
  bool any_error = false;
  read_slot slots[block_batch];
  uint64_t raws[block_batch];
  bool fails[block_batch];
  uint64_t singles_until = 0;  // a failed burst's units are read again one by one, each with its own check
  for (uint64_t done = 0; done < n;) {
    int check = -1;
    int queued = 0;
    if (width == 8)
      queued = queue_doubleword_reads(uint32_t(start + done * 8),
                                      int(std::min<uint64_t>(n - done, doublewords_per_base)),
                                      [&](int k, int index) { slots[k] = {index, false}; });
    else if (width == 4 && !nexus && n - done > 2)  // two loads alone cost less than a chain's set-up
      queued = queue_word_reads(uint32_t(start + done * 4), int(std::min<uint64_t>(n - done, doublewords_per_base)),
                                [&](int k, int index) { slots[k] = {index, false}; });
    else if (nexus && done >= singles_until)
      queued = queue_burst_read(uint32_t(start + done * uint64_t(width)), width,
                                int(std::min<uint64_t>(block_batch, n - done)), slots, check);
    const bool chained = width == 8 || (width == 4 && !nexus && queued > 0);
    const bool burst = check >= 0;
    // Outside a failed burst's units, a unit no burst could take goes alone, and the next may start one.
    const bool one_alone = nexus && done >= singles_until;
    while (!chained && !burst && queued < block_batch && done + uint64_t(queued) < n &&
           (queued == 0 || (!one_alone && !queue_nearly_full()))) {
      const uint32_t a = uint32_t(start + (done + uint64_t(queued)) * uint64_t(width));
      slots[queued].index = queue_block_read(a, width, nexus, slots[queued].refused);
      ++queued;
    }
    flush_interface_queue(walk_none);
    for (int k = 0; k < queued; ++k) {
      q.access_error = false;
      const auto r = check_once_status(slots[k].index);
      fails[k] = r.error;
      // A doubleword arrives as WBBR high (its first word) and WBBR low; a word as WBBR low.
      raws[k] = slots[k].refused ? 0 : width == 8 ? uint64_t(r.value(2)) << 32 | r.value(1) : r.value();
    }
    if (burst) {
      q.access_error = false;
      if (check_once_status(check).error) {
        singles_until = done + uint64_t(queued);
        continue;
      }
    }
    for (int k = 0; k < queued; ++k) {
      const bool failed = fails[k];
      any_error = any_error || failed;
      const uint64_t raw = raws[k];
      const uint64_t a = uint64_t(start) + (done + uint64_t(k)) * uint64_t(width);
      for (int j = 0; j < width; ++j) {
        const uint64_t at = a + uint64_t(j);
        if (at < first || at > last) continue;
        const int shift = nexus ? 8 * j : 8 * (width - 1 - j);
        data[at - first] = uint8_t(raw >> shift);
        if (errors) errors[at - first] = failed;
      }
    }
    done += uint64_t(queued);
  }
  q.access_error = any_error;
  if (nexus) memory_core_restore();
  return true;
}

bool block_reads_chain() { return !(nexus_path_active() || core2_current()); }

bool core_read_blocks(std::span<const block_read_request> blocks) {
  auto& q = iq();
  const int width = doubleword_reads() ? 8 : 4;
  uint64_t units = 0;
  for (const auto& b : blocks)
    units += (uint64_t(b.address & uint32_t(width - 1)) + uint64_t(b.count) + width - 1) / width;
  // A few hundred units keep the queue far from full.
  const bool chained = block_reads_chain() && units <= 256;
  if (!chained) {
    bool any_error = false;
    for (const auto& b : blocks) {
      core_read_block(b.address, b.count, 8, b.data, b.failed);
      any_error = any_error || q.access_error;
    }
    q.access_error = any_error;
    return true;
  }
  struct unit_slot {
    size_t block;
    uint64_t unit;
    int index;
  };
  std::vector<unit_slot> slots;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    if (b.count <= 0) continue;
    const uint32_t start = b.address & ~uint32_t(width - 1);
    const uint64_t n = (uint64_t(b.address - start) + uint64_t(b.count) + width - 1) / width;
    for (uint64_t done = 0; done < n;) {
      const int count = int(std::min<uint64_t>(n - done, doublewords_per_base));
      auto take = [&](int k, int index) { slots.push_back({i, done + uint64_t(k), index}); };
      if (width == 8)
        queue_doubleword_reads(uint32_t(start + done * 8), count, take);
      else
        queue_word_reads(uint32_t(start + done * 4), count, take);
      done += uint64_t(count);
    }
  }
  flush_interface_queue(walk_none);
  bool any_error = false;
  for (const auto& s : slots) {
    const auto& b = blocks[s.block];
    q.access_error = false;
    const auto r = check_once_status(s.index);
    any_error = any_error || r.error;
    const uint64_t raw = width == 8 ? uint64_t(r.value(2)) << 32 | r.value(1) : r.value();
    const uint64_t a = uint64_t(b.address & ~uint32_t(width - 1)) + s.unit * uint64_t(width);
    const uint64_t first = b.address, last = uint64_t(b.address) + uint64_t(b.count) - 1;
    for (int j = 0; j < width; ++j) {
      const uint64_t at = a + uint64_t(j);
      if (at < first || at > last) continue;
      b.data[at - first] = uint8_t(raw >> (8 * (width - 1 - j)));
      if (b.failed) b.failed[at - first] = r.error;
    }
  }
  q.access_error = any_error;
  return true;
}

bool write_target_block(uint32_t address, int32_t count, const uint8_t* bytes) {
  auto& m = memory_state();
  auto& q = iq();
  q.access_error = false;
  if (count <= 0 || !bytes) return false;
  note_code_written(address, uint64_t(count));
  if (!nexus_path_active()) return write_block_core(address, count, bytes);
  memory_core_select();
  // Each TLB range maps on its own, so a block that crosses ranges is written range by range.
  uint64_t pos = 0;
  while (pos < uint64_t(count) && !q.access_error) {
    const uint32_t a = uint32_t(uint64_t(address) + pos);
    const int range = find_mapped_range(a);
    uint64_t len = uint64_t(count) - pos;
    if (range == 0 && m.tlb_map_valid) {
      rwcs_check_now(true, true);
      break;
    }
    if (range > 0 && !core2_current()) len = std::min<uint64_t>(len, uint64_t(m.ranges[range].end) - a + 1);
    nexus_write_block(translate_in_range(a, range), int32_t(len), bytes + pos);
    pos += len;
  }
  memory_core_restore();
  if (q.access_error) q.link_error_bits |= 2;
  return !q.access_error;
}

void init_target_ram(uint32_t start, uint32_t end) {
  if (start < end) note_code_written(start, uint64_t(end) - start + 1);
  while (start < end) {
    queue_gpr_write(current_context(), 31, start);
    uint32_t first_reg = 0;
    if (end - start >= 128) {
      start += 128;
    } else {
      first_reg = 32 - (end - start + 3) / 4;
      start = end;
    }
    const uint32_t insn = (vle() ? insn_e_stmw : insn_stmw) | rd_field(first_reg) | ra_field(31);
    core_access(insn, 0, 0, false, vle(), 0);
    flush_if_nearly_full();
  }
  flush_interface_queue(walk_all);
}

void clear_tlb_map() {
  auto& m = memory_state();
  m.tlb_map_in_use = false;
  m.tlb_map_valid = true;
  m.range_count = 0;
}

int find_mapped_range(uint32_t address) {
  auto& m = memory_state();
  if (!m.tlb_map_in_use) return 0;
  if (core2_current()) return 1;
  for (int r = 1; r <= m.range_count; ++r)
    if (m.ranges[r].start <= address && address <= m.ranges[r].end) return r;
  return 0;
}

uint32_t translate_in_range(uint32_t address, int range) {
  auto& m = memory_state();
  if (range <= 0 || range > m.range_count || !m.tlb_map_valid || core2_current()) return address;
  const auto& r = m.ranges[range];
  return address - r.start + r.physical;
}

void memory_core_select() {
  auto& m = memory_state();
  if (!is_dual_core() || target().target_core != core_id::core1 || m.memory_core_redirected) return;
  m.memory_core_redirected = true;
  m.memory_saved_tap = 1;
  select_core_tap(2);
}

void memory_core_restore() {
  auto& m = memory_state();
  if (!m.memory_core_redirected) return;
  m.memory_core_redirected = false;
  select_core_tap(m.memory_saved_tap);
  // Back on the current core's own TAP, as a selection of that core leaves it.
  once().chip_owns_port = m.memory_saved_tap != core_number(target().target_core);
  flush_interface_queue(walk_none);
}

uint32_t read_long_with_ocr_bit(uint32_t address) {
  once_write_register(once_reg_ocr, 32, once_read_register(once_reg_ocr, 32) | ocr_dmdis);
  const uint32_t value = core_read_long(address);
  once_write_register(once_reg_ocr, 32, once_read_register(once_reg_ocr, 32) & ~ocr_dmdis);
  return value;
}

uint32_t nexus_read_long(uint32_t address) { return nexus_read_sized(address, rwcs_read_32, 4); }
uint32_t nexus_read_word(uint32_t address) { return nexus_read_sized(address, rwcs_read_16, 2); }
uint32_t nexus_read_byte(uint32_t address) { return nexus_read_sized(address, rwcs_read_8, 1); }

void queue_nexus_write_long(uint32_t address, uint32_t value) {
  note_code_written(address, 4);
  queue_nexus_write_sized(address, rwcs_write_32, bswap32(value));
}

// Byte and half-word writes walk their idle check too: a failed write must not read as success.
void nexus_write_byte(uint32_t address, uint32_t value) {
  note_code_written(address, 1);
  memory_core_select();
  if (queue_nexus_write_sized(address, rwcs_write_8, value & 0xFF)) flush_interface_queue(walk_all);
  memory_core_restore();
}

void nexus_write_word(uint32_t address, uint32_t value) {
  note_code_written(address, 2);
  memory_core_select();
  if (queue_nexus_write_sized(address, rwcs_write_16, swap16(value))) flush_interface_queue(walk_all);
  memory_core_restore();
}

void nexus_write_block(uint32_t address, int32_t count, const uint8_t* bytes) {
  if (count <= 0) return;
  auto& q = iq();
  q.access_error = false;
  if (auto& wire = links::frame_transport(); wire.has_block_write()) {
    flush_interface_queue(walk_all);
    if (!wire.write_block(address, bytes, uint32_t(count))) q.access_error = true;
    return;
  }
  uint32_t a = address;
  uint32_t remaining = uint32_t(count);
  const uint8_t* p = bytes;
  auto advance = [&](uint32_t n) { a += n, p += n, remaining -= n; };
  while (remaining > 0 && (a & 3) && !q.access_error) {
    const uint32_t n = ((a & 1) || remaining < 2) ? 1 : 2;
    nexus_write_small_physical(a, p, int(n));
    advance(n);
  }
  while (remaining >= 4 && !q.access_error) {
    const uint32_t words = std::min(remaining / 4, burst_max_words);
    queue_nexus_write(nexus_rwa, a, true);
    queue_nexus_write(nexus_rwcs, rwcs_burst_write | words << 2, false);
    for (uint32_t w = 0; w < words && !q.access_error; ++w) {
      const uint8_t* b = p + size_t(w) * 4;
      queue_nexus_write(nexus_rwd, uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24,
                        false);
      flush_if_nearly_full();
    }
    // The burst ends idle or with its error bit set; a bus error must not pass as written.
    queue_rwcs_check(false, false);
    flush_interface_queue(walk_all);
    advance(words * 4);
  }
  if (remaining > 0 && !q.access_error) nexus_write_small_physical(a, p, int(remaining));
}

namespace {
uint32_t rwcs_for(int width, bool write) {
  if (write) return width == 4 ? rwcs_write_32 : width == 2 ? rwcs_write_16 : rwcs_write_8;
  return width == 4 ? rwcs_read_32 : width == 2 ? rwcs_read_16 : rwcs_read_8;
}
}  // namespace

uint32_t nexus_read_physical(uint32_t address, int width) {
  iq().access_error = false;
  memory_core_select();
  queue_nexus_write(nexus_rwa, address, true);
  queue_nexus_write(nexus_rwcs, rwcs_for(width, false), false);
  queue_rwcs_check(true, false);
  const int index = queue_nexus_read(nexus_rwd, false);
  const uint32_t raw = flush_interface_queue(index).value();
  memory_core_restore();
  return iq().access_error ? 0 : nexus_value(raw, width);
}

void nexus_write_physical(uint32_t address, uint32_t value, int width) {
  note_code_written(address, uint64_t(width));
  iq().access_error = false;
  memory_core_select();
  const uint32_t data = width == 4 ? bswap32(value) : width == 2 ? swap16(value) : value & 0xFF;
  queue_nexus_write_physical(address, rwcs_for(width, true), data);
  flush_interface_queue(walk_all);
  memory_core_restore();
}

}  // namespace zdb::ppc
