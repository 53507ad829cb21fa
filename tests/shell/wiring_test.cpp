// The real programs' wiring installs every seam that a feature of the build needs. A seam added for
// a new feature belongs in this list; the test then fails until the wiring installs it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "apps/ZdbPPCw/wiring.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/message_dialog.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/target_commands.h"
#include "shell/window_commands.h"
#include "links/firmware_update.h"
#include "links/connection_dialog.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "ppc/run_services.h"
#include "ppc/device_ident.h"
#include "ppc/run_commands.h"
#include "ppc/run_core.h"
#include "ppc/breakpoints.h"
#include "windows/register_window.h"
#include "windows/window_commands.h"
#include "readers/image_load.h"
#include "readers/load_command.h"
#include "readers/register_readers.h"
#include "isa/memory_commands.h"
#include "debuginfo/symbol_commands.h"
#include "isa/disasm_hooks.h"
#include "readers/dwarf_expr.h"
#include "readers/elf_reader.h"
#include "debuginfo/loadall.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "windows/code_window.h"
#include "windows/breakpoint_window.h"
#include "windows/debug_options.h"
#include "windows/load_dialog.h"
#include "windows/forms/debugger_windows.h"
#include "windows/pick_window.h"
#include "windows/variable_dialogs.h"
#include "windows/variables_window.h"
#include "windows/window_colors.h"
#include "debuginfo/source_map.h"
#include "shell/command_window.h"
#include "debuginfo/register_names.h"
#include "isa/memory_commands.h"
#include "ppc/trace_history.h"
#include "shell/udp_channel.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/screen.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "tests/common/seam_checks.h"
#include "tests/ppc/target_fakes.h"

using namespace zdb;

