#include "ppc/reset_connect.h"

#include <filesystem>
#include <optional>

#include "links/port_link.h"
#include "links/connection_dialog.h"
#include "links/port_table.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "ppc/breakpoints.h"
#include "ppc/device_ident.h"
#include "links/jtag_frames.h"
#include "ppc/once_jtag.h"
#include "ppc/program_options.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "ppc/run_state.h"
#include "ppc/trace_history.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"

namespace zdb::ppc {
namespace {
reset_script_state g_reset;

constexpr const char* program_title = "ZDBPPCNEXUS Debugger";

std::string script_path() {
  std::string f = g_reset.reset_script_file.empty() ? "resetscript.mac" : g_reset.reset_script_file;
  std::filesystem::path p(f);
  if (!p.has_parent_path()) p = shell::settings_file_path(p.filename().string());  // beside "Startup.zdb"
  return p.string();
}

void no_script_warning() {
  shell::status_writeln("");
  shell::status_writeln("WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!");
  shell::status_writeln("TO MODIFY THE RESET SCRIPT SETTINGS, USE THE FOLLOWING MENU OPTION:");
  shell::status_writeln("CONFIGURATION -> AUTOMATED SCRIPT OPTIONS");
  shell::status_writeln("");
}

void end_open_line() { shell::status_end_line(); }
}  // namespace

reset_script_state& reset_connect() { return g_reset; }
void reset_reset_connect_state() { g_reset = reset_script_state{}; }

bool once_link_ok(bool) { return (once_read_register(once_reg_jtag_id, 32) & 0xFFF) == 0x01D; }

void init_run_control() {
  run_state().serial_mode = false;
  breakpoints().hardware_breakpoints_on = false;
  breakpoints().breakpoint_count = 0;
  if (!trace_buffer_alloc()) shell::show_error(19);
}

void run_reset_script(const std::string& file, int mode) {
  end_open_line();
  if (mode == 2) {
    shell::status_write("Running reset script silently (" + file + ") ... ");
  } else {
    shell::status_writeln("Starting reset script (" + file + ") ... ");
  }
  std::optional<shell::quiet_scope> quiet(std::in_place, mode == 1 || mode == 2);
  std::optional<shell::output_suppressed_scope> silent;
  if (mode == 2) silent.emplace();
  {
    const auto nested = shell::command_scope::nested_lines();
    const int32_t level = shell::macro_state.level;
    if (shell::open_macro_file(file)) {
      char key = 0;
      shell::run_macro_files(level, key);
    }
  }
  quiet.reset();
  if (mode == 2) {
    silent.reset();
    shell::status_writeln("Done.");
  } else {
    end_open_line();
    shell::status_writeln("Reset script (" + file + ") completed.");
  }
  end_open_line();
}

void reset_script_front() {
  if (g_reset.reset_script_running) return;
  if (!g_reset.reset_script_enabled) {
    no_script_warning();
    return;
  }
  g_reset.reset_script_running = true;
  const std::string file = script_path();
  try {
    if (std::filesystem::exists(file)) run_reset_script(file, g_reset.reset_script_mode % 3);
    else
      shell::command_error("Reset script file not found(" + file + ").");
  } catch (...) {
    // A script that fails ends here; the reset itself stands.
  }
  g_reset.reset_script_running = false;
  g_reset.last_reset_script_name = g_reset.reset_script_file;
}

void confirm_reset_script_off() {
  const unsigned answer = platform::dialogs().message_box(
      program_title, "Reset scriptfile may have caused loss of communications. Disable/Abort reset scriptfile?",
      platform::MsgIcon::Question, platform::BtnYes | platform::BtnNo);
  if (answer == platform::BtnYes) {
    g_reset.reset_script_enabled = false;
    shell::abort_macros();
  }
}

void recover_link() {
  if (g_reset.reset_script_running) confirm_reset_script_off();
  const auto& table = links::port_table();
  while (!shell::console_state.terminating) {
    if (links::connection_dialog().visible) return;  // the dialog on screen takes it from here
    const int r = links::show_connection_dialog_modal(false);
    if (r == links::mr_abort || r == links::mr_cancel) {
      shell::fail_run();  // a link given up is a failed run
      shell::exit_application();
    }
    if (r == links::mr_retry) {
      links::select_port(table.current_port);
      halt_core();
      if (once_link_ok(true)) return;
    } else if (links::select_port(links::connection_settings().port)) {
      reset_target();
      if (once_link_ok(true)) return;
    } else {
      shell::command_error("Unable to open specified port.");
    }
  }
}

namespace {

// RUNNING: the reset line stays released and the core is halted where it runs.
bool attach_running() {
  const uint16_t base = uint16_t(links::port_link().port_base);
  links::write_port_register(base, 0xFC);
  links::write_port_register(uint16_t(base + 2), 4);
  auto command = shell::command_scope::running();
  // A session that ended without its way out may have left the port on another TAP (the other core's,
  // or both in series): identification puts it back in a known state before anything is read.
  if (!device().device_identified) identify_device();
  if (!poll_core_stopped()) {
    shell::status_write("Target is currently running, press any key to halt...");
    run_state().target_running = true;
    // Nobody can press a key offscreen: the key is taken at once, and that is said.
    const bool nobody = platform::nobody_can_answer();
    if (!nobody)
      while (!shell::key_pressed() && !poll_core_stopped()) platform::pump_events();
    run_state().target_running = false;
    shell::status_writeln("halted.");
    if (nobody) shell::status_writeln_and_stderr("RUNNING: nobody to press a key; the core was halted at once.");
  }
  command.end();
  shell::read_key_code();
  return halt_core();
}

}  // namespace

void reset_and_connect() {
  run_state().target_running = false;
  shell::enable_error_messages();
  const auto& settings = links::connection_settings();
  const bool hotsync = !links::connection_dialog().connect_with_reset && !settings.always_reset_on_startup;
  bool ok = false;
  if (program_options().running && g_reset.first_connection) {
    ok = attach_running();
  } else {
    if (g_reset.first_connection && hotsync) ok = halt_core();
    // A Hotsync start-up whose halt failed is judged by the link check below, not reset.
    if (!ok) ok = g_reset.first_connection && hotsync ? true : reset_target();
  }
  if (!ok) {
    shell::show_error(60);
    platform::clock().sleep_ms(500);
  }
  platform::clock().sleep_ms(50);
  if (!ok) {
    if (!reset_target()) recover_link();
  } else if (!once_link_ok(true)) {
    recover_link();
  }
  shell::refresh_cpu_and_stack();
  shell::refresh_code_memory_variables();
  const uint16_t status = uint16_t(links::port_link().port_base + 1);
  if (!(links::read_port_register(status) & 0x10)) shell::status_writeln("WARNING - No power on ZDB cable.");
  enable_hardware_breakpoints();
  g_reset.first_connection = false;
  show_device_banner(true);
}

}  // namespace zdb::ppc
