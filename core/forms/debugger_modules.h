// The debugger's module start and end: what each subsystem wires up before any form exists,
// and what it releases once the forms are gone.
#pragma once

namespace zdb::forms {

// Output hook, core context, readers; then both cores' debug stores, which need the readers.
void start_debugger_modules();
// After the forms are destroyed: closes both stores (and any open load trace file).
void end_debugger_modules();

}  // namespace zdb::forms
