#include "apps/ZdbPPCw/wiring.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <cstdlib>
#include <QWidget>

#include "commands/dispatchers.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/forms/TLauterbach_UDP.h"
#include "shell/forms/TMainWin1.h"
#include "shell/forms/Tpophint1.h"
#include "shell/forms/Tstatus1.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/shell_hooks.h"
#include "shell/host_commands.h"
#include "shell/key_playback.h"
#include "shell/log_commands.h"
#include "shell/macros.h"
#include "shell/main_window.h"
#include "shell/message_dialog.h"
#include "shell/messages.h"
#include "shell/target_commands.h"
#include "shell/udp_channel.h"
#include "shell/window_commands.h"
#include "links/forms/TIPForm1.h"
#include "links/forms/TSerialcom2.h"
#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "links/forms/Tconnectiondialog1.h"
#include "links/forms/Tlptaddrform.h"
#include "links/connection_dialog.h"
#include "links/firmware_update.h"
#include "links/port_table.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/usb_bulk.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "ppc/device_ident.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/script_options.h"
#include "ppc/run_commands.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "ppc/run_state.h"
#include "ppc/trace_history.h"
#include "ppc/read_cache.h"
#include "ppc/forms/TTrace_window1.h"
#include "ppc/forms/Tzdbscriptsconfigform.h"
#include "isa/disasm.h"
#include "isa/disasm_hooks.h"
#include "isa/forms/TAsmWin.h"
#include "isa/memory_commands.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/forms/TGuiMap.h"
#include "debuginfo/loadall.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_commands.h"
#include "debuginfo/symbol_target.h"
#include "readers/update_file.h"
#include "readers/dwarf_expr.h"
#include "readers/elf_reader.h"
#include "readers/image_load.h"
#include "readers/load_command.h"
#include "readers/register_readers.h"
#include "shell/command_window.h"
#include "shell/startup.h"
#include "readers/forms/TPHWarnBox.h"
#include "windows/forms/TAboutBox.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TCPUWin.h"
#include "windows/forms/TChangeColor1.h"
#include "windows/forms/TConfig_form.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/forms/TDialog1.h"
#include "windows/forms/TLoadBar1.h"
#include "windows/forms/TLoadDialog1.h"
#include "windows/forms/TMMUMap.h"
#include "windows/forms/TMemWin.h"
#include "windows/forms/TPickWIndow1.h"
#include "windows/forms/TRegisterWindow.h"
#include "windows/forms/TSPRMap.h"
#include "windows/forms/TTermwin1.h"
#include "windows/terminal_window.h"
#include "windows/forms/TVarAdd1.h"
#include "windows/forms/TVarMod1.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/forms/Tgui_list_all_functions_form.h"
#include "windows/forms/Tgui_list_all_symbols_form.h"
#include "windows/forms/Tgui_list_global_symbols_form.h"
#include "windows/forms/Tgui_list_local_symbols_form.h"
#include "windows/forms/Tgui_list_register_symbols_form.h"
#include "windows/forms/Tmmwin.h"
#include "windows/forms/Tstackzdbwin.h"
#include "windows/breakpoint_window.h"
#include "windows/debug_options.h"
#include "windows/code_window.h"
#include "windows/cpu_window.h"
#include "windows/memory_window.h"
#include "windows/forms/debugger_windows.h"
#include "windows/load_dialog.h"
#include "windows/pick_window.h"
#include "windows/variable_expression.h"
#include "windows/variable_dialogs.h"
#include "windows/variables_window.h"
#include "windows/window_services.h"
#include "windows/register_window.h"
#include "windows/window_commands.h"
#include "windows/window_colors.h"
#include "platform/dialogs.h"
#include "platform/forms/qt_platform.h"
#include "sim/flash_file.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"

