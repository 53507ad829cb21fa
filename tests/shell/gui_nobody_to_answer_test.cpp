// Every modal form that a run with nobody at the screen can reach (the start-up load's p_paddr question,
// the load dialog, the firmware update offer, the connection dialog and its address and IP dialogs, the
// script options): none waits. Each returns its default at once and names itself and that default on
// stderr; a box still waiting after a while is closed, and the case fails rather than hangs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apps/ZdbPPCw/wiring.h"
#include "tests/common/seam_checks.h"
#include "links/connection_dialog.h"
#include "links/forms/TIPForm1.h"
#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "links/forms/Tconnectiondialog1.h"
#include "links/forms/Tlptaddrform.h"
#include "ppc/forms/Tzdbscriptsconfigform.h"
#include "readers/forms/TPHWarnBox.h"
#include "shell/forms/form_registry.h"
#include "tests/shell/modal_watchdog.h"
#include "windows/forms/TLoadDialog1.h"

namespace zdb::test {
namespace {

struct GuiNobodyToAnswer : ::testing::Test {
  void SetUp() override {
    forget_registered_seams();  // a seam the wiring leaves out fails
    wiring::start_debugger_modules();
  }
  void TearDown() override { wiring::end_debugger_modules(); }
};

TEST_F(GuiNobodyToAnswer, EveryReachableFormTakesItsDefaultAndSaysSo) {
  forms::FormRegistry& registry = forms::form_registry();
  registry.add_factory("Tlptaddrform", [] { return new Tlptaddrform; });
  registry.add_factory("TIPForm1", [] { return new TIPForm1; });
  registry.create("Tlptaddrform");
  registry.create("TIPForm1");
  struct Case {
    const char* what;
    std::function<std::string()> run;  // the caption the form names itself by
    const char* taken;
  };
  const Case cases[] = {
      {"p_paddr question",
       [] {
         EXPECT_FALSE(readers::ask_phwarn_box().has_value());
         return std::string("Warning");
       },
       "the address field chosen before kept"},
      {"load dialog",
       [] {
         TLoadDialog1 d;
         EXPECT_FALSE(d.show_load_modal());
         return d.windowTitle().toStdString();
       },
       "Cancel taken"},
      {"firmware update",
       [] {
         Taskupdate_bdmtetherbox1 d;
         d.show_modal(links::update_offer{"X.???", 1, 310, "3.10", "/nowhere/X.313", 313, "3.13"}, nullptr);
         return d.windowTitle().toStdString();
       },
       "the update not started"},
      {"connection dialog",
       [] {
         Tconnectiondialog1 d;
         EXPECT_EQ(d.show_modal(true), int(links::mr_cancel));
         return d.windowTitle().toStdString();
       },
       "Cancel taken"},
      {"parallel port address",
       [] {
         Tconnectiondialog1 d;
         d.show_lpt_address_dialog();
         return forms::form_registry().get<Tlptaddrform>("Tlptaddrform")->windowTitle().toStdString();
       },
       "Cancel taken"},
      {"programmer IP",
       [] {
         Tconnectiondialog1 d;
         d.show_ip_dialog();
         return forms::form_registry().get<TIPForm1>("TIPForm1")->windowTitle().toStdString();
       },
       "Cancel taken"},
      {"script options",
       [] {
         Tzdbscriptsconfigform d;
         EXPECT_EQ(d.show_script_options(), 0);
         return d.windowTitle().toStdString();
       },
       "Cancel taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modal_watchdog watchdog(2000);
    testing::internal::CaptureStderr();
    const std::string caption = c.run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(watchdog.waited);
    EXPECT_NE(err.find(caption + ": nobody to answer, " + c.taken + "."), std::string::npos) << err;
  }
  registry.destroy_all();
}

}  // namespace
}  // namespace zdb::test
