// The debug options dialog: defaults then Cancel change nothing, OK reaches each owner, the two
// PPCCONFIG keys are kept and the watchdog option starts NO.
#include <gtest/gtest.h>

#include "shell/shell_fixture.h"
#include "shell/desktop_file.h"
#include "links/connection_dialog.h"
#include "ppc/target_memory.h"
#include "debuginfo/debug_store.h"
#include "windows/debug_options.h"
#include "windows/forms/TAboutBox.h"

#include <QLabel>

namespace zdb::test {
namespace {

using namespace zdb::windows;

struct ScriptedOptions final : debug_options_view {
  std::function<bool()> answer;
  bool show_options_modal() override { return answer(); }
};

struct DebugOptionsTest : ShellTest {
  ScriptedOptions view;
  void SetUp() override {
    ShellTest::SetUp();
    shell::app_state.desktop_file_name = (root / "prog" / "PPsetup.dsk").string();
    reset_debug_options();
    debug_options_form.install(view);
  }
  void TearDown() override {
    reset_debug_options();
    links::connection_settings() = {};
    ppc::memory_state().use_64bit_SPE_writes_during_blocking = true;
    ShellTest::TearDown();
  }
};

TEST_F(DebugOptionsTest, DefaultThenCancelIsANoOpAndOkReachesEveryOwner) {
  links::connection_settings().show_hstep_assembly_details = true;  // the default button says NO
  view.answer = [] {
    debug_options_defaults();
    return false;
  };
  show_debug_options_dialog();
  EXPECT_TRUE(links::connection_settings().show_hstep_assembly_details);

  view.answer = [] {
    debug_options().lists = {1, 1, 0, 1, 0, 1};
    return true;
  };
  show_debug_options_dialog();
  const auto& c = links::connection_settings();
  EXPECT_FALSE(c.always_reset_on_startup);
  EXPECT_FALSE(c.continually_poll_device_status);
  EXPECT_TRUE(c.show_hstep_assembly_details);
  EXPECT_EQ(debuginfo::get_pc_on_load_flag(), 0);
  EXPECT_TRUE(debug_options().disable_watchdog);
  EXPECT_FALSE(ppc::memory_state().use_64bit_SPE_writes_during_blocking);

  // The two PPCCONFIG keys go out at the end and come back at the next start; the watchdog does not.
  debug_options_destroy();
  debuginfo::set_pc_on_load_flag(1);
  ppc::memory_state().use_64bit_SPE_writes_during_blocking = true;
  debug_options_create();
  EXPECT_EQ(debuginfo::get_pc_on_load_flag(), 0);
  EXPECT_FALSE(ppc::memory_state().use_64bit_SPE_writes_during_blocking);
  EXPECT_FALSE(debug_options().disable_watchdog);
  debuginfo::set_pc_on_load_flag(1);
}

TEST(GuiAboutBox, ProductNamesAndTheSystemLine) {
  TAboutBox debugger;
  EXPECT_EQ(debugger.ProductName->text(), "ZDBPPCNEXUS Debugger");
  EXPECT_EQ(debugger.Version->text(), "Version 1.15.00.00");
  EXPECT_EQ(debugger.OSLabel->text(), "For Linux");
  TAboutBox programmer(nullptr, true);
  EXPECT_EQ(programmer.ProductName->text(), "CFLSHPPCZ Programmer");
}

}  // namespace
}  // namespace zdb::test
