// The file-load dialog: its plans as typed commands, the captions and enabled states it shows, its
// settings, the flash script, the programmer's arguments and how its ending is reported.
#include <gtest/gtest.h>

#include <fstream>

#include "common/command_capture.h"
#include "shell/shell_fixture.h"
#include "shell/desktop_file.h"
#include "ppc/core_context.h"
#include "ppc/once_regs.h"
#include "ppc/target_context.h"
#include "readers/load_command.h"
#include "tests/ppc/sim_target.h"
#include "windows/load_dialog.h"
#include "windows/flash_load.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;
using ending = platform::child_result::ending;

// Fixture that answers FLOAD and LOAD itself, so a load plan can run without a target.
// flash_results holds the outcome per file name, and a file not in it succeeds. ram_result is what
// every LOAD reports.
struct LoadPlanTest : ShellTest {
  std::map<std::string, bool> flash_results;  // by file; missing: success
  bool ram_result = true;
  // Each run starts from a reset dialog, so files and options from an earlier test cannot leak in.
  // The desktop file is pointed under the test's root, so settings are saved and read inside the
  // test tree.
  void SetUp() override {
    ShellTest::SetUp();
    reset_load_dialog();
    shell::app_state.desktop_file_name = (root / "prog" / "PPsetup.dsk").string();
    loads.install();
  }
  // FLOAD and LOAD answer as the test says, with no target behind them.
  test::command_capture loads{[this](const shell::command_line& line) {
    // The file name is whatever follows the first blank of the trimmed line. "FLOAD a.elf" and
    // "FLOADNOERASE b.elf" give "a.elf" and "b.elf". The outcome goes into last_flash_load, where
    // the plan looks for it after the command.
    if (line.code() == shell::command_code::fload) {
      const std::string raw = shell::trim_blanks(line.raw());
      const std::string file = raw.substr(raw.find(' ') + 1);
      load_dialog().last_flash_load = !flash_results.count(file) || flash_results[file];
    } else if (line.code() == shell::command_code::load) {
      // LOAD's outcome is taken from ram_result, which each case sets from its ram_ok column.
      readers::ram_load_result() = ram_result;
    }
    // Reports true just for the two command codes this fake answers.
    return line.code() == shell::command_code::fload || line.code() == shell::command_code::load;
  }};
  // The device type code and the second core's OnCE status are shared globals that the tests
  // change, so they are put back to 1 and osr_ready before the base teardown.
  void TearDown() override {
    ppc::device().device_type_code = 1;
    ppc::target().core(ppc::core_id::core2).once_status = ppc::osr_ready;
    reset_load_dialog();
    ShellTest::TearDown();
  }
  // Echoed commands are the output lines that begin with ">\x01". rfind at position 0 is a
  // starts-with test, and the two-character prefix is cut off.
  std::vector<std::string> echoed() const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.rfind(">\x01", 0) == 0) out.push_back(l.substr(2));
    return out;
  }
};

