#include "apps/Flshw/wiring.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "programmer/target_setup.h"
#include "platform/events.h"
#include "ppc/device_ident.h"
#include "ppc/run_services.h"

#include "platform/forms/qt_platform.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "sim/sim_cable.h"
#include "shell/command_services.h"
#include "windows/window_colors.h"

namespace zdb::wiring {

void start_programmer_modules() {
  platform::install_qt_platform();
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
  static platform::PosixUdpStack udp;           // the programmer's Ethernet link
  static platform::TermiosSerialStack serial;   // and its serial line
  platform::set_udp_stack(&udp);
  platform::set_serial_stack(&serial);
  // The status window's colour items: saved colours applied, kept by SAVEDESK. No dialog form is linked
  // here, so the registry's list starts with the program and the dialog takes its Cancel.
  static windows::no_color_dialog_form no_color_dialog;
  windows::color_dialog_form.install(no_color_dialog);
  windows::color_dialog_create();
  shell::window_colors.install(windows::window_color_registry());
  // Nothing above target access listens: the programmer has no CPU, code or source windows.
  static ppc::no_target_events target_events;
  static ppc::no_run_services run_services;
  ppc::target_events.install(target_events);
  ppc::run_services.install(run_services);
  static programmer::ppc_programming_target target;  // the port, the cable and the core
  programmer::set_programming_target(&target);
  programmer::set_event_pump([] { platform::pump_events(); });
}

// A watched run: a window with the Abort/Quit button; the script runs in the first timer tick.
void install_programmer_hooks(programmer::programmer_environment& env) {
  if (env.offscreen) return;  // nobody watches: the run happens at once and ends with its code
  static std::unique_ptr<QMainWindow> window;
  static QPushButton* button = nullptr;
  env.create_forms = [] {
    window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QString("%1 for Forgebench - %2").arg(programmer::programmer_title, programmer::programmer_version));
    button = new QPushButton("Abort", window.get());
    window->setCentralWidget(button);
    QObject::connect(button, &QPushButton::clicked, [] {
      try {
        programmer::cancel_button_click();
        button->setText("Quit");
      } catch (const programmer::ProgrammerHalt& h) {
        QApplication::exit(h.code);
      }
    });
    if (!programmer::programmer_state.hide_application) window->show();
  };
  env.run_loop = [] {
    if (programmer::programmer_state.unattended) {
      programmer::run_script();
      return programmer::programmer_state.script_exit_code;
    }
    QTimer::singleShot(100, [] {
      try {
        programmer::run_script();
        if (programmer::programmer_state.main_window.quit_button && button) button->setText("Quit");
      } catch (const programmer::ProgrammerHalt& h) {
        QApplication::exit(h.code);
      }
    });
    return QApplication::exec();
  };
  env.destroy_forms = [] {
    button = nullptr;
    window.reset();
  };
}

}  // namespace zdb::wiring
