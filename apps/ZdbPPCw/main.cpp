// ZdbPPCw: the debugger.
#include <QApplication>

#include "shell/app_state.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell/host_commands.h"
#include "shell/forms/debugger_modules.h"
#include "shell/hr_timer.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "sim/sim_cable.h"
#include "platform/dialogs.h"
#include "platform/forms/qt_platform.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "symbol_wiring.h"

using namespace zdb;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::install_qt_platform();
  // Offscreen nobody can answer a box: boxes go to stderr and take their default answer.
  if (QGuiApplication::platformName() == "offscreen") platform::set_dialogs(nullptr);
  zdb::sim::register_sim_port_backend(); // ZDB_SIM=<device> wires the parallel cable to a simulated board

  const std::string settings = platform::settings_folder().string();
  shell::init_app_state(settings);
  shell::host_state.help_file_name = shell::program_file("ZDBPPCNEXUS.HLP");
  app::install_symbol_services();
  forms::start_debugger_modules();
  forms::install_shell_hooks();
  for (int i = 1; i < argc; ++i) shell::startup_state.arguments.emplace_back(argv[i]);

  // Copies started from the same program file collide; copies elsewhere do not.
  const std::string program_path = QCoreApplication::applicationFilePath().toStdString();
  platform::InstanceLock lock(platform::instance_folder(settings), program_path);
  try {
    shell::ensure_single_instance(lock, program_path);
  } catch (const shell::CommandException&) {
    forms::end_debugger_modules();
    return 1;
  }
  shell::app_state.exiting = false;
  QApplication::setApplicationDisplayName(shell::program_title);

  auto& registry = forms::form_registry();
  forms::register_standard_forms(registry);
  const shell::startup_forms_hooks hooks = forms::debugger_startup_hooks(registry);
  try {
    shell::run_startup_block(hooks);
  } catch (const std::exception& e) {
    // Only the designed exit leaves start-up quietly; anything else is shown, then the program ends.
    platform::dialogs().message_box(shell::program_title, e.what(), platform::MsgIcon::Error, platform::BtnAbort);
    shell::console_state.terminating = true;
  }

  // Start-up that ended through exit_application reports failure.
  int rc = 1;
  if (!shell::console_state.terminating) rc = app.exec();
  registry.destroy_all();
  forms::end_debugger_modules();
  shell::program_end();
  return rc;
}
