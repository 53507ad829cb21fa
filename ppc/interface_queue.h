#pragma once
// One queue of JTAG frames for every target operation, executed by one flush through the open link,
// then walked to take OnCE status words and access results out of the captured words.
#include <array>
#include <cstdint>

#include "links/frame_transport.h"

namespace zdb::ppc {

using links::interface_queue_entry;

constexpr int queue_capacity = 10000;
constexpr int walk_all = 10001;
constexpr int walk_none = -1;

// Status walk tags.
enum : uint16_t {
  tag_once_status = 0x0001,
  tag_values_6 = 0x0002,
  tag_values_4 = 0x0004,
  tag_values_2 = 0x0008,
  tag_value_32 = 0x0010,
  tag_value_16 = 0x0020,
  tag_check_debug = 0x0040,
  tag_check_debug_loud = 0x0080,
  tag_rwcs_done = 0x0100,
  tag_rwcs_idle = 0x0200,
  tag_force_error = 0x0400,
};

struct interface_queue_state {
  std::array<interface_queue_entry, queue_capacity> entries{};
  int queue_count = 0;
  int flushed_count = 0;
  int walked_index = -1;
  uint32_t walk_values[7] = {}; // the walk's access values 1..6; callers take them from its result
  uint16_t once_status = 0;
  bool access_error = false;
  uint8_t link_error_bits = 0;
  // An entry was lost to overflow: the pending frame sequence is incomplete and must not run.
  bool poisoned = false;
  // The last flush was refused, or the link failed under it; every walk of it reports the failure.
  bool refused_flush = false;
  // Entries below this index have been shifted already (a flush's tail queues behind them).
  int shifted_below = 0;
  uint64_t frames_sent = 0; // every frame any flush has executed (for measurements)
  uint64_t flushes = 0;     // every flush that executed frames (for measurements)
  uint64_t failed_instructions = 0;  // debug-mode instructions whose status check failed, ever
};

// The target context's queue (target_context.cpp; private to ppc/).
interface_queue_state& iq();

int queue_interface_op(uint16_t tms, uint16_t data, uint8_t bit_count, uint16_t tag);
int queue_interface_write(uint16_t tms, uint16_t data, uint8_t bit_count, uint16_t tag);
void queue_and_flush_write(uint16_t tms, uint16_t data, uint8_t bit_count);

// What a flush or a status walk hands back: the access values as the walk left them and the
// access_error flag (set by failed checks until a caller clears it).
struct queue_result {
  bool error = false;
  std::array<uint32_t, 7> values{}; // 1..6 used
  uint32_t value(int k = 1) const { return values[size_t(k)]; }
};

queue_result flush_interface_queue(int check_upto);
queue_result check_once_status(int upto);
bool queue_nearly_full();
void flush_if_nearly_full();

}  // namespace zdb::ppc
