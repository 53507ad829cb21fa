// Every refresh a command asks for reaches the windows through the one refresh seam: through the
// debugger's own wiring on the simulated board, windows that hear only that seam see what LOAD,
// LOADMAP and a step refresh.
#include "core_test_support.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/ZdbPPCw/wiring.h"
#include "tests/common/seam_checks.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "ppc/reset_connect.h"
#include "readers/image_load.h"
#include "shell/command_services.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "tests/common/recording_windows.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;

namespace {

struct E2EWindowRefresh : ::testing::Test {
  testing_fakes::SimTarget t;
  zdb::test::recording_windows windows;  // every window shown
  void SetUp() override {
    windows.code_windows = 1;
    windows.memory_windows = windows.variables_visible = windows.cpu_window = true;
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    readers::reset_image_load_state();
    t.connect("mpc5554");
    ASSERT_FALSE(HasFatalFailure());
    zdb::test::forget_registered_seams();  // a seam the wiring leaves out fails
    wiring::start_debugger_modules();
    shell::load_target_command_table();
    shell::load_gui_command_table();
    testing_fakes::capture_output();
    shell::window_refresh.install(windows);  // over the windows the wiring installed
  }
  void TearDown() override {
    wiring::end_debugger_modules();
    shell::reset_command_table_state();
    shell::reset_host_commands();
    ppc::reset_reset_connect_state();
    readers::reset_image_load_state();
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    t.close();
  }
  // The refreshes one command line asks for.
  std::vector<std::string> refreshes_of(const std::string& line) {
    windows.calls.clear();
    shell::execute_command(line);
    return windows.calls;
  }
};

bool has(const std::vector<std::string>& calls, const char* what) {
  return std::find(calls.begin(), calls.end(), what) != calls.end();
}

TEST_F(E2EWindowRefresh, LoadLoadmapAndStepRefreshThroughTheOneSeam) {
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  struct Case {
    std::string line;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"load " + elf,
       {"update_variables_windows_lists", "refresh_code_window", "refresh_memory_windows",
        "refresh_variables_windows", "refresh_cpu_window"}},
      {"loadmap " + elf,
       {"update_variables_windows_lists", "refresh_code_window", "refresh_memory_windows",
        "refresh_variables_windows", "refresh_cpu_window"}},
      {"st", {"refresh_cpu_window", "refresh_stack_window", "refresh_code_window", "refresh_memory_windows"}},
  };
  for (const Case& c : cases) {
    const auto calls = refreshes_of(c.line);
    for (const char* what : c.expected)
      EXPECT_TRUE(has(calls, what)) << c.line << ": no " << what << " refresh\n"
                                    << ::testing::PrintToString(testing_fakes::output_lines());
  }
}

}  // namespace
