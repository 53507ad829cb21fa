#include "ppc/target_context.h"

#include "ppc/port_state.h"

namespace zdb::ppc {
namespace {
target_context g_target;
interface_queue_state g_queue;
once_state g_chain;  // the TAP the port has selected and the instruction-execution frame
}  // namespace

target_context& target() { return g_target; }
void set_programmer_variant(bool on) { g_target.programmer_variant = on; }
void set_target_pc(uint32_t pc) { g_target.target_pc = pc; }
void set_spe_block_writes(bool on) { g_target.memory.use_64bit_SPE_writes_during_blocking = on; }
void arm_context_capture() { g_target.context_capture_armed = true; }
void reset_target_context() {
  g_target = target_context{};
  g_queue = interface_queue_state{};
  g_chain = once_state{};
}

interface_queue_state& iq() { return g_queue; }
once_state& once() { return g_chain; }
device_state& device() { return g_target.device; }
target_memory_state& memory_state() { return g_target.memory; }
core_context_record& current_context() { return g_target.current_core(); }

}  // namespace zdb::ppc
