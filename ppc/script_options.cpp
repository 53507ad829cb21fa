#include "ppc/script_options.h"

#include <limits>

#include "platform/dialogs.h"
#include "ppc/reset_connect.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"

namespace zdb::ppc {
namespace {

script_settings_record g_settings;

const std::string& desktop() { return shell::app_state.desktop_file_name; }

void apply(const script_settings_record& s) {
  reset_connect().reset_script_enabled = s.enabled;
  reset_connect().reset_script_file = s.file;
  reset_connect().reset_script_mode = s.mode;
}

}  // namespace

void reset_script_settings() { g_settings = script_settings_record{}; }

void script_options_form_create(script_options_model& m) {
  m.startup_mode = 1;
  m.reset_mode = 1;
  m.startup_script_name = shell::program_file(shell::file_part(shell::app_state.startup_macro_name));
  auto& s = g_settings;
  const std::string& f = desktop();
  s.enabled = shell::read_ini_bool(f, "SCRIPTFILE", "RUN_RESET_SCRIPT_FILE", false, false);
  s.file = shell::read_ini_string(f, "SCRIPTFILE", "RESET_SCRIPT_FILE", shell::program_file("resetscript.mac"), false);
  constexpr int32_t absent = std::numeric_limits<int32_t>::min();
  const int32_t mode = shell::read_ini_integer(f, "SCRIPTFILE", "RESET_SCRIPT_FILE_RUN_MODE", absent, false);
  s.mode = mode == absent || mode < 0 ? 1 : int(mode % 3);
  s.read = true;
  apply(s);
}

void script_options_form_show(script_options_model& m) {
  const auto& r = reset_connect();
  m.run_on_reset = r.reset_script_enabled;
  m.reset_script_name = r.reset_script_file;
  m.reset_mode = r.reset_script_mode % 3;
}

void script_options_ok(const script_options_model& m) {
  auto& s = g_settings;
  s.enabled = m.run_on_reset;
  s.file = m.reset_script_name.substr(0, 255);
  s.mode = m.reset_mode >= 0 && m.reset_mode <= 2 ? m.reset_mode : 1;
  apply(s);
}

void script_options_default(script_options_model& m) {
  m.reset_mode = 1;
  m.startup_mode = 1;
  m.run_on_reset = false;
}

void script_options_select_file(script_options_model& m) {
  std::string name = m.reset_script_name;
  const bool chosen = [&name] {
    const shell::file_dialog_scope dialog;
    return shell::get_file_name(name, 255, "Specify MACRO File to Execute",
                                "Macro/Script File (*.mac) | *.mac;*.zdb;*.scr", shell::app_state.default_directory,
                                255, false);
  }();
  if (chosen) m.reset_script_name = name;
}

void script_options_form_destroy() {
  const auto& s = g_settings;
  if (!s.read) return;
  const std::string& f = desktop();
  shell::write_ini_bool(f, "SCRIPTFILE", "RUN_RESET_SCRIPT_FILE", s.enabled, false);
  shell::write_ini_string(f, "SCRIPTFILE", "RESET_SCRIPT_FILE", s.file, false);
  shell::write_ini_integer(f, "SCRIPTFILE", "RESET_SCRIPT_FILE_RUN_MODE", s.mode, true);
}

}  // namespace zdb::ppc
