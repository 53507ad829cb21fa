#include "ppc/interface_queue.h"

#include <algorithm>

#include "links/cable_link.h"
#include "links/jtag_frames.h"
#include "ppc/once_regs.h"
#include "ppc/target_output.h"

namespace zdb::ppc {
namespace {
core_state_hooks g_hooks;

bool take_state_read(bool carried) { return g_hooks.take_read_in_flight && g_hooks.take_read_in_flight(carried); }

int append(uint16_t tms, uint16_t data, uint8_t bit_count, uint16_t tag, uint8_t no_capture) {
  auto& q = iq();
  if (q.queue_count >= queue_capacity) {
    target_error_writeln("Error : PPCIO QVINTERFACE 550011 Queue has been exceeded.");
    links::mark_cable_link_lost();
    q.poisoned = true;
    return -1;
  }
  auto& e = q.entries[size_t(q.queue_count)];
  e = interface_queue_entry{bit_count, data, tms, no_capture, tag};
  return q.queue_count++;
}

uint16_t read_back(int index) { return index >= 0 && index < queue_capacity ? iq().entries[size_t(index)].data : 0; }

void take_values(int index, int count) {
  for (int k = 0; k < count; ++k)
    iq().walk_values[k + 1] = uint32_t(read_back(index + 2 * k)) | uint32_t(read_back(index + 2 * k + 1)) << 16;
}

void walk_entry(int i) {
  auto& q = iq();
  const uint16_t tag = q.entries[size_t(i)].tag;
  const uint16_t word = q.entries[size_t(i)].data;
  if (tag & tag_once_status) {
    q.once_status = uint16_t((word >> 4) & 0x3FF);
    if ((q.once_status & osr_low_mask) != osr_low_pattern) q.link_error_bits |= 1;
  }
  const bool debug_ok = (q.once_status & osr_ready_mask) == osr_ready;
  if ((tag & (tag_check_debug | tag_check_debug_loud)) && !debug_ok) ++q.failed_instructions;
  if ((tag & tag_check_debug) && !debug_ok) q.access_error = true;
  if ((tag & tag_check_debug_loud) && !debug_ok) {
    q.access_error = true;
    if (!window_reads_quiet())
      target_error_writeln("Error : Error in ONCE status register during instruction execution.");
  }
  if (tag & tag_values_6) take_values(i, 6);
  if (tag & tag_values_4) take_values(i, 4);
  if (tag & tag_values_2) take_values(i, 2);
  if (tag & tag_value_32) take_values(i, 1);
  if (tag & tag_value_16) q.walk_values[1] = word;
  if ((tag & tag_rwcs_done) && (q.walk_values[1] & 3) != 1) q.access_error = true;
  if ((tag & tag_rwcs_idle) && (q.walk_values[1] & 3) != 0) q.access_error = true;
  if (tag & tag_force_error) q.access_error = true;
}
}  // namespace

void install_core_state_hooks(const core_state_hooks& hooks) { g_hooks = hooks; }

void queue_core_state_put_back(bool batch_end) {
  if (g_hooks.queue_restore) g_hooks.queue_restore(batch_end);
}

void note_instruction_queued(uint32_t ir, bool feed_forward) {
  if (g_hooks.before_instruction) g_hooks.before_instruction(ir, feed_forward);
}

int queue_interface_op(uint16_t tms, uint16_t data, uint8_t bit_count, uint16_t tag) {
  return append(tms, data, bit_count, tag, 0);
}

int queue_interface_write(uint16_t tms, uint16_t data, uint8_t bit_count, uint16_t tag) {
  return append(tms, data, bit_count, tag, 1);
}

void queue_and_flush_write(uint16_t tms, uint16_t data, uint8_t bit_count) {
  queue_interface_write(tms, data, bit_count, 0);
  flush_interface_queue(walk_all);
}

namespace {
queue_result current_result() {
  const auto& q = iq();
  queue_result r;
  r.error = q.access_error;
  std::copy(std::begin(q.walk_values), std::end(q.walk_values), r.values.begin());
  return r;
}
}  // namespace

queue_result flush_interface_queue(int check_upto) {
  auto& q = iq();
  if (q.queue_count == 0) return current_result();
  if (q.poisoned) {
    // Part of this sequence was lost; running the rest could execute a garbled instruction.
    q.poisoned = false;
    take_state_read(false);
    q.refused_flush = true;
    q.queue_count = 0;
    q.flushed_count = 0;
    q.walked_index = -1;
    q.access_error = true;
    return current_result();
  }
  // A batch that ran the debugger's instructions on a core ends by putting back its own state, so that
  // the core holds it between batches whatever becomes of this program. Only the outermost flush does:
  // a lost link's recovery flushes from inside the shift.
  static int depth = 0;
  const bool outer = depth == 0;
  if (outer) queue_core_state_put_back(true);
  // The queue is settled before the shift: a lost link's recovery runs inside it and queues anew.
  const int count = q.queue_count;
  q.queue_count = 0;
  q.walked_index = -1;
  ++depth;
  const bool carried = links::frame_transport().shift_frames(std::span(q.entries.data(), size_t(count)));
  q.frames_sent += uint64_t(count);
  ++q.flushes;
  // State this batch read before running instructions is known only now: its restore follows at once,
  // in frames behind the batch's own, whose indices and captures stay as the caller expects them.
  if (outer && take_state_read(carried)) {
    q.queue_count = count;
    q.shifted_below = count;
    queue_core_state_put_back(true);
    const int tail = q.queue_count - count;
    q.queue_count = 0;
    q.shifted_below = 0;
    // The batch itself was carried: a restore lost with the link leaves the caller's results standing.
    if (tail > 0 && !q.poisoned) {
      static_cast<void>(links::frame_transport().shift_frames(std::span(q.entries.data() + count, size_t(tail))));
      q.frames_sent += uint64_t(tail);
      ++q.flushes;
    }
    q.poisoned = false;
  }
  --depth;
  // A batch that failed on the link fails this flush, and only this one: nothing captured is walked.
  q.refused_flush = !carried;
  q.flushed_count = carried ? count : 0;
  q.walked_index = -1;
  if (!carried) q.access_error = true;
  return check_upto != walk_none ? check_once_status(check_upto) : current_result();
}

queue_result check_once_status(int upto) {
  auto& q = iq();
  if (q.refused_flush) {
    q.access_error = true;
    return current_result();
  }
  if (q.walked_index >= upto) q.walked_index = -1;
  if (upto > q.flushed_count - 1) upto = q.flushed_count - 1;
  for (int i = q.walked_index + 1; i <= upto; ++i) {
    walk_entry(i);
    q.walked_index = i;
  }
  return current_result();
}

bool queue_nearly_full() { return iq().queue_count * 5 / 4 >= queue_capacity; }

void flush_if_nearly_full() {
  if (queue_nearly_full()) flush_interface_queue(walk_all);
}

}  // namespace zdb::ppc
