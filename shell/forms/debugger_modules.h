// The debugger's module start and end: what each subsystem wires up before any form exists,
// and what it releases once the forms are gone.
#pragma once

#include "shell/startup.h"

namespace zdb::forms {

class FormRegistry;

// Output hook, core context, readers; then both cores' debug stores, which need the readers.
void start_debugger_modules();
// After the forms are destroyed: closes both stores (and any open load trace file).
void end_debugger_modules();
// How the start-up block creates, draws and focuses the forms of the registry; each created form
// that the desktop commands place themselves (breakpoint, stack) is handed to them at once.
shell::startup_forms_hooks debugger_startup_hooks(FormRegistry& registry);

}  // namespace zdb::forms