namespace zdb::wiring {

namespace {

// Device identification sets the debug stores' core count.
class target_events_link final : public ppc::target_events_service {
 public:
  void set_core_count(uint8_t n) override { debuginfo::set_core_count(n); }
};

// The target layer's read cache, kept valid for the span of one window refresh.
class ppc_read_cache final : public shell::read_cache_service {
 public:
  void invalidate_read_cache() override { ppc::invalidate_read_cache(); }
  bool read_cache_enabled() override { return ppc::read_cache().read_cache_enabled; }
  void set_read_cache_enabled(bool on) override { ppc::set_read_cache_enabled(on); }
};

// A load runs the "pc" command through the command interpreter and asks the p_paddr question in its box.
class debugger_elf_host final : public readers::elf_reader_host_service {
 public:
  void execute_command(const std::string& line) override { shell::execute_command(line); }
  std::optional<readers::PhysicalAddressAnswer> ask_physical_address() override { return readers::ask_phwarn_box(); }
  bool flash_programmer() override { return false; }
};

// The core switch works through the target layer; command lines reach it through the "Z1"/"Z0" prefix.
void install_core_switch() {
  static target_events_link target_events;
  ppc::target_events.install(target_events);
  debuginfo::core_switch_target.install(debuginfo::ppc_core_switch());
  shell::core_prefix.install(debuginfo::core_prefix_switch());
}

// What run control needs of the layers above the target: the core switch, the disassembler, and the
// source map's lines and symbols (the windows it refreshes through the shell's refresh routines).
class run_services_link final : public ppc::RunServices {
 public:
  uint8_t selected_core() override { return debuginfo::selected_core(); }
  void set_current_core(uint8_t n) override { debuginfo::set_current_core(n); }
  std::string disassemble_line(uint32_t address) override { return isa::disassemble_to_text(address); }
  bool debug_info_loaded() override { return debuginfo::get_debug_info_loaded() != 0; }
  bool srcmap_lookup_address(uint32_t address, ppc::source_line_ref& where) override {
    if (!debuginfo::srcmap_line_at_address(address)) return false;
    where.file = debuginfo::source_map_state.position.file_number;
    where.line = debuginfo::source_map_state.position.line;
    return true;
  }
  bool any_source_line() override { return debuginfo::any_source_line(); }
  std::string find_address_symbol(uint32_t address) override { return debuginfo::find_address_symbol(address); }
  void refresh_breakpoint_lines() override { debuginfo::refresh_breakpoint_lines(); }
};

// The start-up link: the port table, the settings and options, the connection dialog until a port
// opens, then reset or attach. At the end the settings are saved and the core is left running.
class target_startup final : public shell::startup_service {
 public:
  void enumerate_ports() override { links::enumerate_ports(); }
  void connect_target() override {
    ppc::parse_program_options(shell::startup_state.arguments);
    ppc::read_unattended_run_limit();
  }
  void show_device_banner() override {
    ppc::show_device_banner(false);
    ppc::set_watchdog_mode(false);  // no device of this family has a watchdog to switch
  }
  bool started_running() override { return ppc::program_options().started_running; }
  void startup_load() override {
    // The load runs after the script: the end of the script is judged once it has run (at the first turn
    // of the message loop).
    shell::script_end_hold after_the_load;
    run_startup_load();
  }
  void run_startup_load() {
    const bool pending = ppc::startup_load();
    const auto& o = ppc::program_options();
    // The algorithm is the device's own now that it is known (the dialog's settings were read before
    // identification), and FALGORITHM/FBASEADDR count as chosen for a typed FLOAD too.
    windows::use_startup_flash_settings(o.algorithm_path, o.flash_base_text, o.flash_algorithm_chosen);
    if (!pending) return;
    windows::run_command_line_load(o.load_file, o.bin_to_ram, o.bin_to_flash, o.gotil_main, o.algorithm_path,
                                   o.flash_base_text, o.flash_algorithm_chosen);
  }
  void end_target_run() override {
    if (ppc::reset_connect().target_connected) ppc::end_run_for_exit();
  }
  // A start-up that never connected leaves the settings as they were (the failure loop ticks the box).
  void shutdown_target_link() override {
    const bool connected = ppc::reset_connect().target_connected;
    if (connected) links::save_connection_settings();
    ppc::trace_buffer_free();
    if (connected) ppc::start_core();
  }
};

// What the main window's buttons and menu items ask of the layers below: the identified device picks
// the all-core run commands, Reload repeats the file the last load took, and the script options dialog
// (offscreen nobody can answer it, so the settings stay as they are).
class debugger_main_window_actions final : public shell::main_window_actions_service {
 public:
  bool dual_core_device() override { return ppc::is_dual_core(); }
  std::string last_loaded_file() override { return readers::image_load_state.last_loaded_file; }
  // No editor here listens for a window-system broadcast; say so rather than swallow the click.
  void post_maximize_ide() override { shell::status_writeln(shell::no_editor_text); }
  void show_script_options() override {
    auto* form = forms::form_registry().get<Tzdbscriptsconfigform>("Tzdbscriptsconfigform");
    if (form && !platform::nobody_can_answer()) {
      form->show_script_options();
      return;
    }
    shell::status_writeln_and_stderr(std::string(ppc::script_options_caption) +
                                     ": nobody to answer; the settings stay as they are.");
  }
};

// The status poll: an asynchronous reset brings the core back in debug mode, and the poll says so.
class target_poll_link final : public shell::target_poll_service {
 public:
  bool continually_poll_device_status() override {
    return ppc::reset_connect().target_connected && links::connection_settings().continually_poll_device_status &&
           !ppc::target_running() && !shell::app_state.busy;
  }
  void check_async_reset() override { ppc::check_async_reset(); }
  bool reset_seen() override { return ppc::run_core().async_reset_seen; }
  void set_reset_seen(bool seen) override { ppc::set_async_reset_seen(seen); }
  bool poll_core_stopped() override { return ppc::poll_core_stopped(); }
  void show_reset_cause() override { ppc::show_reset_cause("Last RESET caused by "); }
  void halt_core() override { ppc::halt_core(); }
  void set_target_running(bool running) override { ppc::set_target_running(running); }
};

class target_status_link final : public shell::target_status_service {
 public:
  bool reset_script_running() override { return ppc::reset_connect().reset_script_running; }
  bool target_running() override { return ppc::target_running(); }
  void print_cpu_registers() override { windows::print_cpu_registers(); }
};

class debug_info_link final : public shell::debug_info_service {
 public:
  void clear_source_map() override { debuginfo::clear_source_map(); }
  void free_map_file() override { debuginfo::free_map_file(); }
  void set_load_trace(bool on) override { debuginfo::set_load_trace(on); }
};

// A remote request is refused while the connection dialog is open.
class connection_dialog_link final : public shell::connection_dialog_state_service {
 public:
  bool connection_dialog_visible() override { return links::connection_dialog().visible; }
};

// ASM typed (not played from a macro) opens the Assembly window created at start-up.
class assembly_window_link final : public isa::assembly_window_service {
 public:
  void show_assembly_window() override {
    if (auto* w = forms::form_registry().get<TAsmWin>("TAsmWin")) w->ShowModal();
    else shell::write_not_in_build();
  }
};

// SHOWTRACE and F7 open the trace window created at start-up.
class trace_window_link final : public ppc::trace_window_service {
 public:
  void show_trace(const ppc::trace_disassembler& disasm) override {
    if (auto* w = forms::form_registry().get<TTrace_window1>("TTrace_window1")) w->show_trace(disasm);
    else shell::status_writeln("Command not available in this build.");
  }
};

// A cable or programmer that stops answering goes to the connection dialog (offscreen: Abort).
class cable_recovery_link final : public links::cable_recovery_service {
 public:
  void recover_link() override { ppc::recover_link(); }
};

// What the connection dialog adds from the debugger's windows: Advanced opens the debug options, the
// load dialog's settings travel with the connection settings; no browser is opened for the link labels.
class connection_extras_link final : public links::connection_extras_service {
 public:
  void show_debug_options_dialog() override { windows::show_debug_options_dialog(); }
  void save_load_dialog_settings() override { windows::save_load_dialog_settings(); }
  void read_load_dialog_settings() override { windows::read_load_dialog_settings(); }
  void open_url(const std::string&) override {}
};

// The shell's own: the status lines reach the log before Tstatus1 exists (it puts itself in while it
// exists) and after it is gone; the log's controls, the macro file, the shell's lookup rules and exit.
void install_shell_hooks() {
  static shell::no_command_window no_command_window;
  shell::command_output.install(no_command_window);
  static shell::log_controls log_controls;
  shell::log_listener.install(log_controls);
  static shell::macro_file_recorder macro_file;
  shell::macro_recorder.install(macro_file);
  shell::file_lookup.install(shell::shell_file_lookup());
  static shell::shell_application_exit application_exit;
  shell::application_exit.install(application_exit);
}

// One install per seam. A subsystem not in this build yet, or a notification nobody here listens to,
// gets its do-nothing implementation by name.
void install_services() {
  install_shell_hooks();
  static ppc_read_cache read_cache;
  static target_poll_link target_poll;
  static target_status_link target_status;
  static target_startup startup_target;
  static run_services_link run_link;
  static shell::no_help_viewer help_viewer;  // no help file ships
  static windows::no_color_dialog_form no_color_dialog;  // TChangeColor1 puts itself in while it exists
  static windows::no_pick_window_form no_pick_window;    // TPickWIndow1 likewise
  static debugger_main_window_actions main_window_actions;
  static shell::no_main_window main_window_ui;  // TMainWin1 puts itself in while it exists
  static debug_info_link debug_info;
  static links::wdusb_programmer_link sap_usb;
  static links::firmware_update_offer firmware_offer;
  static cable_recovery_link cable_recovery;
  static connection_extras_link connection_extras;
  static connection_dialog_link connection_dialog_state;
  static assembly_window_link assembly_window;
  static trace_window_link trace_window;
  static windows::no_variable_dialogs no_variable_dialogs;  // TVarAdd1 puts itself in while it exists
  static windows::ppc_variable_writes variable_writes;
  static debugger_elf_host elf_host;  // the "pc" line sets the entry point as a typed command would
  // Each of these forms puts itself in while it exists: TLoadDialog1, TConfig_form, TGuiMap, TBreakWin1,
  // TLauterbach_UDP.
  static windows::no_load_dialog_form no_load_dialog;
  static windows::no_debug_options_form no_debug_options;
  static debuginfo::no_map_viewer no_map_viewer;
  static windows::no_breakpoint_window_form no_breakpoint_window;
  static shell::no_udp_channel_window no_udp_window;
  // Before TDialog1 exists (and while the program is ending) the platform's boxes ask the question;
  // Taskupdate_bdmtetherbox1 puts itself in once created.
  static shell::platform_message_dialog platform_questions;
  static links::no_firmware_update_dialog no_update_dialog;
  shell::read_cache.install(read_cache);
  shell::target_poll.install(target_poll);
  shell::target_status.install(target_status);
  shell::startup_target.install(startup_target);
  shell::help_viewer.install(help_viewer);
  shell::window_colors.install(windows::window_color_registry());
  windows::color_dialog_form.install(no_color_dialog);
  windows::pick_window_form.install(no_pick_window);
  shell::main_window_actions.install(main_window_actions);
  shell::main_window_ui.install(main_window_ui);
  shell::debug_info.install(debug_info);
  shell::connection_dialog_state.install(connection_dialog_state);
  links::sap_usb_link.install(sap_usb);
  // Offscreen the connection dialog answers for itself; with a display its form takes over.
  links::connection_dialog_ui.install(links::headless_connection_view());
  links::connection_extras.install(connection_extras);
  links::firmware_offer.install(firmware_offer);
  links::cable_recovery.install(cable_recovery);
  links::update_file_reader.install(readers::update_file_records());
  shell::window_refresh.install(forms::debugger_windows());
  windows::variable_dialogs.install(no_variable_dialogs);
  windows::variable_writes.install(variable_writes);
  isa::assembly_window.install(assembly_window);
  ppc::run_services.install(run_link);
  ppc::trace_window.install(trace_window);
  shell::command_dispatch.install(commands::command_dispatcher());  // every command line, to its handler
  readers::elf_reader_host.install(elf_host);
  readers::dwarf_target_access.install(readers::symbol_dwarf_target());
  static readers::image_file_dialog image_file_dialog;
  readers::image_file.install(image_file_dialog);
  debuginfo::loadall_host.install(debuginfo::shell_loadall_host());
  forms::install_window_commands();  // the memory and code windows' own
  shell::register_block_commands.install(windows::variables_register_blocks());  // _TR and _TR2
  debuginfo::source_map_windows.install(windows::code_window_source_map());
  // The breakpoint listing reads run control's table (the breakpoint window takes the lines).
  debuginfo::breakpoint_table.install(windows::ppc_breakpoint_table());
  windows::register_window_dialogs.install(windows::pick_window_register_dialogs());
  windows::register_variables.install(windows::variables_register_fields());
  ppc::serial_terminal.install(windows::terminal_window_wait());
  windows::variable_hint.install(windows::expression_variable_hint());
  windows::load_dialog_form.install(no_load_dialog);
  windows::debug_options_form.install(no_debug_options);
  debuginfo::map_viewer.install(no_map_viewer);
  windows::breakpoint_window_form.install(no_breakpoint_window);
  shell::udp_channel_window.install(no_udp_window);
  shell::message_dialog_form.install(platform_questions);
  links::firmware_update_dialog.install(no_update_dialog);
}

// Register reads and IEEE695.INI for the stores (installed before they start), the parameters'
// symbol resolver and the disassembler's address names.
void install_symbol_services() {
  debuginfo::symbol_target.install(debuginfo::ppc_symbol_target());
  shell::symbol_resolver.install(debuginfo::store_symbol_resolver());
  debuginfo::expression_lookup.install(windows::variable_expression_lookup());  // the store's ELF lookup
  isa::disasm_target.install(debuginfo::named_disasm_target());
}

// Offscreen no window reaches a screen: one that is shown is not painted into a backing store nobody
// sees (nor do the raster engine's threads start for it). A grab still renders a window's widgets.
class offscreen_paint_filter : public QObject {
 public:
  explicit offscreen_paint_filter(QObject* app) : QObject(app) {
    setObjectName(offscreen_paint_filter_name);
    app->installEventFilter(this);
  }

