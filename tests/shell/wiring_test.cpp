// The real programs' wiring installs every seam that a feature of the build needs. A seam is found where
// it is defined; its row on the architecture page says whether the debugger installs it.
#include <gtest/gtest.h>
#include <QWidget>
#include <QGuiApplication>
#include <QCoreApplication>

#include <algorithm>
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
#include "programmer/script_engine.h"
#include "tests/common/seam_checks.h"
#include "tests/ppc/target_fakes.h"

using namespace zdb;

namespace {

using test::seam;

void forget_all_seams() {
  test::forget_registered_seams();
  shell::reset_host_commands();
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
}

// The seams that are not platform::service objects; every other one the registry holds.
std::vector<seam> other_debugger_seams() {
  return {
      {"platform::udp_stack", platform::udp_stack() != nullptr},
      {"platform::serial_stack", platform::serial_stack() != nullptr},
  };
}

std::vector<std::string> debugger_wiring_faults() {
  return test::wiring_faults("installed in ZdbPPCw by", other_debugger_seams());
}

// The platform as install_platform leaves it, put back as the test wiring has it.
void forget_platform() {
  if (QCoreApplication* app = QCoreApplication::instance())
    delete app->findChild<QObject*>(wiring::offscreen_paint_filter_name, Qt::FindDirectChildrenOnly);
  platform::set_udp_stack(nullptr);
  platform::set_serial_stack(nullptr);
  platform::set_dialogs(nullptr);
  platform::reset_event_hooks();
  platform::set_screen_metrics_provider({});
}

// Offscreen nothing reaches a screen: a window the program shows is never painted (nor do the raster
// engine's threads start for it), while a grab still renders what it holds; once the wiring is put
// back, a shown window paints again.
TEST(Wiring, OffscreenAShownWindowIsNotPaintedButAGrabRendersIt) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  struct counted : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  auto shown_paints = [](counted& w) {
    w.resize(160, 80);
    w.show();
    w.update();
    for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    w.repaint();
    return w.paints;
  };
  forget_platform();
  wiring::install_platform();
  wiring::install_platform();  // once only, however often installed
  {
    counted w;
    EXPECT_EQ(shown_paints(w), 0);
    EXPECT_FALSE(w.grab().isNull());
    EXPECT_EQ(w.paints, 1);
  }
  forget_platform();
  counted w;
  EXPECT_GT(shown_paints(w), 0);
}

// Every seam the debugger has is on the architecture page, and the wiring installs exactly those whose
// row names an installer for ZdbPPCw.
TEST(Wiring, TheDebuggerInstallsEverySeamThePageNames) {
  forget_all_seams();
  forget_platform();
  wiring::install_platform();
  wiring::start_debugger_modules();
  wiring::install_form_hooks();
  EXPECT_EQ(debugger_wiring_faults(), std::vector<std::string>{});
  // Device identification reaches the debug stores; the core switch and the prefix reach the target layer.
  ppc::target_events().set_core_count(2);
  EXPECT_EQ(debuginfo::core_count(), 2);
  EXPECT_EQ(&debuginfo::core_switch_target(), &debuginfo::ppc_core_switch());
  EXPECT_EQ(&shell::core_prefix(), &debuginfo::core_prefix_switch());
  wiring::end_debugger_modules();
  forget_all_seams();
  forget_platform();
}

// _TR and _TR2 keep the command layer's handler (message 50 inside a macro); the register blocks they
// offer come from the variables windows.
TEST(Wiring, RegisterBlockCommandsKeepTheirMacroCheck) {
  forget_all_seams();
  wiring::start_debugger_modules();
  shell::load_gui_command_table();
  EXPECT_EQ(&shell::register_block_commands(), &windows::variables_register_blocks());
  shell::reset_output_state();
  shell::command_output.install(testing_fakes::null_window());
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
  shell::command_output.install(testing_fakes::null_window());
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

// A seam the wiring leaves out, a seam without a page row, and a seam the page gives the wrong program
// are each named.
TEST(Wiring, ASeamLeftOutOrMissingOnThePageIsCaught) {
  struct planted_service {
    virtual ~planted_service() = default;
  };
  forget_all_seams();
  forget_platform();
  wiring::install_platform();
  wiring::start_debugger_modules();
  wiring::install_form_hooks();
  shell::target_poll.uninstall();
  struct planted final : planted_service {
  } part;
  programmer::event_pump.uninstall();
  static programmer::no_event_pump no_pump;
  programmer::event_pump.install(no_pump);  // the page: Flshw's only
  {
    platform::service<planted_service> unlisted("test::unlisted_seam", "the unlisted seam");
    unlisted.install(part);
    const auto faults = debugger_wiring_faults();
    const auto names = [&](const std::string& text) {
      return std::find(faults.begin(), faults.end(), text) != faults.end();
    };
    EXPECT_TRUE(names("shell::target_poll is not installed (the page: `target_poll_link` in the wiring)"));
    EXPECT_TRUE(names("test::unlisted_seam has no row in the seams table"));
    EXPECT_TRUE(names("programmer::event_pump is installed, but the page's column says \"-\""));
    EXPECT_EQ(faults.size(), 3u);
  }
  EXPECT_THROW(shell::target_poll(), platform::service_missing);
  wiring::end_debugger_modules();
  forget_all_seams();
  forget_platform();
}

}  // namespace
