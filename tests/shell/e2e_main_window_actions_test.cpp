// The main window's run buttons and Reload through the debugger's own wiring, on a device the target
// layer has identified on the simulated board.
#include "core_test_support.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/ZdbPPCw/wiring.h"
#include "tests/common/seam_checks.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "ppc/reset_connect.h"
#include "ppc/run_commands.h"
#include "ppc/target_context.h"
#include "readers/image_load.h"
#include "readers/load_command.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "shell/main_window.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

struct E2EMainWindowActions : ::testing::TestWithParam<const char*> {
  testing_fakes::SimTarget t;
  platform::ScriptedDialogs boxes;
  fs::path dir;

  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zmw");
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    readers::reset_image_load_state();
    t.connect(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    zdb::test::forget_registered_seams();  // a seam the wiring leaves out fails
    wiring::start_debugger_modules();
    shell::load_target_command_table();
    shell::load_gui_command_table();
    platform::set_dialogs(&boxes);
    testing_fakes::capture_output();
  }
  void TearDown() override {
    platform::set_dialogs(nullptr);
    wiring::end_debugger_modules();
    shell::reset_command_table_state();
    shell::reset_host_commands();
    ppc::reset_reset_connect_state();
    readers::reset_image_load_state();
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    t.close();
    fs::remove_all(dir);
  }
  bool dual() const { return std::string(GetParam()) == "mpc5516"; }
};

// On the dual-core device the six run buttons send the all-core forms, elsewhere the plain ones.
TEST_P(E2EMainWindowActions, RunButtonsFollowTheIdentifiedDevice) {
  struct Case {
    int tag;
    const char* plain;
    const char* all;
  };
  const std::vector<Case> cases = {{4, "step", "stepall"},  {5, "stepfor", "stepforall"},    {6, "go", "goall"},
                                   {81, "HST", "HSTEPALL"}, {82, "HSTEPFOR", "HSTEPFORALL"}, {83, "HGO", "HGOALL"}};
  for (const Case& c : cases) EXPECT_EQ(shell::speed_button_action(c.tag).command, dual() ? c.all : c.plain) << c.tag;
  // The Execute menu keeps its plain words on every device.
  EXPECT_EQ(shell::menu_action(22).command, "Step");
}

// The Step button steps every core the device has: on the dual-core device Z0 (on VLE no-ops) moves
// with Z1; the single core of the others moves by one Book E no-op.
TEST_P(E2EMainWindowActions, StepButtonStepsEveryCoreOfTheDevice) {
  const uint8_t vle_nops[8] = {0x44, 0x00, 0x44, 0x00, 0x44, 0x00, 0x44, 0x00};
  const uint8_t booke_nops[8] = {0x60, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00};
  ASSERT_TRUE(t.board->load_bytes(0x40000100, dual() ? vle_nops : booke_nops, 8));
  shell::execute_command(dual() ? "z0 pc 40000100" : "pc 40000100");
  auto& core = ppc::target().core(dual() ? ppc::core_id::core2 : ppc::core_id::core1);
  auto pc = [&] { return dual() ? core.saved_pc : ppc::target().target_pc; };
  ASSERT_EQ(pc(), 0x40000100u);
  ASSERT_TRUE(shell::perform_action(shell::speed_button_action(4)));
  EXPECT_EQ(pc(), dual() ? 0x40000102u : 0x40000104u) << ::testing::PrintToString(testing_fakes::output_lines());
}

// Reload (the tool button and F3's menu item) repeats the file the last load took.
TEST_P(E2EMainWindowActions, ReloadNamesTheLastLoadedFile) {
  // One S3 record of four bytes at 0x40000200, its checksum the ones' complement of the byte sum.
  const uint8_t rec[] = {0x09, 0x40, 0x00, 0x02, 0x00, 0x44, 0x00, 0x44, 0x00};
  unsigned sum = 0;
  std::string line = "S3";
  for (uint8_t b : rec) {
    sum += b;
    line += shell::hex_byte(b);
  }
  line += shell::hex_byte(uint8_t(~sum));
  const std::string s19 = (dir / "app.s19").string();
  std::ofstream(s19) << line << "\nS70500000000FA\n";
  EXPECT_EQ(shell::speed_button_action(2).command, "loadall ");  // nothing loaded yet: the loader asks
  shell::execute_command("loadall " + s19);
  ASSERT_EQ(readers::image_load_state.last_loaded_file, s19) << ::testing::PrintToString(testing_fakes::output_lines());
  EXPECT_EQ(shell::speed_button_action(2).command, "loadall " + s19);
  EXPECT_EQ(shell::menu_action(12).command, "HLoad " + s19);
}

// The dispatcher's link check follows every target command, whichever layer registered its handler:
// the loaders, the windows and run control alike read the JTAG ID once the command is done.
TEST_P(E2EMainWindowActions, EveryTargetCommandEndsWithTheLinkCheck) {
  const std::string s19 = (dir / "none.s19").string();
  std::ofstream(s19) << "S70500000000FA\n";
  for (const std::string& line : {"verify " + s19, "loadall " + s19, std::string("clearspr"), std::string("nobr")}) {
    const uint64_t before = t.board->counters.once_id_reads;
    shell::execute_command(line);
    EXPECT_GT(t.board->counters.once_id_reads, before) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, E2EMainWindowActions, ::testing::Values("mpc5554", "mpc5516"));

}  // namespace
