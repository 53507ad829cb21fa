// Flshw: the flash programmer. Its start-up proper lives in programmer/.
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "apps/Flshw/wiring.h"
#include "platform/forms/qt_platform.h"
#include "platform/instance_lock.h"
#include "platform/pages.h"
#include "platform/paths.h"
#include "platform/program_options.h"
#include "programmer/programmer_main.h"
#include "programmer/run_state.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/startup.h"

using namespace zdb;

namespace {

constexpr const char* usage =
    "Usage: Flshw [<script>] [options]\n"
    "The CFLSHPPCZ Programmer: programs the flash of MPC55xx microcontrollers from a script, and ends\n"
    "with the script's exit code (0 when every step succeeded).\n"
    "\n"
    "  <script>                 the script to run; without one, flsh.cfg of the program's folder\n"
    "  port=<port>              LPT1..LPT8, PCI1..PCI9, USB1..USB9, COM1..COM9 or a programmer's IP address\n"
    "  interface=<interface>    the cable or programmer: WIREPPC, USBTETHERBOX, VORTEXAMAX, ...\n"
    "  LPT1..8, PCI1..9, USB1..9, COM1..9, 1..8   the port alone\n"
    "  LPTADDR <hex>            the parallel port's address\n"
    "  FREQ <n>                 the target's clock, handed to the flash algorithm\n"
    "  PCI_DELAY, BDM_SPEED, IO_DELAY_CNT, RESET_DELAY <n>   link timing\n"
    "  ACTIVATECOMMAND=<n>      allow script command n (1-35)\n"
    "  NOSORT                   program the object file's records in file order\n"
    "  NOSCAN                   do not look for programmers on the network\n"
    "  HIDEAPP                  run without showing the window\n"
    "  ?                        keep the window open after the run, until Quit\n"
    "  !                        keep the window open after a failed run only\n"
    "  V                        skip the check of the object file's ranges against the module\n"
    "  -h, --help               show this text and end\n"
    "  --version                show the version and end\n"
    "\n"
    "Settings are kept in $ZDB_HOME, else $XDG_CONFIG_HOME/zdbppc (~/.config/zdbppc).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = platform::answer_help_or_version(argc, argv, "Flshw", usage)) return *code;
  platform::settle_heap();
  QApplication app(argc, argv);
  wiring::start_programmer_modules();
  const std::string settings = platform::settings_folder().string();
  shell::init_app_state(settings);

  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);

  const std::string program_path = QCoreApplication::applicationFilePath().toStdString();
  platform::InstanceLock lock(platform::instance_folder(settings), platform::instance_identity(program_path, settings));
  if (!lock.note().empty()) std::fprintf(stderr, "%s\n", lock.note().c_str());

  programmer::programmer_environment env;
  env.program_path = program_path;
  env.offscreen = QGuiApplication::platformName() == "offscreen";
  env.another_instance_running = [&] {
    if (!lock.another_instance_running()) return false;
    lock.send_message(programmer::programmer_instance_message(program_path));  // the first copy comes to the front
    return true;
  };
  wiring::install_programmer_hooks(env);
  platform::on_termination_signals(programmer::stop_on_signal);
  const int code = programmer::programmer_main(params, env);
  wiring::end_programmer_modules();
  // A signal up to this point counts, one after the run's end too (128 + N); later ones wait unseen.
  platform::hold_termination_signals();
  return programmer::exit_code_after_run(code);
}
