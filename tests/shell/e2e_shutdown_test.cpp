// The debugger's own start-up service at the end of a session on the simulated board: the connection
// settings go to the desktop file and the core is left running.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/ZdbPPCw/wiring.h"
#include "tests/common/seam_checks.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "links/connection_dialog.h"
#include "links/port_table.h"
#include "platform/ini_file.h"
#include "ppc/reset_connect.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/host_commands.h"
#include "shell/startup.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;

TEST(E2EShutdown, SavesTheSettingsAndLeavesTheCoreRunning) {
  const std::string desktop = shell::settings_file_path(shell::app_state.desktop_file_name);
  // Clearing the INI cache and deleting the desktop file first means the values read back below
  // can only come from this shutdown.
  platform::reset_ini_cache();
  std::filesystem::remove(desktop);
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
  testing_fakes::SimTarget t;
  t.connect("mpc5554");
  ASSERT_FALSE(HasFatalFailure());
  zdb::test::forget_registered_seams();  // a seam the wiring leaves out fails
  wiring::start_debugger_modules();
  // Port 1 and a reset delay of 40 differ from the read defaults of 0 used below, so a match there
  // shows that shutdown wrote these settings.
  links::connection_settings().port = 1;
  links::connection_settings().reset_delay = 40;
  ppc::reset_connect().target_connected = true;
  shell::startup_target().shutdown_target_link();
  // After shutting the link down, core 0 of the simulated board must be in Running mode, not
  // halted.
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Running);
  platform::IniFile ini(desktop);
  EXPECT_EQ(ini.read_integer("STARTUP", "PORT", 0), 1);
  EXPECT_EQ(ini.read_integer("STARTUP", "RESET_DELAY", 0), 40);
  // Only the presence of this key in the STARTUP12 section is checked, not its value.
  EXPECT_TRUE(ini.value_exists("STARTUP12", "zdb_always_reset_on_startup"));

  // The teardown ends the wiring and resets each module's state, then deletes the desktop file and
  // clears the cache again, so later tests start without this test's state.
  wiring::end_debugger_modules();
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
  shell::reset_host_commands();
  links::reset_connection_dialog();
  links::reset_port_table();
  ppc::reset_reset_connect_state();
  t.close();
  std::filesystem::remove(desktop);
  platform::reset_ini_cache();
}
