#include "core/forms/debugger_modules.h"

#include "core/app_state.h"
#include "core/messages.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/loadall.h"
#include "readers/elf_reader.h"
#include "readers/forms/TPHWarnBox.h"

namespace zdb::forms {

void start_debugger_modules() {
  core::app_hooks.writeln = [](std::string_view line) { core::status_writeln(line); };
  debuginfo::init_debug_context();
  readers::register_elf_reader();
  readers::install_phwarn_box();
  // Each store copies the reader table when it starts, so the readers register first.
  debuginfo::init_debug_stores();
}

void end_debugger_modules() { debuginfo::close_debug_stores(); }

}  // namespace zdb::forms
