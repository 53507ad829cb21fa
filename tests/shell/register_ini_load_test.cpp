// IEEE695.INI over the debugger's own wiring: the start-up says nothing about it (nobody is there to
// read it yet); a load of IEEE-695 information, which names registers by its numbers, says when the
// file is missing, and an ELF load never does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "tests/shell/debugger_session.h"

namespace zdb::test {
namespace {

namespace fs = std::filesystem;

std::string said() {
  std::string all;
  for (const auto& l : testing_fakes::output_lines()) all += l + "\n";
  return all;
}

// Where the shipped data lies ("" for a data folder without the file); whether an IEEE-695 load says so.
struct RegisterIniLoad : ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(RegisterIniLoad, OnlyALoadThatNeedsTheFileSaysItIsMissing) {
  const auto [data, said_at_ieee_load] = GetParam();
  const fs::path empty = fs::path(ZDB_BINARY_DIR) / "register_ini_load";
  fs::create_directories(empty);
  const std::string saved = shell::app_state.program_folder;
  shell::app_state.program_folder = empty.string();
  setenv("ZDB_DATA", (*data ? fs::path(ZDB_SOURCE_DIR) / data : empty).c_str(), 1);
  const std::string missing = "Error loading register enumerations. Could not find IEEE695.INI";
  testing_fakes::SimTarget t;
  testing_fakes::capture_output();
  start_debugger_session(t, "mpc5554");
  EXPECT_EQ(said().find(missing), std::string::npos) << said();
  testing_fakes::capture_output();
  shell::execute_command("loadmap " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf");
  EXPECT_EQ(said().find(missing), std::string::npos) << said();
  testing_fakes::capture_output();
  shell::execute_command("loadmap " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/ieee695/app.695");
  EXPECT_NE(said().find("File loaded properly."), std::string::npos) << said();
  EXPECT_EQ(said().find(missing) != std::string::npos, said_at_ieee_load) << said();
  end_debugger_session(t);
  unsetenv("ZDB_DATA");
  shell::app_state.program_folder = saved;
  fs::remove_all(empty);
}

INSTANTIATE_TEST_SUITE_P(DataFolders, RegisterIniLoad,
                         ::testing::Values(std::make_pair("data", false), std::make_pair("", true)));

}  // namespace
}  // namespace zdb::test
