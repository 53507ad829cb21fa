// Fresh stores, core switch and module table for every test; command-window lines captured.
#pragma once

#include "tests/common/test_wiring.h"
#include "common/fake_services.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_state.h"
#include "shell/messages.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "ppc/target_context.h"

namespace zdb::debuginfo::test {

// The command window: every line the store writes lands in `lines`.
class StoreTest : public ::testing::Test, public shell::OutputSink {
 protected:
  std::vector<std::string> lines;

  void output_changed(const shell::ResponseList& list) override { lines = list.lines(); }
  void clear_lines() {
    shell::output_state.output.clear();
    lines.clear();
  }

  void SetUp() override {
    ppc::reset_target_context();
    reset_debug_context();
    reset_debug_stores();
    reset_source_modules();
    reset_registered_debug_readers();
    shell::reset_output_state();
    shell::command_output.install(*this);
  }
  void TearDown() override {
    zdb::shell::command_output.install(zdb::test::no_window());
    shell::reset_output_state();
    reset_debug_stores();
    reset_debug_context();
  }
  // Dual-core device with core switching and no target behind it.
  void make_dual_core() {
    set_core_count(2);
    zdb::test::fakes().core_switch.on_dual_core_device = [] { return true; };
    zdb::test::fakes().core_switch.on_select_target_core = [](uint8_t n) { ppc::target().target_core = ppc::core_id(n); };
  }
};

}  // namespace zdb::debuginfo::test
