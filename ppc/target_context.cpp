#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {
target_context g_target;
}  // namespace

target_context& target() { return g_target; }
void reset_target_context() { g_target = target_context{}; }

interface_queue_state& iq() { return g_target.queue; }
once_state& once() { return g_target.chain; }
device_state& device() { return g_target.device; }
target_memory_state& memory_state() { return g_target.memory; }
core_context_record& current_context() { return g_target.current_core(); }

}  // namespace zdb::ppc