namespace {

using test::seam;

void forget_all_seams() {
  shell::core_prefix.uninstall();
  shell::read_cache.uninstall();
  shell::window_refresh.uninstall();
  shell::target_poll.uninstall();
  shell::help_viewer.uninstall();
  shell::window_colors.uninstall();
  windows::color_dialog_form.uninstall();
  windows::pick_window_form.uninstall();
  windows::variable_dialogs.uninstall();
  windows::variable_writes.uninstall();
  windows::register_window_dialogs.uninstall();
  windows::register_variables.uninstall();
  debuginfo::source_map_windows.uninstall();
  debuginfo::breakpoint_table.uninstall();
  debuginfo::symbol_target.uninstall();
  debuginfo::expression_lookup.uninstall();
  links::cable_recovery.uninstall();
  links::connection_extras.uninstall();
  shell::connection_dialog_state.uninstall();
  isa::assembly_window.uninstall();
  ppc::trace_window.uninstall();
  windows::variable_hint.uninstall();
  shell::symbol_resolver.uninstall();
  shell::message_loop.uninstall();
  shell::main_window_ui.uninstall();
  shell::target_status.uninstall();
  shell::debug_info.uninstall();
  shell::key_delivery.uninstall();
  shell::main_window_actions.uninstall();
  shell::target_command_rules.uninstall();
  shell::startup_target.uninstall();
  shell::desk.uninstall();
  links::sap_usb_link.uninstall();
  shell::memory_window_commands.uninstall();
  shell::code_window_commands.uninstall();
  shell::register_block_commands.uninstall();
  links::firmware_offer.uninstall();
  links::update_file_reader.uninstall();
  links::connection_dialog_ui.uninstall();
  links::firmware_update_dialog.uninstall();
  shell::message_dialog_form.uninstall();
  shell::clear_registered_target_commands();
  shell::clear_registered_gui_commands();
  shell::reset_host_commands();
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
  ppc::target_events.uninstall();
  ppc::run_services.uninstall();
  ppc::serial_terminal.uninstall();
  isa::disasm_target.uninstall();
  readers::elf_reader_host.uninstall();
  readers::dwarf_target_access.uninstall();
  readers::image_file.uninstall();
  debuginfo::loadall_host.uninstall();
  debuginfo::core_switch_target.uninstall();
  windows::load_dialog_form.uninstall();
  windows::debug_options_form.uninstall();
  debuginfo::map_viewer.uninstall();
  windows::breakpoint_window_form.uninstall();
  shell::udp_channel_window.uninstall();
}

std::vector<seam> debugger_seams() {
  return {
      {"shell::core_prefix", shell::core_prefix.installed()},
      {"shell::read_cache", shell::read_cache.installed()},
      {"shell::window_refresh", shell::window_refresh.installed()},
      {"shell::target_poll", shell::target_poll.installed()},
      {"shell::help_viewer", shell::help_viewer.installed()},
      {"shell::window_colors", shell::window_colors.installed()},
      {"windows::color_dialog_form", windows::color_dialog_form.installed()},
      {"windows::pick_window_form", windows::pick_window_form.installed()},
      {"windows::variable_dialogs", windows::variable_dialogs.installed()},
      {"windows::variable_writes", windows::variable_writes.installed()},
      {"target command handlers", shell::target_codes_without_handler().empty()},
      {"host command handlers", shell::host_codes_without_handler().empty()},
      {"shell::message_loop", shell::message_loop.installed()},
      {"shell::main_window_ui", shell::main_window_ui.installed()},
      {"shell::target_status", shell::target_status.installed()},
      {"shell::debug_info", shell::debug_info.installed()},
      {"shell::key_delivery", shell::key_delivery.installed()},
      {"shell::main_window_actions", shell::main_window_actions.installed()},
      {"shell::target_command_rules", shell::target_command_rules.installed()},
      {"shell::startup_target", shell::startup_target.installed()},
      {"shell::desk", shell::desk.installed()},
      {"links::sap_usb_link", links::sap_usb_link.installed()},
      {"shell::memory_window_commands", shell::memory_window_commands.installed()},
      {"shell::code_window_commands", shell::code_window_commands.installed()},
      {"shell::register_block_commands", shell::register_block_commands.installed()},
      {"links::firmware_offer", links::firmware_offer.installed()},
      {"links::update_file_reader", links::update_file_reader.installed()},
      {"links::connection_dialog_ui", links::connection_dialog_ui.installed()},
      {"links::firmware_update_dialog", links::firmware_update_dialog.installed()},
      {"shell::message_dialog_form", shell::message_dialog_form.installed()},
      {"debuginfo::core_switch_target", debuginfo::core_switch_target.installed()},
      {"ppc::target_events", ppc::target_events.installed()},
      {"ppc::run_services", ppc::run_services.installed()},
      {"ppc::serial_terminal", ppc::serial_terminal.installed()},
      {"isa::disasm_target", isa::disasm_target.installed()},
      {"readers::elf_reader_host", readers::elf_reader_host.installed()},
      {"readers::dwarf_target_access", readers::dwarf_target_access.installed()},
      {"readers::image_file", readers::image_file.installed()},
      {"debuginfo::loadall_host", debuginfo::loadall_host.installed()},
      {"windows::variable_hint", windows::variable_hint.installed()},
      {"debuginfo::source_map_windows", debuginfo::source_map_windows.installed()},
      {"debuginfo::breakpoint_table", debuginfo::breakpoint_table.installed()},
      {"debuginfo::symbol_target", debuginfo::symbol_target.installed()},
      {"shell::symbol_resolver", shell::symbol_resolver.installed()},
      {"debuginfo::expression_lookup", debuginfo::expression_lookup.installed()},
      {"links::cable_recovery", links::cable_recovery.installed()},
      {"links::connection_extras", links::connection_extras.installed()},
      {"shell::connection_dialog_state", shell::connection_dialog_state.installed()},
      {"isa::assembly_window", isa::assembly_window.installed()},
      {"ppc::trace_window", ppc::trace_window.installed()},
      {"windows::register_window_dialogs", windows::register_window_dialogs.installed()},
      {"windows::register_variables", windows::register_variables.installed()},
      {"windows::load_dialog_form", windows::load_dialog_form.installed()},
      {"windows::debug_options_form", windows::debug_options_form.installed()},
      {"debuginfo::map_viewer", debuginfo::map_viewer.installed()},
      {"windows::breakpoint_window_form", windows::breakpoint_window_form.installed()},
      {"shell::udp_channel_window", shell::udp_channel_window.installed()},
      {"platform::udp_stack", platform::udp_stack() != nullptr},
      {"platform::serial_stack", platform::serial_stack() != nullptr},
  };
}

// The platform as install_platform leaves it, put back as the test wiring has it.
void forget_platform() {
  platform::set_udp_stack(nullptr);
  platform::set_serial_stack(nullptr);
  platform::set_dialogs(nullptr);
  platform::reset_event_hooks();
  platform::set_screen_metrics_provider({});
}

TEST(Wiring, TheDebuggerInstallsEverySeam) {
  forget_all_seams();
  forget_platform();
  wiring::install_platform();
  wiring::start_debugger_modules();
  wiring::install_form_hooks();
  test::expect_every_seam_installed(debugger_seams());
  EXPECT_EQ(shell::target_codes_without_handler(), std::vector<int32_t>{});
  EXPECT_EQ(shell::host_codes_without_handler(), std::vector<int32_t>{});
  // Device identification reaches the debug stores; the core switch and the prefix reach the target layer.
  ppc::target_events().set_core_count(2);
  EXPECT_EQ(debuginfo::core_count(), 2);
  EXPECT_EQ(&debuginfo::core_switch_target(), &debuginfo::ppc_core_switch());
  EXPECT_EQ(&shell::core_prefix(), &debuginfo::core_prefix_switch());
  wiring::end_debugger_modules();
  forget_all_seams();
  forget_platform();
}

// The architecture page's seams table names, for the debugger, exactly the seams this test checks.
TEST(Wiring, TheArchitecturePageListsEverySeamTheTestChecks) {
  test::expect_the_page_lists_exactly(debugger_seams(), "installed in ZdbPPCw by");
}

// Every layer's handlers together leave no code of the target table to the no-link text of the
// placeholders, and no two layers claim one code (a second registration would throw).
TEST(Wiring, TheLayersHandlersLeaveNoTargetCodeToThePlaceholders) {
  shell::clear_registered_target_commands();
  shell::clear_registered_gui_commands();
  ppc::register_run_commands();
  isa::register_memory_commands();
  debuginfo::register_symbol_commands();
  readers::register_reader_commands();
  windows::register_window_commands();
  EXPECT_EQ(shell::target_codes_without_handler(), std::vector<int32_t>{});
  shell::clear_registered_target_commands();
  shell::clear_registered_gui_commands();
}

// _TR and _TR2 keep the command layer's handler (message 50 inside a macro); the register blocks they
// offer come from the variables windows.
TEST(Wiring, RegisterBlockCommandsKeepTheirMacroCheck) {
  forget_all_seams();
  wiring::start_debugger_modules();
  shell::load_gui_command_table();
  EXPECT_EQ(shell::gui_command_name(1249), "tr_command");
  EXPECT_EQ(shell::gui_command_name(1271), "tr2_command");
  EXPECT_EQ(&shell::register_block_commands(), &windows::variables_register_blocks());
  shell::reset_output_state();
  shell::set_command_window(&testing_fakes::null_window());
  shell::gui_status.set_macro_playing(true);
  for (const char* line : {"_TR", "_TR2"}) {
    shell::execute_command(line);
    EXPECT_EQ(testing_fakes::output_lines().back(), "Command not allowed during MACRO playback.") << line;
  }
  shell::gui_status.set_macro_playing(false);
  wiring::end_debugger_modules();
  shell::reset_command_table_state();
  forget_all_seams();
}

// The connection dialog's Advanced button opens the debug options dialog (it said "not available"
// while nothing installed the route).
TEST(Wiring, AdvancedOpensTheDebugOptions) {
  struct counting_view final : windows::debug_options_view {
    int shown = 0;
    bool show_options_modal() override {
      ++shown;
      return false;
    }
  } view;
  forget_all_seams();
  wiring::start_debugger_modules();
  auto* previous = windows::debug_options_form.replace(view);  // as TConfig_form does
  links::connection_extras().show_debug_options_dialog();
  EXPECT_EQ(view.shown, 1);
  windows::debug_options_form.restore(previous);
  wiring::end_debugger_modules();
  forget_all_seams();
}

// Before their forms exist (or where they never will) the windows' seams answer as they always did:
// the load dialog says it has no form, SYNCH opens no channel that nothing would poll, and the
// breakpoint listing still reaches the breakpoint window's lines.
TEST(Wiring, WithoutTheirFormsTheWindowSeamsAnswerAsBefore) {
  forget_all_seams();
  wiring::start_debugger_modules();
  shell::reset_output_state();
  shell::set_command_window(&testing_fakes::null_window());
  windows::show_load_dialog();
  EXPECT_EQ(testing_fakes::output_lines().back(), "Error - LoadDialog form not created.");

  platform::PosixUdpStack udp;
  platform::set_udp_stack(&udp);
  shell::reset_udp_channel();
  shell::open_udp_channel(shell::default_synch_port);
  EXPECT_FALSE(shell::udp_channel().udp_socket);
  platform::set_udp_stack(nullptr);

  ppc::reset_breakpoint_state();
  windows::reset_breakpoint_window();
  ppc::breakpoints().breakpoint_count = 1;
  ppc::breakpoints().table[1] = {.address = 0x40001234, .count = 2};
  debuginfo::fill_breakpoint_lines();
  ASSERT_EQ(windows::breakpoint_window().breakpoint_window_lines.size(), 1u);
  EXPECT_EQ(windows::breakpoint_window().breakpoint_window_lines[0].substr(15, 2), "2T");
  ppc::reset_breakpoint_state();
  windows::reset_breakpoint_window();

  // Before TDialog1 exists the question goes to the platform's boxes; offscreen nobody picks a button.
  platform::ScriptedDialogs someone;
  someone.choice_answers.push_back(1);
  platform::set_dialogs(&someone);
  EXPECT_EQ(shell::show_message_dialog("Logfile Already Exists!", "Overwrite?", 3, "&Overwrite", "&Append", "&Cancel"), 2);
  platform::set_dialogs(nullptr);
  EXPECT_EQ(shell::show_message_dialog("QVN Information Popup", "hello", 1, "OK"), -1);
  wiring::end_debugger_modules();
  forget_all_seams();
}

TEST(Wiring, ASeamLeftOutIsCaught) {
  forget_all_seams();
  wiring::start_debugger_modules();
  shell::target_poll.uninstall();
  bool caught = false;
  for (const auto& s : debugger_seams())
    if (std::string(s.name) == "shell::target_poll") caught = !s.installed;
  EXPECT_TRUE(caught);
  EXPECT_THROW(shell::target_poll(), platform::service_missing);
  wiring::end_debugger_modules();
  forget_all_seams();
}

}  // namespace