 private:
  bool eventFilter(QObject* o, QEvent* e) override { return e->type() == QEvent::Expose && o->isWindowType(); }
};

template <typename T>
void add(forms::FormRegistry& r, const char* name) {
  r.add_factory(name, [] { return static_cast<QWidget*>(new T()); });
}

}  // namespace

void install_platform() {
  platform::install_qt_platform();
  // Offscreen nobody can answer a box: boxes go to stderr and take their default answer.
  if (QGuiApplication::platformName() == "offscreen") {
    platform::set_dialogs(nullptr);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app->findChild<QObject*>(offscreen_paint_filter_name, Qt::FindDirectChildrenOnly))
      new offscreen_paint_filter(app);
  }
  sim::register_sim_port_backend();  // ZDB_SIM=<device> wires the parallel cable to a simulated board
  // ...and its USB cable and programmer unit stand in for libusb's devices.
  if (const char* sim = std::getenv("ZDB_SIM"); sim && *sim) {
    if (sim::SimUsbBulk* usb = sim::sim_program_usb_bulk(sim)) platform::set_usb_bulk(usb);
    sim::share_flash_with_child_programs();  // FLOAD's programmer then programs this board's flash
  }
  static platform::PosixUdpStack udp;           // the programmer's Ethernet link
  static platform::TermiosSerialStack serial;   // and its serial line
  platform::set_udp_stack(&udp);
  platform::set_serial_stack(&serial);
}

