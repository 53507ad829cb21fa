// Fresh stores, core switch and module table for every test; command-window lines captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"

namespace zdb::debuginfo::test {

class StoreTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines;

  void SetUp() override {
    reset_debug_context();
    reset_debug_stores();
    reset_source_modules();
    reset_registered_debug_readers();
    loadall_hooks = loadall_hooks_record{};
    core::app_hooks.writeln = [this](std::string_view line) { lines.emplace_back(line); };
  }
  void TearDown() override {
    core::app_hooks.writeln = nullptr;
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
