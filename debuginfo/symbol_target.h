// The target layer's paths for symbol lookup and for the disassembler's address names; the
// program's wiring installs them.
#pragma once

#include "debuginfo/register_names.h"
#include "isa/disasm_hooks.h"

namespace zdb::debuginfo {

// Registers of the current core's context, memory through the read cache.
SymbolTarget& ppc_symbol_target();
// The disassembler's own target paths, with this store naming the addresses.
isa::disasm_target_service& named_disasm_target();

}  // namespace zdb::debuginfo
