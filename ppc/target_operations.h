#pragma once
// Target access as the layers above see it: each operation returns its own result. The frame queue
// and its error flag stay inside ppc/; an operation starts with a clean verdict, so an earlier
// failure never fails it, and its failure is never left behind for the next one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "ppc/target_types.h"

namespace zdb::ppc {

struct access_result {
  uint32_t value = 0;
  bool ok = false;
};

// Runs the accesses as one operation: true when every one of them went through.
[[nodiscard]] bool run_operation(const std::function<void()>& accesses);

// Memory as the windows read it: through the read cache, refused while the target runs. Size 1, 2 or 4.
access_result read_memory(uint32_t address, int size);
[[nodiscard]] bool write_memory(uint32_t address, int size, uint32_t value);
// Memory through the current core's loads and stores, never cached (peripheral registers).
access_result read_core_memory(uint32_t address, int size);
[[nodiscard]] bool write_core_memory(uint32_t address, int size, uint32_t value);
access_result read_current_spr(uint32_t n);
// MAS0..MAS3, then tlbwe on the current core.
[[nodiscard]] bool write_tlb_entry(const uint32_t (&mas)[4]);
// The next entry of the current core's PC FIFO (each read moves the FIFO on).
access_result read_pc_fifo_entry();
// The current core's registers as the CPU window shows them (PC and MSR as the saved context holds them).
access_result read_current_pc();
access_result read_current_msr();
access_result read_current_cr();
// A 32-bit GPR of the current core.
access_result read_current_gpr(uint32_t n);
// GPRs 0..31 of the current core in one batch; false when it failed (then no value is to be trusted).
[[nodiscard]] bool read_current_gprs(uint32_t (&values)[32]);
// CR, XER, LR and CTR of the current core, and its GPRs 0..31 when asked, in one exchange.
struct register_block_result {
  access_result cr, xer, lr, ctr;
  bool gprs_ok = false;
  uint32_t gprs[32] = {};
};
register_block_result read_current_register_block(bool with_gprs);
struct wide_access_result {
  uint64_t value = 0;
  bool ok = false;
};
// A 64-bit GPR of the current core (high word above).
wide_access_result read_current_gpr64(uint32_t n);
// Every TLB1 entry in one batched walk on the core that has the MMU (core 1 of the dual-core device,
// selected and then restored); MAS0..3 are saved before and written back after.
tlb_read_result read_tlb_entries();

// The TLB map read (the ranges TLB1 maps, the Nexus path taken for memory).
void read_tlb_map();
// A download's memory path: the TLB map read, after which blocks go by Nexus through the map and a
// valid map refuses addresses outside it. A TLB that cannot be read fails the first block written.
void use_memory_map();
// The end of a LOAD: later accesses take the core path again.
void stop_using_memory_map();
// No map read yet: block reads and writes go access by access.
void forget_memory_map();
// The end of an S19 load or verify: the map no longer refuses unmapped addresses.
void stop_refusing_unmapped();
// One download block through the memory path: false when any part of it was refused.
[[nodiscard]] bool write_memory_block(uint32_t address, const uint8_t* bytes, size_t count);
// Exactly [address, address + count): words where whole, single bytes at unaligned ends, so no read
// reaches past the block. failed[k] marks a byte that could not be read; true when none failed.
[[nodiscard]] bool read_memory_block(uint32_t address, uint8_t* data, bool* failed, size_t count);

// Frames and flushes the wire has carried since the start (for measurements).
struct wire_traffic_record {
  uint64_t frames = 0;
  uint64_t flushes = 0;
};
wire_traffic_record wire_traffic();

}  // namespace zdb::ppc
