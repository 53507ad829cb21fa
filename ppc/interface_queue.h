#pragma once
// One queue of JTAG frames for every target operation, executed by one flush through the open link,
// then walked to take OnCE status words and access results out of the captured words.
#include <array>
#include <cstdint>

#include "links/frame_transport.h"
#include "ppc/port_state.h"

namespace zdb::ppc {

using links::interface_queue_entry;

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

// What the queue asks of the core context above it, which installs them: the writes that put back the
// addressed core's own CPU scan chain (and R30, R31) after the debugger's instructions, queued before a
// flush's shift (batch_end) or when the port turns away from the core; after the shift, what the batch
// read of a core's state (true when that core's restore is now due); and the note of an instruction
// of the debugger's about to be queued for the addressed core. Without them nothing is put back.
struct core_state_hooks {
  void (*queue_restore)(bool batch_end) = nullptr;
  bool (*take_read_in_flight)(bool carried) = nullptr;
  void (*before_instruction)(uint32_t ir, bool feed_forward) = nullptr;
};
void install_core_state_hooks(const core_state_hooks& hooks);
void queue_core_state_put_back(bool batch_end = false);
void note_instruction_queued(uint32_t ir, bool feed_forward);

queue_result flush_interface_queue(int check_upto);
queue_result check_once_status(int upto);
bool queue_nearly_full();
void flush_if_nearly_full();

}  // namespace zdb::ppc
