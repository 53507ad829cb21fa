// The load dialog with nobody at the screen, in the debugger's own wiring with its forms offscreen and the
// simulated board: the dialog itself takes Cancel, and its load plan (what OK runs, as a command-line load
// does) loads a firmware-shaped program without waiting in the p_paddr question: the choice made before
// (p_vaddr) stands, and both the command window and stderr say so.
#include <gtest/gtest.h>

#include <filesystem>

#include "readers/elf_reader.h"
#include "shell/command_window.h"
#include "tests/common/program_run.h"
#include "tests/shell/debugger_session.h"
#include "tests/shell/modal_watchdog.h"
#include "windows/forms/TLoadDialog1.h"
#include "windows/load_dialog.h"

namespace zdb::test {
namespace {

namespace fs = std::filesystem;

struct GuiUnattendedLoads : ::testing::Test {
  testing_fakes::SimTarget t;
  fs::path dir;
  void SetUp() override {
    dir = fresh_program_folder("gu");
    readers::reset_elf_reader_state();
    start_debugger_session(t, "mpc5554");
    windows::reset_load_dialog();
  }
  void TearDown() override {
    windows::reset_load_dialog();
    end_debugger_session(t);
    readers::reset_elf_reader_state();
    fs::remove_all(dir);
  }
};

TEST_F(GuiUnattendedLoads, LoadDialogAndItsPlanTakeTheDefaultsWithoutWaiting) {
  const fs::path elf = dir / "firmware.elf";
  outside_tool("LINK_SCRIPT=" + fixture_path("sim/firmware.ld") + " sh " + fixture_path("sim/build.sh") + " " +
               fixture_path("sim/structs.c") + " " + elf.string() + " -O0 -gdwarf-2 -gstrict-dwarf");
  const uint32_t arr = nm_address(elf, "arr");  // int arr[12] = {9, ...}: initialised data, run at p_vaddr
  ASSERT_GE(arr, 0x40008000u);
  TLoadDialog1 dialog;
  modal_watchdog watchdog(3000);

  testing_fakes::capture_output();
  testing::internal::CaptureStderr();
  shell::execute_command("hloaddialog");
  auto& c = windows::load_dialog().controls;
  c.single_checked = true, c.multi_checked = false, c.ram_checked = true, c.flash_checked = false;
  c.file1 = elf.string();
  windows::load_dialog_ok();
  windows::run_load_plan();
  const std::string err = testing::internal::GetCapturedStderr();
  std::string said;
  for (const auto& l : testing_fakes::output_lines()) said += l + "\n";

  EXPECT_FALSE(watchdog.waited);
  EXPECT_NE(err.find(dialog.windowTitle().toStdString() + ": nobody to answer, Cancel taken."), std::string::npos) << err;
  EXPECT_NE(err.find("Warning: nobody to answer, the address field chosen before kept."), std::string::npos) << err;
  const std::string vaddr =
      "WARNING - ELF program headers give p_paddr load addresses other than p_vaddr; loading at p_vaddr.";
  EXPECT_NE(err.find(vaddr), std::string::npos) << err;
  EXPECT_NE(said.find(vaddr), std::string::npos) << said;
  EXPECT_NE(said.find("File loaded properly."), std::string::npos) << said;
  EXPECT_EQ(target_word(t, arr), 9u);
}

}  // namespace
}  // namespace zdb::test
