#include "core/forms/debugger_modules.h"

#include "core/app_state.h"
#include "core/forms/Tstatus1.h"
#include "core/forms/form_registry.h"
#include "core/forms/shell_hooks.h"
#include "core/messages.h"
#include "core/host_commands.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "readers/elf_reader.h"
#include "readers/forms/TPHWarnBox.h"

namespace zdb::forms {

void start_debugger_modules() {
  core::app_hooks.writeln = [](std::string_view line) { core::status_writeln(line); };
  debuginfo::init_debug_context();
  core::host_services.set_load_trace = [](bool on) { debuginfo::set_load_trace(on); };  // DEBUG1, DEBUGINT
  readers::register_elf_reader();
  readers::install_phwarn_box();
  // Each store copies the reader table when it starts, so the readers register first.
  debuginfo::init_debug_stores();
}

void end_debugger_modules() { debuginfo::close_debug_stores(); }

core::startup_forms_hooks debugger_startup_hooks(FormRegistry& registry) {
  core::startup_forms_hooks hooks;
  hooks.create_form = [&registry](const std::string& name, int) {
    registry.create(name);
    attach_placed_windows();
  };
  hooks.repaint_main_and_command = [&registry] {
    if (QWidget* m = registry.find("TMainWin1")) m->repaint();
    if (auto* s = registry.get<Tstatus1>("Tstatus1")) {
      s->repaint();
      s->show_and_focus_field();
    }
  };
  hooks.focus_command_field = [&registry] {
    if (auto* s = registry.get<Tstatus1>("Tstatus1")) s->show_and_focus_field();
  };
  return hooks;
}

}  // namespace zdb::forms
