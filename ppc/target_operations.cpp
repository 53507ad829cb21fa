/*
 * Wraps target accesses as self-contained operations and reads the TLB1 map into address ranges.
 * run_operation saves the shared interface queue's access_error flag, clears it, runs the
 * accesses, takes the new verdict and puts the enclosing flag back, so each read or write helper
 * here reports only its own failure. read_tlb_entries packs the saving of MAS0..3, a tlbre per
 * entry and the restoring of MAS0..3 into as few queue flushes as the queue allows. read_tlb_map
 * then turns the valid entries into ranges in memory_state and turns on the Nexus memory path. A
 * queued read gives a slot, and its value is only known after a flush, through check_once_status.
 */
#include "ppc/target_operations.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/read_cache.h"
#include "ppc/target_memory.h"

namespace zdb::ppc {

namespace {
// Queue slots of one entry's MAS1..3 reads, resolved once the chunk holding them has been flushed.
struct tlb_entry_slots {
  uint32_t entry;
  int mas1, mas2, mas3;
};

// Reads TLB1 entry e into MAS1..3 and queues their reads (MAS0 is read too, as the map always has).
tlb_entry_slots queue_tlb_entry_read(core_context_record& c, uint32_t e) {
  // MAS0 picks TLB1 and puts the entry number from bit 16 up, so tlbre loads that entry into
  // MAS1..3.
  queue_spr_write(c, spr_mas0, mas0_tlb1 | e << 16);
  core_access(insn_tlbre, 0, 0, false, core_is_vle_only(c), 0);
  const int mas1 = queue_spr_read(c, spr_mas1);
  queue_spr_read(c, spr_mas0);
  const int mas2 = queue_spr_read(c, spr_mas2);
  return {e, mas1, mas2, queue_spr_read(c, spr_mas3)};
}

// Example: a valid MAS1 with tsize 3 takes sizes[3] = 0x10000, so MAS2 0x40001234 gives the range
// 0x40000000..0x4000FFFF, and its physical base is MAS3 with the low 12 bits cleared.
void add_mapped_range(uint32_t entry, uint32_t mas1, uint32_t mas2, uint32_t mas3) {
  static constexpr uint32_t sizes[10] = {0,        0x1000,   0x4000,    0x10000,   0x40000,
                                         0x100000, 0x400000, 0x1000000, 0x4000000, 0x10000000};
  auto& m = memory_state();
  if (!(mas1 & mas1_valid)) return;
  const uint32_t tsize = (mas1 >> 8) & 0xF;
  // A size this MMU cannot have must not be taken as the whole address space.
  if (tsize < 1 || tsize > 9 || m.range_count >= max_mapped_ranges) return;
  // The count is raised before indexing, so ranges are stored from index 1 up to range_count.
  auto& r = m.ranges[++m.range_count];
  r.start = mas2 & 0xFFFFF000;
  r.end = r.start + sizes[tsize] - 1;
  r.physical = mas3 & 0xFFFFF000;
  r.entry = uint16_t(entry);
}
}  // namespace

tlb_read_result read_tlb_entries() {
  tlb_read_result r;
  auto& m = memory_state();
  // On a single-core device this stays the current core and no core switch happens.
  core_id previous_core = target().target_core;
  // Core 1 holds the MMU: core 2 of the dual-core device has none of its own.
  if (is_dual_core()) {
    previous_core = select_target_core(core_id::core1);
    r.mmucsr0 = read_spr(current_context(), spr_mmucsr0);
  }
  auto& c = current_context();
  // As few exchanges as the queue holds: MAS0..3 saved, every entry read, then MAS0..3 put back.
  int mas_at[4];
  // These reads are queued ahead of the first chunk, so the first flush resolves them.
  for (uint32_t k = 0; k < 4; ++k) mas_at[k] = queue_spr_read(c, spr_mas0 + k);
  uint32_t mas[4] = {};
  uint32_t e = 0;
  do {
    std::vector<tlb_entry_slots> chunk;
    // A chunk stops when the queue is nearly full; the next pass goes on from the same e. The
    // do-while runs at least once, so entry 0 is always read.
    for (; e <= m.tlb_last_entry && !queue_nearly_full(); ++e) chunk.push_back(queue_tlb_entry_read(c, e));
    const bool failed = flush_interface_queue(walk_none).error;
    r.failed = r.failed || failed;
    if (mas_at[0] >= 0)
      for (uint32_t k = 0; k < 4; ++k) mas[k] = check_once_status(std::exchange(mas_at[k], -1)).value();
    for (const auto& s : chunk)
      r.entries.push_back({s.entry, check_once_status(s.mas1).value(), check_once_status(s.mas2).value(),
                           check_once_status(s.mas3).value()});
  } while (e <= m.tlb_last_entry);
  iq().access_error = false;  // the walk's verdict is that of putting MAS back
  for (uint32_t k = 0; k < 4; ++k) queue_spr_write(c, spr_mas0 + k, mas[k]);
  // A failure in the restoring flush or in any chunk marks the whole walk failed.
  r.failed = flush_interface_queue(walk_all).error || r.failed;
  if (is_dual_core()) select_target_core(previous_core);
  return r;
}

void read_tlb_map() {
  auto& m = memory_state();
  // Old ranges are dropped first, so entries no longer valid do not stay in the map.
  clear_tlb_map();
  m.tlb_map_in_use = true;
  const tlb_read_result r = read_tlb_entries();
  // Only the dual-core device sets map validity, from MMUCSR0; elsewhere it keeps what
  // clear_tlb_map left.
  if (is_dual_core()) m.tlb_map_valid = !(r.mmucsr0 & mmucsr0_map_invalid);
  for (const auto& e : r.entries) add_mapped_range(e.entry, e.mas1, e.mas2, e.mas3);
  m.nexus_memory_enabled = true;
}

// The enclosing operation's verdict is put back afterwards: this one reports through its result.
bool run_operation(const std::function<void()>& accesses) {
  auto& q = iq();
  // The caller's flag is kept aside so a failure inside this operation neither shows up nor clears
  // an earlier one.
  const bool enclosing = q.access_error;
  q.access_error = false;
  accesses();
  const bool failed = q.access_error;
  q.access_error = enclosing;
  return !failed;
}

access_result read_memory(uint32_t address, int size) {
  access_result r;
  r.ok = run_operation([&] {
    if (size == 1) {
      const uint16_t b = read_target_byte(address);
      // The byte read comes back wider than a byte; any value above 0xFF is taken as a failed
      // read.
      if (b > 0xFF) iq().access_error = true;
      r.value = b & 0xFF;
    } else {
      r.value = size == 2 ? read_target_word(address) : read_target_long(address);
    }
  });
  // A failed read reports value 0, not whatever partial value was read.
  if (!r.ok) r.value = 0;
  return r;
}

bool write_memory(uint32_t address, int size, uint32_t value) {
  return run_operation([&] {
    if (size == 1) write_target_byte(address, uint8_t(value));
    else if (size == 2) (void)write_target_word(address, uint16_t(value));
    else (void)write_target_long(address, value);
  });
}

access_result read_core_memory(uint32_t address, int size) {
  access_result r;
  r.ok = run_operation([&] {
    r.value = size == 1 ? core_read_byte(address) & 0xFF
              : size == 2 ? core_read_word(address) & 0xFFFF
                          : core_read_long(address);
  });
  if (!r.ok) r.value = 0;
  return r;
}

bool write_core_memory(uint32_t address, int size, uint32_t value) {
  return run_operation([&] {
    if (size == 1) core_write_byte(address, value & 0xFF);
    else if (size == 2) core_write_word(address, value & 0xFFFF);
    else core_write_long(address, value);
  });
}

access_result read_current_spr(uint32_t n) {
  access_result r;
  r.ok = run_operation([&] { r.value = read_spr(current_context(), n); });
  return r;
}

bool write_tlb_entry(const uint32_t (&mas)[4]) {
  constexpr uint32_t insn_tlbwe = 0x7C0007A4;  // the same word in the VLE encoding
  return run_operation([&] {
    auto& c = current_context();
    for (uint32_t k = 0; k < 4; ++k) write_spr(c, spr_mas0 + k, mas[k]);
    core_access_now(insn_tlbwe, 0, 0, false, core_is_vle_only(c), 0);
    note_code_may_have_changed();  // other memory may now stand at a core's PC
  });
}

access_result read_pc_fifo_entry() {
  constexpr uint16_t once_reg_pc_fifo = 0x2D;
  access_result r;
  r.ok = run_operation([&] { r.value = once_read_register(once_reg_pc_fifo, 32); });
  return r;
}

// The PC comes from the saved context with no target access, so ok is always true.
access_result read_current_pc() { return {read_pc(current_context()), true}; }
access_result read_current_msr() {
  access_result r;
  r.ok = run_operation([&] { r.value = read_msr(current_context()); });
  return r;
}

access_result read_current_gpr(uint32_t n) {
  access_result r;
  r.ok = run_operation([&] { r.value = read_gpr(current_context(), n); });
  return r;
}

access_result read_current_cr() {
  access_result r;
  r.ok = run_operation([&] { r.value = read_cr(current_context()); });
  return r;
}

bool read_current_gprs(uint32_t (&values)[32]) {
  return run_operation([&] { read_all_gprs(current_context(), values); });
}

register_block_result read_current_register_block(bool with_gprs) {
  register_block_result r;
  auto& q = iq();
  const bool enclosing = q.access_error;
  auto& c = current_context();
  uint32_t sprs[3] = {};
  bool ok[3] = {};
  uint32_t cr = 0;
  // The results come from the per-register flags filled in by read_register_block, not from the
  // queue's error flag.
  r.cr.ok = read_register_block(c, cr, sprs, ok, with_gprs ? r.gprs : nullptr, r.gprs_ok);
  r.cr.value = r.cr.ok ? cr : 0;
  access_result* each[3] = {&r.xer, &r.lr, &r.ctr};
  for (size_t k = 0; k < 3; ++k) *each[k] = {ok[k] ? sprs[k] : 0, ok[k]};
  // Puts the enclosing verdict back so this block's failures are not left for later operations.
  q.access_error = enclosing;
  return r;
}

wide_access_result read_current_gpr64(uint32_t n) {
  wide_access_result r;
  r.ok = run_operation([&] { r.value = read_gpr64(current_context(), n); });
  return r;
}

void use_memory_map() { read_tlb_map(); }
void stop_using_memory_map() { memory_state().tlb_map_in_use = false; }
void forget_memory_map() {
  memory_state().tlb_map_in_use = false;
  memory_state().range_count = 0;
}
void stop_refusing_unmapped() { memory_state().tlb_map_valid = false; }

bool write_memory_block(uint32_t address, const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  // The block writers take an int32_t count, so larger counts are refused rather than truncated.
  if (count > 0x7FFFFFFF) return false;
  bool written = false;
  return run_operation([&] { written = write_target_block(address, int32_t(count), bytes); }) && written;
}

bool read_memory_block(uint32_t address, uint8_t* data, bool* failed, size_t count) {
  if (count > 0x7FFFFFFF) return false;
  // Example: address 0x1001 and count 10 give head 3 (bytes 0x1001..0x1003), body 4 (a word at
  // 0x1004) and tail 3 (bytes 0x1008..0x100A). An aligned address gives head 0.
  const size_t head = std::min<size_t>((4 - (address & 3)) & 3, count);
  const size_t body = (count - head) & ~size_t{3};
  const size_t tail = count - head - body;
  const auto at = [&](size_t k) { return uint32_t(address + k); };
  std::fill(failed, failed + count, true);  // a byte no read reached is not known
  (void)run_operation([&] {
    if (head) core_read_block(address, int32_t(head), 1, data, failed);
    if (body) core_read_block(at(head), int32_t(body), 4, data + head, failed + head);
    if (tail) core_read_block(at(head + body), int32_t(tail), 1, data + head + body, failed + head + body);
  });
  // The result comes from the per-byte flags, so the operation's own verdict is ignored.
  return std::none_of(failed, failed + count, [](bool f) { return f; });
}

// Counts kept by the interface queue, cumulative and never reset here.
wire_traffic_record wire_traffic() { return {iq().frames_sent, iq().flushes}; }

}  // namespace zdb::ppc
