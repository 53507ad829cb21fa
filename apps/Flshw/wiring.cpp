#include "apps/Flshw/wiring.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "programmer/forms/TMainWin1.h"
#include "programmer/algorithm.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "programmer/target_setup.h"
#include "programmer/sorted_object.h"
#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "readers/dwarf_expr.h"
#include "readers/register_readers.h"
#include "readers/unattended_loads.h"
#include "platform/events.h"
#include "platform/usb_bulk.h"
#include "links/connection_dialog.h"
#include "links/firmware_update.h"
#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "links/port_table.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/dialogs.h"
#include "readers/update_file.h"
#include "ppc/device_ident.h"
#include "ppc/run_services.h"

#include "platform/forms/qt_platform.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/message_dialog.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/forms/TMMUMap.h"
#include "windows/mmu_map.h"
#include "windows/window_colors.h"

namespace zdb::wiring {

namespace {

// The programmer asks nobody to reconnect: a link that stops answering ends the run with 45.
class end_run_on_lost_link final : public links::cable_recovery_service {
 public:
  void recover_link() override { programmer::end_run_on_lost_link(); }
};

// Ends a watched run's event loop; the run's exit code stands.
class qt_message_loop final : public shell::message_loop_service {
 public:
  void request_terminate() override {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  }
};

// The Abort/Quit button and window closes reach the run while it polls.
class platform_event_pump final : public programmer::event_pump_service {
 public:
  void pump_events() override {
    platform::pump_events();
    platform::deliver_termination_signals();
  }
};

// The algorithm file's DEBUGSHOWMMU shows the MMU map in every run; with nobody watching the table
// also goes to the status window, so the transcript keeps it.
class mmu_map_window_display final : public programmer::mmu_map_display_service {
 public:
  void show_mmu_map() override {
    windows::show_mmu_map();
    if (programmer::programmer_state.unattended) windows::dump_mmu_map();
  }
};

}  // namespace

void start_programmer_modules() {
  platform::install_qt_platform();
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
  static platform::PosixUdpStack udp;           // the programmer's Ethernet link
  static platform::TermiosSerialStack serial;   // and its serial line
  platform::set_udp_stack(&udp);
  platform::set_serial_stack(&serial);
  // Programmers on USB, as in the debugger; with ZDB_SIM the simulated unit stands in for libusb's.
  if (const char* sim = std::getenv("ZDB_SIM"); sim && *sim)
    if (sim::SimUsbBulk* usb = sim::sim_program_usb_bulk(sim)) platform::set_usb_bulk(usb);
  // The status lines reach the log (and the transcript) before TMainWin1 exists, and when it never does.
  static shell::no_command_window no_command_window;
  shell::command_output.install(no_command_window);
  static shell::log_controls log_controls;
  shell::log_listener.install(log_controls);
  shell::file_lookup.install(shell::shell_file_lookup());
  static shell::shell_application_exit application_exit;
  shell::application_exit.install(application_exit);
  // A signal outside a run ends the event loop of a watched run.
  static qt_message_loop message_loop;
  shell::message_loop.install(message_loop);
  static links::wdusb_programmer_link sap_usb;
  links::sap_usb_link.install(sap_usb);
  // What every cable or programmer detection reaches: the firmware offer and its update files.
  static links::firmware_update_offer firmware_offer;
  links::firmware_offer.install(firmware_offer);
  links::update_file_reader.install(readers::update_file_records());
  static end_run_on_lost_link cable_recovery;
  links::cable_recovery.install(cable_recovery);
  // ...and a unit on the LAN that answers nothing for 3 s is gone: the run ends within 5 s.
  links::set_silent_limit_ms(3000);
  links::connection_dialog_ui.install(links::headless_connection_view());
  // A watched run's Taskupdate_bdmtetherbox1 puts itself in while it exists; offscreen the offer only
  // notes the update and never gets here.
  static links::no_firmware_update_dialog no_update_dialog;
  links::firmware_update_dialog.install(no_update_dialog);
  // No three-button form and no debugger main window here: a question goes to the platform's boxes,
  // and the run buttons have no window.
  static shell::platform_message_dialog platform_questions;
  shell::message_dialog_form.install(platform_questions);
  static shell::no_main_window no_main_window;
  shell::main_window_ui.install(no_main_window);
  // No load dialog or debug options here: Advanced says so, no settings of theirs travel.
  static links::no_connection_extras connection_extras;
  links::connection_extras.install(connection_extras);
  // The status window's colour items: saved colours applied, kept by SAVEDESK. No dialog form is linked
  // here, so the registry's list starts with the program and the dialog takes its Cancel.
  static windows::no_color_dialog_form no_color_dialog;
  windows::color_dialog_form.install(no_color_dialog);
  windows::color_dialog_create();
  shell::window_colors.install(windows::window_color_registry());
  // Nothing above target access listens: the programmer has no CPU, code or source windows, so target
  // access reads through no read cache and its refreshes reach no window (the unattended loads' part).
  ppc::install_target_access_alone();
  static programmer::ppc_programming_target target;  // the port, the cable and the core
  static platform_event_pump event_pump;
  static mmu_map_window_display mmu_map_display;
  programmer::programming_target.install(target);
  programmer::event_pump.install(event_pump);
  programmer::mmu_map_display.install(mmu_map_display);
  // Object files come in through the readers (object data only), without dialogs or windows.
  static programmer::programmer_loadall_host load_host;
  static programmer::programmer_elf_host elf_host;
  static readers::no_dwarf_target dwarf_target;
  debuginfo::loadall_host.install(load_host);
  readers::elf_reader_host.install(elf_host);
  readers::dwarf_target_access.install(dwarf_target);
  // Object loads reach the source map and the windows: none are here, no breakpoints, no symbol reads.
  readers::install_unattended_loads();
  // The job file's numbers are numbers: no symbols are loaded to name them.
  static shell::no_symbol_resolver symbol_resolver;
  shell::symbol_resolver.install(symbol_resolver);
  debuginfo::set_report_detected_type(false);
  readers::register_debug_readers();
  debuginfo::init_debug_stores();
}

namespace {
std::unique_ptr<TMMUMap> mmu_map_window;
}  // namespace

// A watched run: the main window with the Abort/Quit button; the script runs in Timer1's tick.
void install_programmer_hooks(programmer::programmer_environment& env) {
  mmu_map_window = std::make_unique<TMMUMap>();  // the window DEBUGSHOWMMU fills
  if (env.offscreen) {
    // Nobody watches: the run happens at once and ends with its code, and no box waits for an answer.
    platform::set_dialogs(nullptr);
    return;
  }
  static std::unique_ptr<programmer::forms::TMainWin1> window;
  static std::unique_ptr<programmer::forms::TAlgorithm_Source_window> source;
  static std::unique_ptr<Taskupdate_bdmtetherbox1> update_dialog;
  env.create_forms = [] {
    window = std::make_unique<programmer::forms::TMainWin1>();
    source = std::make_unique<programmer::forms::TAlgorithm_Source_window>();
    update_dialog = std::make_unique<Taskupdate_bdmtetherbox1>();  // installs itself as the update dialog
    window->FormCreate();
  };
  env.run_loop = [] {
    if (programmer::programmer_state.unattended) {
      programmer::run_script();
      return programmer::programmer_state.script_exit_code;
    }
    window->Timer1->start();
    return QApplication::exec();
  };
  env.destroy_forms = [] {
    update_dialog.reset();
    source.reset();
    window.reset();
  };
}

void end_programmer_modules() {
  // The cable or programmer is let go, as a debugger waiting for this run expects (and the simulated
  // board writes its flash file then).
  programmer::programming_target().close_port();
  mmu_map_window.reset();
}

}  // namespace zdb::wiring
