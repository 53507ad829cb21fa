// The seams a benchmark's load or target session reaches, installed with nobody to answer.
#pragma once

#include "commands/dispatchers.h"
#include "links/connection_dialog.h"
#include "links/firmware_update.h"
#include "links/usb_cable.h"
#include "ppc/run_services.h"
#include "readers/unattended_loads.h"
#include "shell/command_services.h"
#include "shell/message_dialog.h"
#include "shell/startup.h"
#include "shell/strutil.h"

namespace zdb::bench {

inline void install_bench_wiring() {
  shell::install_text_layer_alone();
  readers::install_unattended_load_hosts();
  readers::install_unattended_loads();  // the refreshes a load or a step asks for reach no window
  ppc::install_target_access_alone();
  static shell::no_symbol_resolver no_symbols_in_parameters;  // numbers in commands are numbers only
  shell::symbol_resolver.install(no_symbols_in_parameters);
  static links::no_cable_recovery no_recovery;                 // a lost link fails its command
  links::cable_recovery.install(no_recovery);
  // The dialogs and the main window a session's commands may reach: nobody answers, nothing is shown.
  links::connection_dialog_ui.install(links::headless_connection_view());
  static links::no_firmware_update_dialog no_update_dialog;
  links::firmware_update_dialog.install(no_update_dialog);
  static shell::platform_message_dialog platform_questions;
  shell::message_dialog_form.install(platform_questions);
  static shell::no_main_window no_main_window;
  shell::main_window_ui.install(no_main_window);
  shell::command_dispatch.install(commands::command_dispatcher());  // a reset script's lines, as the debugger runs them
}

}  // namespace zdb::bench