// Each row sets the device, file list, options, Z0 state and the LOAD/FLOAD outcomes. It then
// checks the exact commands the plan echoed and, when says is not empty, the message it printed.
TEST_F(LoadPlanTest, PlansByKindDeviceDestinationFailureAndZ0State) {
  const std::string rem = "REM  Use 'gotil main' command to run until main procedure.";
  const std::string z0_on = "mm.l FFFEC054 0  ; enable the Z0 core temporarily so we can load";
  const std::string z0_off = "mm.l FFFEC054 FFFFFFFF  ; put Z0 core back into reset";
  // Device 2 is the single-core part and 6 the dual-core part, as the case names show. An empty
  // says string means no message is checked.
  const struct {
    const char* name;
    uint8_t device;
    std::string files;
    bool binary, ram, flash, gotil, z0_debug, ram_ok;
    std::map<std::string, bool> flash_results;
    std::vector<std::string> commands;
    const char* says;
  } cases[] = {
      {"ram", 2, "f.elf", true, true, false, true, false, true, {}, {"Clearmap", "Hload f.elf", rem, "gotil main"}, ""},
      {"ram fails", 2, "f.elf", true, true, false, true, false, false, {}, {"Clearmap", "Hload f.elf"},
       "Failure downloading binary code into RAM!"},
      {"two files, Z0 in reset", 6, "a.elf;b.elf", true, true, false, false, false, true, {},
       {"Clearmap", z0_on, "Z1Hload a.elf", "Z0Hload b.elf", z0_off, rem}, ""},
      {"two files, Z0 stopped", 6, "a.elf ; b.elf", true, true, false, false, true, true, {},
       {"Clearmap", "Z1Hload a.elf", "Z0Hload b.elf", rem}, ""},
      {"two files, single core", 2, "a.elf;b.elf", true, true, false, false, false, true, {}, {"Clearmap"},
       "ERROR - Dual file loading not yet supported for this processor!"},
      {"one file, dual core", 6, "f.elf", true, true, false, false, false, true, {},
       {"Clearmap", "Z1Hload f.elf", "Z0Hloadmap f.elf", rem}, ""},
      {"flash", 2, "f.elf", true, false, true, false, false, true, {}, {"FLOAD f.elf", "Clearmap", "Hloadmap f.elf", rem}, ""},
      {"flash fails", 2, "f.elf", true, false, true, true, false, true, {{"f.elf", false}}, {"FLOAD f.elf"}, ""},
      {"flash, first fails", 6, "a.elf;b.elf", true, false, true, true, false, true, {{"a.elf", false}}, {"FLOAD a.elf"}, ""},
      {"flash, second fails", 6, "a.elf;b.elf", true, false, true, true, false, true, {{"b.elf", false}},
       {"FLOAD a.elf", "FLOADNOERASE b.elf"}, ""},
      {"debug only", 6, "f.elf", false, true, false, true, false, true, {}, {"Clearmap", "Z1Hloadmap f.elf", "Z0Hloadmap f.elf"}, ""},
      {"debug only, two files", 6, "a.elf;b.elf", false, false, false, false, false, true, {},
       {"Clearmap", "Z1Hloadmap a.elf", "Z0Hloadmap b.elf"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::output_state.output.clear();
    reset_load_dialog();
    ppc::device().device_type_code = c.device;
    // With Z0 stopped in debug the plan loads it directly. With Z0 not in debug (osr_ready with
    // its low four bits cleared) it wraps the Z0 load in the two mm.l lines that release Z0 and
    // put it back into reset.
    ppc::target().core(ppc::core_id::core2).once_status = c.z0_debug ? ppc::osr_in_debug : ppc::osr_ready & ~0xFu;
    flash_results = c.flash_results;
    ram_result = readers::ram_load_result() = c.ram_ok;  // prefixed loads stop at the test's core switch
    auto& l = load_dialog();
    l.binary_load_enabled = c.binary;
    l.load_files = c.files;
    // The kind follows the file list: one name gives 1, and "a.elf ; b.elf" contains a semicolon
    // and gives 2.
    l.load_kind = c.files.find(';') == std::string::npos ? 1 : 2;
    l.bin_to_ram = c.ram;
    l.bin_to_flash = c.flash;
    l.gotil_main = c.gotil;
    // busy is set beforehand, so the check after the plan shows that run_load_plan left it as it
    // found it.
    shell::app_state.busy = true;
    run_load_plan();
    EXPECT_EQ(echoed(), c.commands);
    if (*c.says) {
      EXPECT_TRUE(said(c.says));
    }
    EXPECT_TRUE(shell::app_state.busy);  // put back
  }
}

// Copies the dialog's controls at the moment the modal opens, so captions and enabled states can
// be checked. It returns answer, which stays false, so each show ends as Cancel.
struct FakeLoadView final : load_dialog_view {
  bool answer = false;
  load_dialog_controls shown;
  bool show_load_modal() override {
    shown = load_dialog().controls;
    return answer;
  }
};

TEST_F(LoadPlanTest, CaptionsAndEnabledStatesByDeviceAndProgrammer) {
  FakeLoadView view;
  load_dialog_form.install(view);
  ppc::device().device_type_code = 2;
  // A programmer path that names no file leaves flash loading disabled.
  load_dialog().programmer_path = (root / "nothing_here").string();
  show_load_dialog();
  EXPECT_EQ(view.shown.caption, "MPC55xx File Load Dialog - Debug and Object Information");
  EXPECT_EQ(view.shown.single_caption, "Load a single debug/binary file");
  EXPECT_EQ(view.shown.file1_label, "Load File :");
  EXPECT_TRUE(view.shown.single_checked);
  EXPECT_FALSE(view.shown.multi_enabled);
  EXPECT_FALSE(view.shown.flash_enabled);  // no programmer beside the program
  EXPECT_TRUE(view.shown.ram_checked);
  EXPECT_FALSE(view.shown.flash_controls_enabled);
  EXPECT_TRUE(echoed().empty());  // Cancel runs nothing

  ppc::device().device_type_code = 6;
  // Creating the file at the programmer path is what enables the flash choice in the second show.
  std::ofstream(root / "Flshw") << "x";
  load_dialog().programmer_path = (root / "Flshw").string();
  show_load_dialog();
  EXPECT_EQ(view.shown.caption, "MPC55xx Dual Core File Load Dialog - Debug and Object Information");
  EXPECT_EQ(view.shown.file1_label, "Z1/Z0 File :");
  EXPECT_TRUE(view.shown.multi_enabled);
  EXPECT_TRUE(view.shown.flash_enabled);
  // The debug-information-only variant changes the caption and hides the binary options.
  show_load_debug_info_dialog();
  EXPECT_EQ(view.shown.caption, "MPC55xx Dual Core File Load Dialog - Debug Information Only");
  EXPECT_FALSE(view.shown.options_visible);
}

TEST_F(LoadPlanTest, SettingsRoundTripThroughPpcnexus) {
  ppc::device().device_type_code = 2;
  auto& l = load_dialog();
  l.load_kind = 2;
  // Blanks around the names are trimmed on save: FILE2 comes back as "a.elf", and a reload joins
  // the names as "a.elf;b.elf".
  l.load_files = " a.elf ; b.elf ";
  l.bin_to_flash = true;
  l.bin_to_ram = false;
  l.flash_algorithm = "/alg/x.QAL";
  l.flash_base_address = "00004000";
  l.gotil_main = true;
  save_load_dialog_settings();
  const std::string desk = shell::app_state.desktop_file_name;
  EXPECT_EQ(shell::read_ini_string(desk, "PPCNEXUS", "FILE2", "", true), "a.elf");
  EXPECT_EQ(shell::read_ini_string(desk, "PPCNEXUS", "ALGORITHM2", "", true), "/alg/x.QAL");
  reset_load_dialog();
  read_load_dialog_settings();
  EXPECT_EQ(l.load_kind, 2);
  EXPECT_EQ(l.load_files, "a.elf;b.elf");
  EXPECT_TRUE(l.bin_to_flash);
  EXPECT_FALSE(l.bin_to_ram);
  EXPECT_EQ(l.flash_algorithm, "/alg/x.QAL");
  EXPECT_EQ(l.flash_base_address, "00004000");
  EXPECT_TRUE(l.gotil_main);
  // Nothing stored: one file, RAM, the device's default algorithm.
  std::filesystem::remove(desk);
  reset_load_dialog();
  read_load_dialog_settings();
  EXPECT_EQ(l.load_kind, 1);
  EXPECT_TRUE(l.bin_to_ram);
  EXPECT_EQ(std::filesystem::path(l.flash_algorithm).filename(), "Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL");
}

TEST_F(LoadPlanTest, ScriptLinesAndRefusedNames) {
  auto& l = load_dialog();
  l.flash_algorithm = "/alg/a.QAL";
  l.flash_base_address = "00000000";
  // The name is trimmed, and the lines end in CRLF in this order: the header, CM with algorithm
  // and base address, SS with the file, then EM, BM, PM and VM when erasing is asked for.
  ASSERT_TRUE(write_flash_script("  app.s19 ", true));
  std::ifstream in(flash_script_path());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            ";Automatically generated script file for PPCNEXUS flash programming\r\nCM /alg/a.QAL 00000000\r\n"
            "SS app.s19\r\nEM\r\nBM\r\nPM\r\nVM\r\n");
  std::vector<std::string> lines;
  std::string reason;
  // Without erase the script has five lines, the header, CM, SS, PM and VM, because EM and BM are
  // left out.
  ASSERT_TRUE(flash_script_lines("app.s19", false, lines, reason));
  EXPECT_EQ(lines.size(), 5u);  // no EM, no BM
  // A name is refused if it contains a semicolon, contains a newline that would add a script line,
  // or is 260 characters long. Each refusal reports "not written".
  for (const std::string& bad : std::vector<std::string>{"a;b.s19", "a\nPM.s19", std::string(260, 'x')}) {
    EXPECT_FALSE(write_flash_script(bad, true));
    EXPECT_NE(last().find("not written"), std::string::npos);
  }
}

TEST(FlashProgrammerArguments, EachPortInAFormTheProgrammerTakes) {
  const struct {
    uint8_t family;
    int port;
    std::string description, ip;
    std::vector<std::string> tail;
  } cases[] = {
      {0, 1, "LPT1 : $0378", "", {"interface=WIREPPC", "port=1"}},
      {0, 5, "LPT5 : $0278", "", {"interface=WIREPPC", "5"}},
      {0, 11, "PCI1 : card", "", {"port=PCI1"}},
      {1, 21, "USB1 : cable", "", {"interface=USBTETHERBOX", "port=USB1"}},
      {2, 41, "COM1 : programmer", "", {"interface=VORTEXAMAX", "port=COM1"}},
      {2, 101, "USB1 : programmer", "", {"interface=VORTEXAMAX", "port=USB1"}},
      {2, 61, "Ethernet", "127.0.0.1", {"interface=VORTEXAMAX", "port=127.0.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The first four arguments are always the mode flag ("!" here, "?" when the first argument is
    // true), the script path, "BDM_SPEED" and the speed. The tail depends on family and port. In
    // these cases family 0 gives WIREPPC, or a bare "5" for port 5, or only port=PCI1 for the
    // card. Family 1 gives USBTETHERBOX, and family 2 gives VORTEXAMAX with COM, USB or the IP
    // address.
    auto a = flash_programmer_arguments(false, "/h/ppcnexus_script.cfg", 3, c.family, c.port, c.description, c.ip);
    std::vector<std::string> head(a.begin(), a.begin() + 4), tail(a.begin() + 4, a.end());
    EXPECT_EQ(head, (std::vector<std::string>{"!", "/h/ppcnexus_script.cfg", "BDM_SPEED", "3"}));
    EXPECT_EQ(tail, c.tail);
  }
  EXPECT_EQ(flash_programmer_arguments(true, "s", 0, 0, 1, "LPT1", "")[0], "?");
}

struct FakeChild : platform::Processes {
  platform::child_result result;
  std::string program;
  std::vector<std::string> args;
  bool quiet_seen = false;
  int start(const std::string& p, const std::vector<std::string>& a, int& id) override {
    program = p;
    args = a;
    quiet_seen = shell::app_state.quiet;
    id = 1;
    return result.how == ending::not_started ? result.code : 0;
  }
  std::optional<platform::child_result> wait(int, unsigned) override { return result; }
  void reap_finished() override {}
};

// Connects a simulated mpc5554 and installs the fake child. Teardown removes the fake before
// closing the target, so nothing else reaches it.
struct E2EFlashHandOff : LoadPlanTest {
  testing_fakes::SimTarget t;
  FakeChild child;
  void SetUp() override {
    LoadPlanTest::SetUp();
    t.connect("mpc5554");
    platform::set_processes(&child);
    load_dialog().programmer_path = "/opt/zdb/Flshw";
    load_dialog().flash_algorithm = "/alg/a.QAL";
  }
  void TearDown() override {
    platform::set_processes(nullptr);
    t.close();
    LoadPlanTest::TearDown();
  }
};

TEST_F(E2EFlashHandOff, EachEndingHasItsOwnLineAndEverythingIsPutBack) {
  const struct {
    platform::child_result r;
    bool ok;
    std::string line;
  } cases[] = {
      {{ending::exited, 0}, true, "Flash programming successful!"},
      {{ending::exited, 54}, false, "Failure during Flash programming! Error 54 occurred."},
      {{ending::not_started, 2}, false,
       "Failure during Flash programming! The flash programmer /opt/zdb/Flshw could not be started: No such file or directory."},
      {{ending::signalled, 9}, false, "Failure during Flash programming! The flash programmer was ended by signal 9."},
      {{ending::still_running, 0}, false,
       "Failure during Flash programming! The debugger is ending while the flash programmer still runs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    shell::output_state.output.clear();
    // The reset count is taken before each run, so a reset done by the hand-off shows up as an
    // increase.
    const uint64_t resets = t.board->counters.resets;
    child.result = c.r;
    // busy, quiet and polling are set to known values so the checks after the run show each one
    // restored. quiet_seen shows quiet was on while the child started.
    shell::app_state.busy = true;
    shell::app_state.quiet = false;
    shell::app_state.polling_allowed = true;
    EXPECT_EQ(run_flash_programmer(), c.ok);
    EXPECT_TRUE(said(c.line));
    EXPECT_TRUE(said("Flash programmer started...") && said("Flash programmer finished."));
    EXPECT_EQ(said("Use the 'FSETUP' command to reconfigure the programming algorithm"), !c.ok);
    EXPECT_TRUE(child.quiet_seen);
    EXPECT_TRUE(shell::app_state.busy);
    EXPECT_FALSE(shell::app_state.quiet);
    EXPECT_TRUE(shell::app_state.polling_allowed);
    // The target is reset once the port is back; a programmer still running keeps both.
    EXPECT_EQ(t.board->counters.resets > resets, c.r.how != ending::still_running);
  }
  EXPECT_EQ(child.program, "/opt/zdb/Flshw");
  EXPECT_EQ(child.args[1], flash_script_path());
  // The shadow block is refused before anything runs.
  child.program.clear();
  // An algorithm file named Shadow_Block is refused before any child starts, which the empty
  // program name confirms.
  load_dialog().flash_algorithm = "/alg/Shadow_Block.QAL";
  EXPECT_FALSE(run_flash_programmer());
  EXPECT_TRUE(said("Error - ZDB will not perform FLASH programming on the shadow block of MPC55xx devices"));
  EXPECT_TRUE(child.program.empty());
}

// FSETUP asks for the algorithm, then the base address in its own box, and says when both are set; a
// cancelled box changes nothing and says nothing.
TEST_F(LoadPlanTest, FsetupAsksInItsOwnWordsAndSaysWhenDone) {
  // The algorithm file must exist for the file dialog's answer to be taken.
  std::ofstream(root / "prog" / "mine.qal") << "x";
  // The first pass cancels the base-address box and the second confirms it.
  for (const bool confirm : {false, true}) {
    shell::output_state.output.clear();
    dialogs.shown.clear();
    // Answers are queued in the order the boxes open: the file dialog takes mine.qal, then the
    // input box returns " 20000 ", which is stored trimmed as "20000".
    dialogs.file_answers.push_back({true, (root / "prog" / "mine.qal").string()});
    dialogs.input_answers.push_back({confirm, " 20000 "});
    fsetup_handler();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].title, "Specify Programming Algorithm to Use!");
    EXPECT_EQ(dialogs.shown[1].kind, "input");
    EXPECT_EQ(dialogs.shown[1].title, "Specify FLASH Base Address (in Hex)");
    EXPECT_EQ(dialogs.shown[1].text, "Base Address");
    EXPECT_EQ(said("FLASH algorithm and base address specified successfully."), confirm);
    EXPECT_EQ(load_dialog().flash_settings_chosen, confirm);
    EXPECT_EQ(load_dialog().flash_base_address, confirm ? "20000" : "00000000");  // a cancel keeps the default
  }
}

}  // namespace
}  // namespace zdb::test
