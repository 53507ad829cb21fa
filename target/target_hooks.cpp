#include "target/target_hooks.h"

namespace zdb::target {
namespace {
disasm_hooks_record g_hooks;
}

disasm_hooks_record& disasm_hooks() { return g_hooks; }
void reset_disasm_hooks() { g_hooks = disasm_hooks_record{}; }
bool current_core_is_vle() { return g_hooks.core_is_vle && g_hooks.core_is_vle(); }

}  // namespace zdb::target
