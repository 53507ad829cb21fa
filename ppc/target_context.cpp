#include "ppc/target_context.h"

#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"

namespace zdb::ppc {
namespace {
target_context g_target;
interface_queue_state g_queue;
once_state g_chain;  // the TAP the port has selected and the instruction-execution frame
}  // namespace

target_context& target() { return g_target; }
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
