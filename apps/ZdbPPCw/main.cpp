// ZdbPPCw: the debugger.
#include <QApplication>

#include "core/app_state.h"
#include "core/forms/form_registry.h"
#include "core/forms/shell_hooks.h"
#include "core/host_commands.h"
#include "core/forms/debugger_modules.h"
#include "core/hr_timer.h"
#include "core/single_instance.h"
#include "core/startup.h"
#include "sim/sim_cable.h"
#include "platform/dialogs.h"
#include "platform/forms/qt_platform.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"

using namespace zdb;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::install_qt_platform();
  // Offscreen nobody can answer a box: boxes go to stderr and take their default answer.
  if (QGuiApplication::platformName() == "offscreen") platform::set_dialogs(nullptr);
  zdb::sim::register_sim_port_backend(); // ZDB_SIM=<device> wires the parallel cable to a simulated board

  const std::string settings = platform::settings_folder().string();
  core::init_app_state(settings);
  core::host_state.help_file_name = core::program_file("ZDBPPCNEXUS.HLP");
  forms::start_debugger_modules();
  forms::install_shell_hooks();
  for (int i = 1; i < argc; ++i) core::startup_state.arguments.emplace_back(argv[i]);

  // Copies started from the same program file collide; copies elsewhere do not.
  const std::string program_path = QCoreApplication::applicationFilePath().toStdString();
  platform::InstanceLock lock(platform::instance_folder(settings), program_path);
  try {
    core::ensure_single_instance(lock, program_path);
  } catch (const core::CommandException&) {
    forms::end_debugger_modules();
    return 1;
  }
  core::app_state.exiting = false;
  QApplication::setApplicationDisplayName(core::program_title);

  auto& registry = forms::form_registry();
  forms::register_standard_forms(registry);
  const core::startup_forms_hooks hooks = forms::debugger_startup_hooks(registry);
  try {
    core::run_startup_block(hooks);
  } catch (const std::exception& e) {
    // Only the designed exit leaves start-up quietly; anything else is shown, then the program ends.
    platform::dialogs().message_box(core::program_title, e.what(), platform::MsgIcon::Error, platform::BtnAbort);
    core::console_state.terminating = true;
  }

  // Start-up that ended through exit_application reports failure.
  int rc = 1;
  if (!core::console_state.terminating) rc = app.exec();
  registry.destroy_all();
  forms::end_debugger_modules();
  core::program_end();
  return rc;
}
