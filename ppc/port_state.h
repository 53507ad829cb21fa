#pragma once
// The records of the debug port beside the target context's (target_context.cpp holds them, with one
// reset): the queue of JTAG frames and the TAP chain. Private to ppc/.
#include <array>
#include <cstdint>

#include "links/frame_transport.h"

namespace zdb::ppc {

constexpr int queue_capacity = 10000;

struct interface_queue_state {
  std::array<links::interface_queue_entry, queue_capacity> entries{};
  int queue_count = 0;
  int flushed_count = 0;
  int walked_index = -1;
  uint32_t walk_values[7] = {};  // the walk's access values 1..6; callers take them from its result
  uint16_t once_status = 0;
  bool access_error = false;
  uint8_t link_error_bits = 0;
  // An entry was lost to overflow: the pending frame sequence is incomplete and must not run.
  bool poisoned = false;
  // The last flush was refused, or the link failed under it; every walk of it reports the failure.
  bool refused_flush = false;
  // Entries below this index have been shifted already (a flush's tail queues behind them).
  int shifted_below = 0;
  uint64_t frames_sent = 0;          // every frame any flush has executed (for measurements)
  uint64_t flushes = 0;              // every flush that executed frames (for measurements)
  uint64_t failed_instructions = 0;  // debug-mode instructions whose status check failed, ever
};

// The frame queue.
interface_queue_state& iq();

struct once_state {
  uint32_t selected_tap = 1;
  bool chip_owns_port = false;
  uint32_t msr_exec = 0x02003000;
  uint32_t pc_exec = 0;
};

// The TAP the port has selected and the instruction-execution frame.
once_state& once();

}  // namespace zdb::ppc
