// Every layer's command handlers are registered before the program connects: the reset script that
// the connection runs reaches run control's handlers, not the no-link placeholders. The shipped
// program on the simulated board, both devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using namespace zdb::test;

namespace {

class E2ECommandRegistry : public ::testing::TestWithParam<const char*> {};

TEST_P(E2ECommandRegistry, TheStartUpResetScriptReachesRunControl) {
  const fs::path dir = fresh_program_folder("zcr");
  std::ofstream(dir / "reset.mac") << "PC 40000100\n";
  std::ofstream(dir / "t.mac") << "logfile run.log\nreg\nquit\n";
  const pid_t pid = start_program(dir, "ZdbPPCw", {"-resetfile", (dir / "reset.mac").string(), "-SCRIPTFILE", "t.mac"},
                                  {{"ZDB_SIM", GetParam()}});
  ASSERT_EQ(wait_for_program(pid, 60), 0) << slurp(dir / "program.err");
  const std::string log = slurp(dir / "home" / "run.log");
  const size_t reg = log.find(">reg\n");
  ASSERT_NE(reg, std::string::npos) << log;
  EXPECT_NE(log.find("PC 40000100 ", reg), std::string::npos) << log;  // "Z1PC" on the MPC5516
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, E2ECommandRegistry, ::testing::Values("mpc5554", "mpc5516"));

}  // namespace
