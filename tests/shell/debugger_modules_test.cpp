// The debugger's module start must leave both cores' debug stores ready for a load, with the
// registered readers in them; module end closes them again.
#include <gtest/gtest.h>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "apps/ZdbPPCw/wiring.h"
#include "shell/host_commands.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"

using namespace zdb;

TEST(DebuggerModules, StartReadiesBothStoresWithTheReadersAndEndClosesThem) {
  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();

  wiring::start_debugger_modules();
  for (uint8_t core : {uint8_t{1}, uint8_t{2}}) {
    const debuginfo::core_store& s = debuginfo::store_of(core);
    EXPECT_TRUE(s.store_ready) << "core " << int(core);
    EXPECT_NE(s.deb.load_file_filter.find("All Debug/Object Files"), std::string::npos) << "core " << int(core);
    EXPECT_NE(s.deb.load_file_filter.find("*.elf"), std::string::npos) << s.deb.load_file_filter;
  }
  // DEBUG1 switches the loader's trace on in the current store.
  ASSERT_TRUE(shell::debug_info.installed());
  shell::debug_info().set_load_trace(true);
  EXPECT_TRUE(debuginfo::current_store().deb.load_trace);
  wiring::end_debugger_modules();
  EXPECT_FALSE(debuginfo::store_of(1).store_ready);
  EXPECT_FALSE(debuginfo::store_of(2).store_ready);

  debuginfo::reset_debug_stores();
  debuginfo::reset_debug_context();
  debuginfo::reset_registered_debug_readers();
  shell::reset_host_commands();
}
