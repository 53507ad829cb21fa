// Flshw's own wiring library installs every seam that its links, target set-up and object loads reach.
// A seam added for a feature the programmer uses belongs in this list; the test then fails until the
// wiring installs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <string>

#include "apps/Flshw/wiring.h"
#include "debuginfo/loadall.h"
#include "links/connection_dialog.h"
#include "links/firmware_update.h"
#include "links/port_link.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "ppc/device_ident.h"
#include "ppc/run_services.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "programmer/algorithm.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "readers/dwarf_expr.h"
#include "readers/elf_reader.h"
#include "shell/command_services.h"
#include "shell/macros.h"
#include "shell/message_dialog.h"
#include "shell/strutil.h"
#include "windows/window_colors.h"
#include "tests/common/seam_checks.h"

using namespace zdb;

namespace {

using test::seam;

void forget_all_seams() {
  links::sap_usb_link.uninstall();
  links::firmware_offer.uninstall();
  links::update_file_reader.uninstall();
  links::connection_dialog_ui.uninstall();
  links::firmware_update_dialog.uninstall();
  shell::message_dialog_form.uninstall();
  shell::main_window_ui.uninstall();
  links::cable_recovery.uninstall();
  links::connection_extras.uninstall();
  ppc::target_events.uninstall();
  ppc::run_services.uninstall();
  shell::window_refresh.uninstall();
  shell::read_cache.uninstall();
  shell::window_colors.uninstall();
  windows::color_dialog_form.uninstall();
  debuginfo::loadall_host.uninstall();
  readers::elf_reader_host.uninstall();
  readers::dwarf_target_access.uninstall();
  debuginfo::source_map_windows.uninstall();
  debuginfo::breakpoint_table.uninstall();
  debuginfo::symbol_target.uninstall();
  debuginfo::expression_lookup.uninstall();
  shell::symbol_resolver.uninstall();
  programmer::programming_target.uninstall();
  programmer::event_pump.uninstall();
  programmer::mmu_map_display.uninstall();
  platform::set_udp_stack(nullptr);
  platform::set_serial_stack(nullptr);
}

std::vector<seam> programmer_seams() {
  return {
      {"links::sap_usb_link", links::sap_usb_link.installed()},
      {"links::firmware_offer", links::firmware_offer.installed()},
      {"links::update_file_reader", links::update_file_reader.installed()},
      {"links::connection_dialog_ui", links::connection_dialog_ui.installed()},
      {"links::firmware_update_dialog", links::firmware_update_dialog.installed()},
      {"shell::message_dialog_form", shell::message_dialog_form.installed()},
      {"shell::main_window_ui", shell::main_window_ui.installed()},
      {"links::cable_recovery", links::cable_recovery.installed()},
      {"links::connection_extras", links::connection_extras.installed()},
      {"ppc::target_events", ppc::target_events.installed()},
      {"ppc::run_services", ppc::run_services.installed()},
      {"shell::window_refresh", shell::window_refresh.installed()},
      {"shell::read_cache", shell::read_cache.installed()},
      {"shell::window_colors", shell::window_colors.installed()},
      {"windows::color_dialog_form", windows::color_dialog_form.installed()},
      {"debuginfo::loadall_host", debuginfo::loadall_host.installed()},
      {"readers::elf_reader_host", readers::elf_reader_host.installed()},
      {"readers::dwarf_target_access", readers::dwarf_target_access.installed()},
      {"debuginfo::source_map_windows", debuginfo::source_map_windows.installed()},
      {"debuginfo::breakpoint_table", debuginfo::breakpoint_table.installed()},
      {"debuginfo::symbol_target", debuginfo::symbol_target.installed()},
      {"debuginfo::expression_lookup", debuginfo::expression_lookup.installed()},
      {"shell::symbol_resolver", shell::symbol_resolver.installed()},
      {"programmer::programming_target", programmer::programming_target.installed()},
      {"programmer::event_pump", programmer::event_pump.installed()},
      {"programmer::mmu_map_display", programmer::mmu_map_display.installed()},
      {"platform::udp_stack", platform::udp_stack() != nullptr},
      {"platform::serial_stack", platform::serial_stack() != nullptr},
  };
}

TEST(FlshwWiring, TheProgrammerInstallsEverySeamItsLinksReach) {
  forget_all_seams();
  wiring::start_programmer_modules();
  test::expect_every_seam_installed(programmer_seams());
  wiring::end_programmer_modules();
}

// The architecture page's seams table names, for Flshw, exactly the seams this test checks.
TEST(FlshwWiring, TheArchitecturePageListsEverySeamTheTestChecks) {
  test::expect_the_page_lists_exactly(programmer_seams(), "installed in Flshw by");
}

// A detection that succeeded offers the firmware check; with no update file in the data folder it
// offers nothing and the run goes on.
TEST(FlshwWiring, TheDetectionsOfferFindsNoUpdateAndReturns) {
  forget_all_seams();
  wiring::start_programmer_modules();
  EXPECT_NO_THROW(links::firmware_offer().offer({312, 1, "USBTBPPCJTAG_ENS.???", "3.12", ""}));
  EXPECT_NO_THROW(links::firmware_offer().offer({605, 2, "VORTEXAMAXENS.???", "6.05", ""}));
  wiring::end_programmer_modules();
}

// Before a watched run's forms exist an offered update shows nothing and the run goes on; a question
// goes to the platform's boxes.
TEST(FlshwWiring, WithoutItsFormsAnOfferShowsNothingAndAQuestionGoesToTheBoxes) {
  forget_all_seams();
  wiring::start_programmer_modules();
  const auto folder = std::filesystem::temp_directory_path() / ("zdb_flshw_offer_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "VORTEXAMAXENS.607") << "S9030000FC\n";
  platform::ScriptedDialogs someone;
  someone.choice_answers.push_back(0);
  platform::set_dialogs(&someone);
  EXPECT_NO_THROW(links::offer_firmware_update(nullptr, 605, links::update_kind_programmer,
                                               (folder / "VORTEXAMAXENS.???").string(), "6.05"));
  EXPECT_EQ(shell::show_message_dialog("Logfile Already Exists!", "Overwrite?", 3, "&Overwrite", "&Append", "&Cancel"), 1);
  platform::set_dialogs(nullptr);
  std::filesystem::remove_all(folder);
  wiring::end_programmer_modules();
}

// A link that stops answering ends the script with 45 at once; nobody is asked to reconnect.
TEST(FlshwWiring, ALostLinkEndsTheScriptWith45) {
  forget_all_seams();
  wiring::start_programmer_modules();
  programmer::reset_programmer_state();
  links::usb_cable_packets dead(links::family_programmer, nullptr);
  dead.link_ok = 0;
  try {
    dead.check_link();
    ADD_FAILURE() << "the run went on";
  } catch (const programmer::ProgrammerHalt& h) {
    EXPECT_EQ(h.code, 45);
  }
  EXPECT_EQ(programmer::programmer_state.script_exit_code, 45);
  wiring::end_programmer_modules();
}

}  // namespace
