#include "test_wiring.h"

#include <memory>

#include "fake_services.h"
#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "shell/target_commands.h"
#include "isa/disasm_hooks.h"
#include "readers/dwarf_expr.h"
#include "debuginfo/loadall.h"
#include "ppc/run_services.h"
#include "links/connection_dialog.h"

namespace zdb::test {

namespace {

std::unique_ptr<shell_fakes>& current_fakes() {
  static std::unique_ptr<shell_fakes> f;  // one set per test
  return f;
}

}  // namespace

shell_fakes& fakes() { return *current_fakes(); }

void install_test_wiring() {
  static shell::no_core_prefix core_prefix;
  static shell::no_read_cache read_cache;
  static shell::no_windows windows;
  static shell::no_target_poll poll;
  static shell::no_help_viewer help;
  shell::core_prefix.install(core_prefix);
  shell::read_cache.install(read_cache);
  shell::window_refresh.install(windows);
  shell::target_poll.install(poll);
  shell::help_viewer.install(help);
  isa::disasm_target.install(isa::ppc_disasm_target());  // the target layer's context and memory
  static readers::no_dwarf_target no_dwarf_target;
  readers::dwarf_target_access.install(no_dwarf_target);

  current_fakes() = std::make_unique<shell_fakes>();
  shell_fakes& f = fakes();
  shell::window_colors.install(f.window_colors);
  shell::message_loop.install(f.message_loop);
  shell::main_window_ui.install(f.main_window_ui);
  shell::target_status.install(f.target_status);
  shell::debug_info.install(f.debug_info);
  shell::key_delivery.install(f.key_delivery);
  shell::main_window_actions.install(f.main_window_actions);
  shell::startup_target.install(f.startup_target);
  shell::desk.install(f.desk);
  debuginfo::core_switch_target.install(f.core_switch);
  ppc::target_events.install(f.target_events);
  static ppc::no_run_services run;  // the target layer alone: hex addresses, no windows
  ppc::run_services.install(run);
  readers::elf_reader_host.install(f.elf_reader_host);
  debuginfo::loadall_host.install(debuginfo::shell_loadall_host());
  links::connection_dialog_ui.install(links::headless_connection_view());

  shell::clear_registered_target_commands();
  shell::register_target_placeholders();
  shell::clear_registered_gui_commands();
  shell::register_host_placeholders();
}

}  // namespace zdb::test
