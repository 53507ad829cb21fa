// Flshw's own wiring library installs every seam that its links, target set-up and object loads reach.
// A seam is found where it is defined; its row on the architecture page says whether Flshw installs it.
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
  test::forget_registered_seams();
  platform::set_udp_stack(nullptr);
  platform::set_serial_stack(nullptr);
}

// The seams that are not platform::service objects; every other one the registry holds.
std::vector<seam> other_programmer_seams() {
  return {
      {"platform::udp_stack", platform::udp_stack() != nullptr},
      {"platform::serial_stack", platform::serial_stack() != nullptr},
  };
}

// Every seam this program has is on the architecture page, and Flshw's wiring installs exactly those
// whose row names an installer for Flshw (the debugger's own, such as its windows, stay out).
TEST(FlshwWiring, TheProgrammerInstallsEverySeamThePageNames) {
  forget_all_seams();
  wiring::start_programmer_modules();
  EXPECT_EQ(test::wiring_faults("installed in Flshw by", other_programmer_seams()), std::vector<std::string>{});
  wiring::end_programmer_modules();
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
