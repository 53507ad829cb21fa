#pragma once
// The records of target access that the layers above read: a core's saved debug context, the memory
// path's state and a TLB read's result. The accesses themselves are private to ppc/; the layers above
// reach the target through ppc/target_operations.h.
#include <cstdint>
#include <vector>

#include "ppc/once_regs.h"

namespace zdb::ppc {

// The cores of the dual-core device (core 1 = Z1, core 2 = Z0); single-core devices have core 1.
enum class core_id : uint8_t { core1 = 1, core2 = 2 };
constexpr uint8_t core_number(core_id id) { return uint8_t(id); }

struct core_context_record {
  core_id id = core_id::core1;
  uint32_t wbbr_low = 0;
  uint32_t wbbr_high = 0;
  uint32_t msr = 0;
  uint32_t pc = 0;
  uint32_t ir = 0;
  uint32_t ctl = 0;
  uint32_t r30_high = 0;
  uint32_t r31_high = 0;
  uint32_t cr = 0;
  uint32_t r30_low = 0;
  uint32_t r31_low = 0;
  uint32_t csrr0 = 0;
  uint32_t csrr1 = 0;
  uint32_t mcsr = 0;
  uint32_t saved_pc = 0;         // the PC shown for this core while the other one is current
  bool context_saved = false;
  bool vle = false;
  uint32_t once_status = osr_ready;  // this core's OnCE status when last addressed (its core mode)
  uint32_t stop_status = 0;          // its OnCE status when the poll last found it stopped (ERR: the stepped
                                     // instruction raised an exception)
  bool checkstopped = false;         // the poll brought it into debug mode from checkstop
  uint32_t stop_dbsr = 0;            // the debug status the last context save read: 0 for a debug request
                                     // and for the breakpoint word, which set no DBSR bit
  uint64_t failures_at_save = 0;     // iq().failed_instructions when the context was saved
  bool code_rewritten = false;       // memory under `pc` was written since the save: `ir` is stale
  bool scratch_pending = false;      // saved without R30, R31, CR and the interrupt SPRs: nothing has run
                                     // on the core since, so it still holds them (take_scratch_registers)
  // The debugger ran instructions on the core since its CPU scan chain (and R30, R31) last held the
  // core's own state; the flush that ends the batch puts that state back (queue_core_state_restore).
  bool cpuscr_changed = false;
  bool scratch_changed = false;
  // Core 2 of the dual-core device, released by the debugger's own reset and neither started nor moved
  // since: the chip would still hold it in reset.
  bool released_by_debugger_reset = false;
  // The debugger's halt request stopped the core while it ran: the context saved since is where the
  // request found it, no stop of the core's own. Cleared when the core starts or is seen in reset.
  bool halted_by_debugger = false;
  // Put back into reset by the debugger (core 2): the reset DBSR reports at its next stop is that hold.
  bool held_by_debugger = false;
};

struct mapped_range {
  uint32_t start = 0;
  uint32_t end = 0; // inclusive
  uint32_t physical = 0;
  uint16_t entry = 0;
};

constexpr int max_mapped_ranges = 32;

struct target_memory_state {
  bool nexus_memory_enabled = false;
  bool tlb_map_in_use = false;
  bool tlb_map_valid = true;
  mapped_range ranges[max_mapped_ranges + 1]; // 1..range_count
  int range_count = 0;
  uint32_t tlb_last_entry = 31;
  bool use_64bit_SPE_writes_during_blocking = true;
  bool memory_core_redirected = false;
  uint32_t memory_saved_tap = 1;
};

struct tlb_entry_values {
  uint32_t entry = 0, mas1 = 0, mas2 = 0, mas3 = 0;
};
struct tlb_read_result {
  std::vector<tlb_entry_values> entries;  // 0..tlb_last_entry
  uint32_t mmucsr0 = 0;                   // read on the dual-core device only
  bool failed = false;
};
}  // namespace zdb::ppc
