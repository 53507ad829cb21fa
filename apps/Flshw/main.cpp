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
#include "programmer/programmer_main.h"
#include "programmer/run_state.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"

using namespace zdb;

int main(int argc, char** argv) {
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
  return code;
}
