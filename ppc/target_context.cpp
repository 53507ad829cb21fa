#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {
target_context fresh_context(uint32_t seed) {
  target_context t;
  seed_port_io(t.io, seed);
  return t;
}

target_context g_target = fresh_context(std::random_device{}());
}  // namespace

target_context& target() { return g_target; }
void reset_target_context(uint32_t seed) { g_target = fresh_context(seed); }

interface_queue_state& iq() { return g_target.queue; }
port_io_state& port_io() { return g_target.io; }
once_state& once() { return g_target.chain; }
device_state& device() { return g_target.device; }
target_memory_state& memory_state() { return g_target.memory; }
core_context_record& current_context() { return g_target.current_core(); }

}  // namespace zdb::ppc