void start_debugger_modules() {
  install_services();
  install_core_switch();
  readers::register_debug_readers();
  install_symbol_services();
  // Each store copies the reader table when it starts, so the readers register first.
  debuginfo::init_debug_stores();
}

void install_form_hooks() {
  shell::message_loop.install(forms::form_message_loop_service());
  shell::key_delivery.install(forms::form_key_delivery_service());
  // The variables windows' own settings, then the memory windows' ASCII column, then the forms' placements.
  static windows::windows_desk desk(forms::debugger_desk());
  shell::desk.install(desk);
  forms::poll_while_active();
  // The flash programmer is the one beside this program.
  windows::set_programmer_path((QCoreApplication::applicationDirPath() + "/Flshw").toStdString());
}

void register_standard_forms(forms::FormRegistry& r) {
  add<TMainWin1>(r, "TMainWin1");
  add<TLauterbach_UDP>(r, "TLauterbach_UDP");
  add<Taskupdate_bdmtetherbox1>(r, "Taskupdate_bdmtetherbox1");
  add<Tconnectiondialog1>(r, "Tconnectiondialog1");
  add<TIPForm1>(r, "TIPForm1");
  add<TSPRMap>(r, "TSPRMap");
  add<TMMUMap>(r, "TMMUMap");
  add<TLoadDialog1>(r, "TLoadDialog1");
  add<TSerialcom2>(r, "TSerialcom2");
  add<Tlptaddrform>(r, "Tlptaddrform");
  add<Tzdbscriptsconfigform>(r, "Tzdbscriptsconfigform");
  add<TConfig_form>(r, "TConfig_form");
  add<TGuiMap>(r, "TGuiMap");
  add<Tgui_list_all_symbols_form>(r, "Tgui_list_all_symbols_form");
  add<Tgui_list_global_symbols_form>(r, "Tgui_list_global_symbols_form");
  add<Tgui_list_local_symbols_form>(r, "Tgui_list_local_symbols_form");
  add<Tgui_list_register_symbols_form>(r, "Tgui_list_register_symbols_form");
  add<Tgui_list_all_functions_form>(r, "Tgui_list_all_functions_form");
  add<TChangeColor1>(r, "TChangeColor1");
  add<Tstatus1>(r, "Tstatus1");
  add<TPickWIndow1>(r, "TPickWIndow1");
  add<TRegisterWindow>(r, "TRegisterWindow");
  add<TTermwin1>(r, "TTermwin1");
  add<Tpophint1>(r, "Tpophint1");
  add<TBreakWin1>(r, "TBreakWin1");
  add<TDialog1>(r, "TDialog1");
  add<TLoadBar1>(r, "TLoadBar1");
  add<TTrace_window1>(r, "TTrace_window1");
  add<TAsmWin>(r, "TAsmWin");
  add<TCPUWin>(r, "TCPUWin");
  add<TAboutBox>(r, "TAboutBox");
  add<Tstackzdbwin>(r, "Tstackzdbwin");
  add<Tmmwin>(r, "Tmmwin");
  add<TDIS_CODE1>(r, "TDIS_CODE1");
  add<TMemWin>(r, "TMemWin");
  add<TVarAdd1>(r, "TVarAdd1");
  add<TVarWatch1>(r, "TVarWatch1");
  add<TVarMod1>(r, "TVarMod1");
}

void registry_startup_forms::create_form(const std::string& name, int) {
  registry_.create(name);
  forms::attach_placed_windows();
}

void registry_startup_forms::repaint_main_and_command() {
  if (QWidget* m = registry_.find("TMainWin1")) m->repaint();
  if (auto* s = registry_.get<Tstatus1>("Tstatus1")) {
    s->repaint();
    s->show_and_focus_field();
  }
}

void registry_startup_forms::focus_command_field() {
  if (auto* s = registry_.get<Tstatus1>("Tstatus1")) s->show_and_focus_field();
}

void end_debugger_modules() { debuginfo::close_debug_stores(); }

}  // namespace zdb::wiring
