#include "test_wiring.h"

#include <memory>

#include "fake_services.h"
#include "commands/dispatchers.h"
#include "shell/command_exception.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/macros.h"
#include "shell/hint_popup.h"
#include "shell/host_commands.h"
#include "shell/message_dialog.h"
#include "shell/target_commands.h"
#include "shell/window_commands.h"
#include "isa/disasm_hooks.h"
#include "readers/dwarf_expr.h"
#include "readers/image_load.h"
#include "debuginfo/loadall.h"
#include "ppc/run_commands.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "links/connection_dialog.h"
#include "links/firmware_update.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "platform/usb_bulk.h"
#include "shell/strutil.h"
#include "shell/udp_channel.h"
#include "isa/memory_commands.h"
#include "ppc/trace_history.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "windows/breakpoint_window.h"
#include "windows/debug_options.h"
#include "windows/load_dialog.h"
#include "windows/pick_window.h"
#include "windows/window_colors.h"
#include "debuginfo/source_map.h"
#include "programmer/algorithm.h"
#include "programmer/script_engine.h"

namespace zdb::test {

namespace {

// No USB devices attached: the port scan lists none and never reaches the machine's own USB.
class no_usb_devices : public platform::UsbBulk {
 public:
  uint32_t init() override { return platform::usb_ok; }
  void exit() override {}
  std::vector<platform::usb_device_id> list(uint16_t) override { return {}; }
  uint32_t open(uint32_t) override { return platform::usb_no_device; }
  uint32_t clear_halt(uint8_t) override { return platform::usb_no_device; }
  uint32_t bulk(uint8_t, uint8_t*, size_t, size_t& transferred, uint32_t) override {
    transferred = 0;
    return platform::usb_no_device;
  }
  void close() override {}
};

std::unique_ptr<shell_fakes>& current_fakes() {
  static std::unique_ptr<shell_fakes> f;  // one set per test
  return f;
}

}  // namespace

shell_fakes& fakes() { return *current_fakes(); }

shell::OutputSink& no_window() {
  static shell::no_command_window none;
  return none;
}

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
  shell::install_no_window_commands();
  shell::reset_hint_state();
  isa::disasm_target.install(isa::ppc_disasm_target());  // the target layer's context and memory
  static readers::no_dwarf_target no_dwarf_target;
  readers::dwarf_target_access.install(no_dwarf_target);
  static readers::image_file_dialog image_file_dialog;
  readers::image_file.install(image_file_dialog);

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
  shell::command_dispatch.install(commands::command_dispatcher());  // the program's own dispatchers
  static ppc::no_serial_terminal terminal;
  ppc::serial_terminal.install(terminal);
  readers::elf_reader_host.install(f.elf_reader_host);
  debuginfo::loadall_host.install(debuginfo::shell_loadall_host());
  links::connection_dialog_ui.install(links::headless_connection_view());
  static links::no_firmware_update_dialog no_update_dialog;
  links::firmware_update_dialog.install(no_update_dialog);
  static links::no_sap_usb_link no_usb_programmers;
  links::sap_usb_link.install(no_usb_programmers);
  static links::no_firmware_offer no_offer;
  links::firmware_offer.install(no_offer);
  // The seams whose programs install a do-nothing part, and those of windows and programs not linked here.
  static shell::no_symbol_resolver no_symbols_in_parameters;
  shell::symbol_resolver.install(no_symbols_in_parameters);
  static links::no_cable_recovery no_recovery;
  links::cable_recovery.install(no_recovery);
  static links::no_connection_extras no_extras;
  links::connection_extras.install(no_extras);
  static shell::no_connection_dialog no_dialog;
  shell::connection_dialog_state.install(no_dialog);
  static isa::no_assembly_window no_assembly;
  isa::assembly_window.install(no_assembly);
  static ppc::no_trace_window no_trace;
  ppc::trace_window.install(no_trace);
  static debuginfo::no_symbol_target no_symbols;
  debuginfo::symbol_target.install(no_symbols);
  static debuginfo::no_source_map_windows no_source_windows;
  debuginfo::source_map_windows.install(no_source_windows);
  static debuginfo::no_breakpoint_table no_breakpoints;
  debuginfo::breakpoint_table.install(no_breakpoints);
  // The windows that serve a seam while they exist: none does here.
  static debuginfo::no_map_viewer no_viewer;
  debuginfo::map_viewer.install(no_viewer);
  static shell::no_udp_channel_window no_udp_window;
  shell::udp_channel_window.install(no_udp_window);
  static windows::no_load_dialog_form no_load_dialog;
  windows::load_dialog_form.install(no_load_dialog);
  static windows::no_debug_options_form no_debug_options;
  windows::debug_options_form.install(no_debug_options);
  static windows::no_breakpoint_window_form no_breakpoint_window;
  windows::breakpoint_window_form.install(no_breakpoint_window);
  static windows::no_color_dialog_form no_color_dialog;
  windows::color_dialog_form.install(no_color_dialog);
  static windows::no_pick_window_form no_pick_window;
  windows::pick_window_form.install(no_pick_window);
  static shell::platform_message_dialog platform_questions;
  shell::message_dialog_form.install(platform_questions);
  debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
  static programmer::no_programming_target no_programming;
  programmer::programming_target.install(no_programming);
  static programmer::no_event_pump no_pump;
  programmer::event_pump.install(no_pump);
  static programmer::no_mmu_map_display no_mmu_map;
  programmer::mmu_map_display.install(no_mmu_map);
  static no_usb_devices no_usb;
  platform::set_usb_bulk(&no_usb);
  // The shell's own hooks: no window (the log still takes the lines), the log's controls, the macro
  // file, the lookup without the shell's state, and an exit that only throws.
  shell::command_output.install(no_window());
  static shell::log_controls log_controls;
  shell::log_listener.install(log_controls);
  static shell::macro_file_recorder macro_file;
  shell::macro_recorder.install(macro_file);
  static shell::builtin_file_lookup builtin_lookup;
  shell::file_lookup.install(builtin_lookup);
  static shell::no_application_exit no_exit;
  shell::application_exit.install(no_exit);
}

}  // namespace zdb::test
