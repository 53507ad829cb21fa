#pragma once
// The reset script settings (desktop file, section "SCRIPTFILE") and what the script options dialog
// (Tzdbscriptsconfigform, "ZDB Automatic Script Options") shows and does, without Qt.
#include <string>

namespace zdb::ppc {

struct script_options_model {
  std::string startup_script_name;  // StartupScriptName, not stored
  int startup_mode = 1;             // FullDisplayStartup / QuietStartup / SilentStartup, not stored
  bool run_on_reset = false;        // runscriptonreset
  std::string reset_script_name;    // resetscriptname
  int reset_mode = 1;               // FullDisplayreset / QuietReset / SilentReset
};

constexpr const char* script_options_caption = "ZDB Automatic Script Options";

// Creation: the settings into the reset script state, the dialog's defaults. -RESETFILE and
// -RESETFILEOFF then change the state for this run only.
void script_options_form_create(script_options_model& m);
// show_script_options: the dialog's controls from the reset script state.
void script_options_form_show(script_options_model& m);
void script_options_ok(const script_options_model& m);
void script_options_default(script_options_model& m);
// "...": a file chosen in the open dialog goes into the name.
void script_options_select_file(script_options_model& m);
// Destruction: the settings as read or as OK set them go back to the desktop file.
void script_options_form_destroy();

// The settings as the dialog keeps them (not the command line's).
struct script_settings_record {
  bool enabled = false;
  std::string file;
  int mode = 1;
  bool read = false;
};
void reset_script_settings();

}  // namespace zdb::ppc
