// ZdbPPCw: the debugger.
#include <QApplication>
#include <cstdio>
#include <string>

#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "apps/ZdbPPCw/wiring.h"
#include "shell/forms/form_registry.h"
#include "shell/host_commands.h"
#include "shell/messages.h"
#include "shell/hr_timer.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "platform/dialogs.h"
#include "platform/forms/qt_platform.h"
#include "platform/instance_lock.h"
#include "platform/pages.h"
#include "platform/paths.h"
#include "platform/program_options.h"

using namespace zdb;

namespace {

constexpr const char* usage =
    "Usage: ZdbPPCw [<file>[;<file>] [LOADTORAM | LOADTOFLASH]] [options]\n"
    "The ZDBPPCNEXUS Debugger: a source-level debugger for MPC55xx microcontrollers.\n"
    "Options are words of any case; an option that takes a value reads the next argument.\n"
    "\n"
    "  <file>[;<file>]       the object file (or two) to load once the target is connected; it loads\n"
    "                        only with LOADTORAM or LOADTOFLASH after it\n"
    "  LOADTORAM             load the file into RAM\n"
    "  LOADTOFLASH           program the file into flash\n"
    "  LOADGOTILMAIN         after a RAM load, run the target to main\n"
    "  FALGORITHM <file>     the flash algorithm of LOADTOFLASH\n"
    "  FBASEADDR <address>   the flash base address of LOADTOFLASH\n"
    "  -SCRIPTFILE <file>    play the commands of <file> after start-up; a script that ends with QUIT\n"
    "                        ends the program with its exit code\n"
    "  -RESETFILE <file>     play <file> at every reset (a bare name is taken from the settings folder)\n"
    "  -RESETFILEOFF         play no reset file\n"
    "  -SOURCEPATH <paths>   the folders where source files are looked for\n"
    "  LPT1, LPT2, LPT3      the parallel port to use\n"
    "  LPTADDR <address>     the parallel port at this I/O address\n"
    "  PCI_DELAY <n>         the cable's clock divider\n"
    "  BDM_SPEED <n>         the same as PCI_DELAY\n"
    "  IO_DELAY_CNT <n>      the I/O delay count (not 0)\n"
    "  RESET_DELAY <ms>      the time the reset line is held, in milliseconds\n"
    "  RUNNING               attach to the running target without a reset\n"
    "  QUIET                 no window refreshes and no reset-cause line\n"
    "  -h, --help            show this text and end\n"
    "  --version             show the version and end\n"
    "\n"
    "Settings are kept in $ZDB_HOME, else $XDG_CONFIG_HOME/zdbppc (~/.config/zdbppc); \"Startup.zdb\"\n"
    "there plays at every start. ZDB_SIM=mpc5554 selects the simulated board. With\n"
    "QT_QPA_PLATFORM=offscreen no window is shown and every dialog takes its default.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = platform::answer_help_or_version(argc, argv, "ZdbPPCw", usage)) return *code;
  platform::settle_heap();
  QApplication app(argc, argv);
  wiring::install_platform();

  const std::string settings = platform::settings_folder().string();
  shell::init_app_state(settings);
  shell::set_help_file_name(shell::program_file("ZDBPPCNEXUS.HLP"));
  wiring::start_debugger_modules();
  wiring::install_form_hooks();
  // A signal ends the program the way Quit does, so a run is stopped and its breakpoint words go back.
  platform::on_termination_signals([](int sig) {
    // The exit code first: the line may go to a dead log. Once the end is under way a further signal says
    // nothing: each line to a dead stderr would raise another SIGPIPE.
    if (shell::app_state.exit_code == 0) shell::fail_run(128 + sig);
    if (!shell::console_state.terminating)
      shell::status_writeln_and_stderr("Ended by signal " + std::to_string(sig) + ".");
    shell::request_termination();
  });
  shell::set_startup_arguments(std::vector<std::string>(argv + 1, argv + argc));

  // Copies started from the same program file collide; copies elsewhere do not.
  const std::string program_path = QCoreApplication::applicationFilePath().toStdString();
  platform::InstanceLock lock(platform::instance_folder(settings), platform::instance_identity(program_path, settings));
  if (!lock.note().empty()) std::fprintf(stderr, "%s\n", lock.note().c_str());
  try {
    shell::ensure_single_instance(lock, program_path);
  } catch (const shell::CommandException&) {
    wiring::end_debugger_modules();
    return 1;
  }
  shell::set_exiting(false);

  auto& registry = forms::form_registry();
  wiring::register_standard_forms(registry);
  wiring::registry_startup_forms hooks(registry);
  try {
    shell::run_startup_block(hooks);
  } catch (const std::exception& e) {
    // Only exit_application leaves start-up quietly; anything else is shown, then the program ends.
    platform::dialogs().message_box(shell::program_title, e.what(), platform::MsgIcon::Error, platform::BtnAbort);
    shell::set_terminating();
  }

  // Start-up that ended through exit_application reports failure.
  int rc = 1;
  if (!shell::console_state.terminating) rc = app.exec();
  if (rc == 0) rc = shell::app_state.exit_code;
  {
    // The windows and modules save their settings key by key: a file that cannot be written says so once.
    shell::ini_failure_scope failures;
    const shell::settings_write_scope settings(true);  // one write of each file at the end
    registry.destroy_all();
    wiring::end_debugger_modules();
    shell::program_end();
  }
  return rc;
}
