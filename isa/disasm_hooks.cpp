#include "isa/disasm_hooks.h"

#include "ppc/core_context.h"
#include "ppc/interface_queue.h"
#include "ppc/read_cache.h"
#include "ppc/target_memory.h"

namespace zdb::isa {
using namespace zdb::ppc;
using namespace zdb::isa;
namespace {

// The target layer's own paths, used when no hook replaces them.
disasm_hooks_record target_paths() {
  disasm_hooks_record h;
  h.core_is_vle = [] { return current_context().vle; };
  // Through the read cache, which a window refresh enables and which refuses a running target.
  h.read_word = [](uint32_t a, bool& failed) {
    iq().access_error = false;
    uint16_t v = read_target_word(a);
    failed = iq().access_error || memory_read_blocked();
    return v;
  };
  h.read_long = [](uint32_t a, bool& failed) {
    iq().access_error = false;
    uint32_t v = read_target_long(a);
    failed = iq().access_error || memory_read_blocked();
    return v;
  };
  h.write_word = [](uint32_t a, uint16_t v) { core_write_word(a, v); };
  h.write_long = [](uint32_t a, uint32_t v) { core_write_long(a, v); };
  h.invalidate_read_cache = [] { ppc::invalidate_read_cache(); };
  return h;
}

disasm_hooks_record g_hooks = target_paths();

}  // namespace

disasm_hooks_record& disasm_hooks() { return g_hooks; }
void reset_disasm_hooks() { g_hooks = target_paths(); }
bool current_core_is_vle() { return g_hooks.core_is_vle && g_hooks.core_is_vle(); }

}  // namespace zdb::isa
