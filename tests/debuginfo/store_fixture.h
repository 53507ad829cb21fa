// Fresh stores, core switch and module table for every test; command-window lines captured.
#pragma once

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
    reset_debug_context();
    reset_debug_stores();
    reset_source_modules();
    reset_registered_debug_readers();
    loadall_hooks = loadall_hooks_record{};
    shell::reset_output_state();
    shell::set_command_window(this);
  }
  void TearDown() override {
    shell::set_command_window(nullptr);
    shell::reset_output_state();
    reset_debug_stores();
    reset_debug_context();
  }
  // Dual-core device with core switching and no target behind it.
  void make_dual_core() {
    set_core_count(2);
    core_switch_hooks.dual_core_device = [] { return true; };
  }
};

}  // namespace zdb::debuginfo::test
