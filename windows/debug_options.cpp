#include "windows/debug_options.h"

#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "links/connection_dialog.h"
#include "ppc/device_ident.h"
#include "ppc/target_context.h"
#include "debuginfo/debug_store.h"

namespace zdb::windows {

const std::array<debug_option_row, 6> debug_option_rows = {{
    {"Always Reset device on startup : ", true},
    {"Continually POLL device status : ", true},
    {"Show all assembly states while executing a source level step : ", false},
    {"Set PC to Code Start when loading Elf/Dwarf Object : ", true},
    {"Disable watchdog (if PowerPC derivative recognized) : ", false},
    {"Use 64-bit SPE writes during data block write to target :", true},
}};

namespace {

debug_options_record g_options;

constexpr const char* section = "PPCCONFIG";

std::array<bool, 6> flags() {
  const auto& c = links::connection_settings();
  return {c.always_reset_on_startup, c.continually_poll_device_status, c.show_hstep_assembly_details,
          debuginfo::get_pc_on_load_flag() != 0, g_options.disable_watchdog,
          ppc::target().memory.use_64bit_SPE_writes_during_blocking};
}

}  // namespace

debug_options_record& debug_options() { return g_options; }
void reset_debug_options() { g_options = {}; }

platform::service<debug_options_view> debug_options_form("windows::debug_options_form", "the debug options form");

void show_debug_options_dialog() {
  const auto f = flags();
  for (size_t k = 0; k < 6; ++k) g_options.lists[k] = f[k] ? 0 : 1;
  if (debug_options_form().show_options_modal()) debug_options_ok();
}

void debug_options_ok() {
  const auto& l = g_options.lists;
  links::set_connection_options(l[0] == 0, l[1] == 0, l[2] == 0);
  debuginfo::set_pc_on_load_flag(l[3] == 0 ? 1 : 0);
  g_options.disable_watchdog = l[4] == 0;
  ppc::set_spe_block_writes(l[5] == 0);
  if (g_options.disable_watchdog) ppc::set_watchdog_mode(false);
}

void debug_options_defaults() {
  for (size_t k = 0; k < 6; ++k) g_options.lists[k] = debug_option_rows[k].default_yes ? 0 : 1;
}

void debug_options_create() {
  const std::string& f = shell::app_state.desktop_file_name;
  debuginfo::set_pc_on_load_flag(
      shell::read_ini_bool(f, section, "set_pc_when_loading_file", debuginfo::get_pc_on_load_flag() != 0, true) ? 1 : 0);
  ppc::set_spe_block_writes(shell::read_ini_bool(f, section, "use_64bit_SPE_writes_during_blocking",
                                                 ppc::target().memory.use_64bit_SPE_writes_during_blocking, false));
  g_options.disable_watchdog = false;
}

void debug_options_destroy() {
  const std::string& f = shell::app_state.desktop_file_name;
  shell::write_ini_bool(f, section, "set_pc_when_loading_file", debuginfo::get_pc_on_load_flag() != 0, false);
  shell::write_ini_bool(f, section, "use_64bit_SPE_writes_during_blocking",
                        ppc::target().memory.use_64bit_SPE_writes_during_blocking, true);
}
}  // namespace zdb::windows
