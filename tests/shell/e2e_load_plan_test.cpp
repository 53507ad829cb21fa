// The file-load plan with the debugger's own wiring against the simulated dual-core board: a Book E
// program for Z1 and a VLE program for Z0 land in SRAM byte for byte as objcopy lays out their
// PT_LOAD segments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ppc/core_context.h"
#include "ppc/run_commands.h"
#include "readers/load_command.h"
#include "ppc/target_context.h"
#include "shell/command_window.h"
#include "tests/common/program_run.h"
#include "tests/shell/debugger_session.h"
#include "windows/load_dialog.h"

namespace fs = std::filesystem;

namespace zdb::test {
namespace {

std::vector<uint8_t> bytes_of(const fs::path& file) {
  const std::string s = slurp(file);
  return {s.begin(), s.end()};
}

struct E2ELoadPlanDualCore : ::testing::Test {
  fs::path dir;
  testing_fakes::SimTarget t;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zdb_plan_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    start_debugger_session(t, "mpc5516");
    windows::reset_load_dialog();
    testing_fakes::capture_output();
  }
  void TearDown() override {
    windows::reset_load_dialog();
    end_debugger_session(t);
    fs::remove_all(dir);
  }
};

// Z0 stopped (as the board's start left it) or held in reset through its reset control: the plan
// releases a held Z0 for its load and holds it again after.
TEST_F(E2ELoadPlanDualCore, AFilePerCoreLandsInSram) {
  const fs::path z1 = build_program(dir, "z1", "-me500", 0x40000000,
                                    "  li 3,7\n  mtlr 3\n  b .\n  .long 0x11223344, 0x55667788\n");
  const fs::path z0 = build_program(dir, "z0", "-mvle", 0x40004000, "  se_li 3,9\n  se_mtlr 3\n  se_b .\n  .long 0xCAFEF00D\n");
  ASSERT_FALSE(HasFailure());
  const std::string entry = "   ;Setting PC to Elf/Dwarf entry point of application.";
  const std::vector<std::string> loads = {"Z1Hload " + z1.string(), "pc 40000000" + entry, "Z0Hload " + z0.string(),
                                          "pc 40004000" + entry};
  const std::string rem = "REM  Use 'gotil main' command to run until main procedure.";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "Z0 held in reset" : "Z0 stopped");
    t.board->load_bytes(0x40000000, std::vector<uint8_t>(0x4100, 0).data(), 0x4100);
    if (held) shell::execute_command("mm.l FFFEC054 FFFFFFFF");
    testing_fakes::capture_output();
    windows::run_command_line_load(z1.string() + ";" + z0.string(), true, false, false, "", "", false);
    const auto lines = testing_fakes::output_lines();
    std::string all;
    std::vector<std::string> echoed;
    for (const auto& l : lines) {
      all += l + "\n";
      if (l.rfind(">\x01", 0) == 0) echoed.push_back(l.substr(2));
    }
    EXPECT_EQ(all.find("Failure downloading binary code into RAM!"), std::string::npos) << all;
    std::vector<std::string> want = {"Clearmap"};
    if (held) want.push_back("mm.l FFFEC054 0  ; enable the Z0 core temporarily so we can load");
    want.insert(want.end(), loads.begin(), loads.end());
    if (held) want.push_back("mm.l FFFEC054 FFFFFFFF  ; put Z0 core back into reset");
    want.push_back(rem);
    EXPECT_EQ(echoed, want) << all;
    for (const auto& [file, address] : {std::pair{dir / "z1.bin", 0x40000000u}, std::pair{dir / "z0.bin", 0x40004000u}}) {
      const auto bytes = bytes_of(file);
      ASSERT_FALSE(bytes.empty()) << file;
      EXPECT_EQ(t.peek(address, bytes.size()), bytes) << file << "\n" << all;
    }
    uint32_t z0_control = 0;
    ASSERT_EQ(t.board->bus_read(0xFFFEC054, 4, z0_control), sim::MemFault::None);
    EXPECT_EQ((z0_control & 2) != 0, held);  // Z0RST: held again after the loads
  }
}

}  // namespace
}  // namespace zdb::test
