/*
 * Tracks which core's debug information is in use, and switches the target between the cores of
 * the dual-core device. The current core is debug_context.store_core while that is nonzero, else
 * the core the target layer addresses. Every switch goes through the core_switch_target service,
 * which ppc_core_switch() backs with the target layer's calls. apply_core_prefix strips a
 * "Z1"/"Z0" prefix and switches; its return value is what restore_core needs afterwards, and
 * core_prefix_switch() hands that pair to the command window.
 */
#include "debuginfo/debug_context.h"

#include "shell/command_services.h"
#include "shell/strutil.h"
#include "ppc/device_ident.h"
#include "ppc/read_cache.h"
#include "ppc/target_context.h"

namespace zdb::debuginfo {

debug_context_record debug_context;
platform::service<core_switch_target_service> core_switch_target("debuginfo::core_switch_target",
                                                                 "the core switch target service");

uint8_t selected_core() { return ppc::core_number(ppc::target().target_core); }
uint8_t current_core() { return debug_context.store_core ? debug_context.store_core : selected_core(); }
uint8_t core_count() { return debug_context.core_count; }
void set_core_count(uint8_t n) { debug_context.core_count = n; }

void set_current_core(uint8_t n) {
  // Does nothing with fewer than two cores, with n above the core count, or with any n other than
  // 1 or 2.
  if (debug_context.core_count < 2 || n > debug_context.core_count) return;
  if (n != 1 && n != 2) return;
  core_switch_target().select_target_core(n);
  // Core 1 gets access code 2 and core 2 gets code 3.
  core_switch_target().set_memory_access_core(n == 1 ? 2 : 3);
}

static bool starts_with_prefix(const std::string& command, char digit) {
  return command.size() >= 2 && shell::upcase_char(command[0]) == 'Z' && command[1] == digit;
}

int apply_core_prefix(std::string& command) {
  int result = -1;
  if (!core_switch_target().dual_core_device()) return -1;
  if (starts_with_prefix(command, '1')) {
    if (selected_core() != 1) {
      result = selected_core();
      set_current_core(1);
    }
    command.erase(0, 2);
  }
  // Example: core 1 selected, "Z1Z0go": Z1 needs no switch but is still erased, then Z0 records 1,
  // switches to 2, and "go" is left with 1 returned.
  if (starts_with_prefix(command, '0')) {
    if (selected_core() != 2) {
      // After "Z1" the core to go back to is still the one selected before the first prefix.
      if (result == -1) result = selected_core();
      set_current_core(2);
    }
    command.erase(0, 2);
  }
  return result;
}

void restore_core(int previous) {
  // -1 means the prefix made no switch, so nothing is undone.
  if (previous != -1) set_current_core(static_cast<uint8_t>(previous));
}

namespace {

class prefix_switch final : public shell::core_prefix_service {
 public:
  int apply_core_prefix(std::string& command) override { return debuginfo::apply_core_prefix(command); }
  void restore_core(int previous) override { debuginfo::restore_core(previous); }
};

}  // namespace

shell::core_prefix_service& core_prefix_switch() {
  static prefix_switch s;  // no state of its own
  return s;
}

namespace {

class ppc_switch final : public core_switch_target_service {
 public:
  void select_target_core(uint8_t n) override { ppc::select_target_core(ppc::core_id(n)); }
  void set_memory_access_core(uint8_t code) override { ppc::set_memory_access_core(code); }
  bool dual_core_device() override { return ppc::is_dual_core(); }
};

}  // namespace

core_switch_target_service& ppc_core_switch() {
  static ppc_switch s;  // no state of its own
  return s;
}

void reset_debug_context() {
  // Back to one core and no store core.
  debug_context = debug_context_record{};
}

}  // namespace zdb::debuginfo
