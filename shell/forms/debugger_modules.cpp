#include "shell/forms/debugger_modules.h"

#include "shell/app_state.h"
#include "shell/forms/Tstatus1.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell/messages.h"
#include "shell/host_commands.h"
#include "shell/hook_call.h"
#include "shell/command_window.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "readers/elf_reader.h"
#include "readers/register_readers.h"
#include "readers/forms/TPHWarnBox.h"
#include "ppc/device_ident.h"

namespace zdb::forms {

void start_debugger_modules() {
  shell::app_hooks.writeln = [](std::string_view line) { shell::status_writeln(line); };
  debuginfo::init_debug_context();
  // The stop poll finds a core running: the CPU window, when there is one, shows it.
  ppc::target_hooks().refresh_cpu_window_on_core_change = [] {
    const auto& services = shell::command_services;
    if (shell::ask_hook(services.cpu_window_exists)) shell::call_hook(services.refresh_cpu_window);
  };
  shell::host_services.set_load_trace = [](bool on) { debuginfo::set_load_trace(on); };  // DEBUG1, DEBUGINT
  readers::register_debug_readers();
  readers::install_phwarn_box();
  // Each store copies the reader table when it starts, so the readers register first.
  debuginfo::init_debug_stores();
}

void end_debugger_modules() { debuginfo::close_debug_stores(); }

shell::startup_forms_hooks debugger_startup_hooks(FormRegistry& registry) {
  shell::startup_forms_hooks hooks;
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
