#include "target/target_hooks.h"

#include "core/command_window.h"
#include "core/hook_call.h"
#include "target/core_context.h"
#include "target/interface_queue.h"
#include "target/target_memory.h"

namespace zdb::target {
namespace {

// The target layer's own paths, used when no hook replaces them.
disasm_hooks_record target_paths() {
  disasm_hooks_record h;
  h.core_is_vle = [] { return current_context().vle; };
  h.read_word = [](uint32_t a, bool& failed) {
    uint16_t v = static_cast<uint16_t>(core_read_word(a));
    failed = iq().access_error;
    return v;
  };
  h.read_long = [](uint32_t a, bool& failed) {
    uint32_t v = core_read_long(a);
    failed = iq().access_error;
    return v;
  };
  h.write_word = [](uint32_t a, uint16_t v) { core_write_word(a, v); };
  h.write_long = [](uint32_t a, uint32_t v) { core_write_long(a, v); };
  h.invalidate_read_cache = [] { core::call_hook(core::command_services.invalidate_read_cache); };
  return h;
}

disasm_hooks_record g_hooks = target_paths();

}  // namespace

disasm_hooks_record& disasm_hooks() { return g_hooks; }
void reset_disasm_hooks() { g_hooks = target_paths(); }
bool current_core_is_vle() { return g_hooks.core_is_vle && g_hooks.core_is_vle(); }

}  // namespace zdb::target
