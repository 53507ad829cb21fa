/*
 * Keeps the single reset_script_state that the rest of the debugger reads and changes through
 * reset_connect(), and plays the reset script after a reset. reset_script_front finds the script
 * path and refuses to start the script while it is already running. It then hands the file to
 * run_reset_script, which plays it as macros with quiet or suppressed output depending on the
 * mode. show_reset_cause reads the device's reset status register and reports one cause.
 * confirm_reset_script_off lets the user switch the script off when the script may have broken the
 * link.
 */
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
#include "ppc/target_memory.h"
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

// An empty setting means "resetscript.mac". A bare name such as "boot.mac" is placed in the
// settings folder, while a name with a folder part, as "scripts/boot.mac", is used as given.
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

// Only the low 12 bits of the 32-bit ID are compared, so the upper 20 bits may hold anything.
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
  // The scopes sit in optionals so they can end before the closing message. Quiet applies in modes
  // 1 and 2, and output is suppressed only in mode 2, whose "Done." then finishes the line its
  // opening message left open.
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
  // A reset issued from inside the script does not start the script again.
  if (g_reset.reset_script_running) return;
  if (!g_reset.reset_script_enabled) {
    no_script_warning();
    return;
  }
  g_reset.reset_script_running = true;
  const std::string file = script_path();
  try {
    // The mode is taken modulo 3, so a stored 4 runs as 1 (quiet).
    if (std::filesystem::exists(file)) run_reset_script(file, g_reset.reset_script_mode % 3);
    else
      shell::command_error("Reset script file not found(" + file + ").");
  } catch (...) {
    // A script that fails ends here; the reset itself stands.
  }
  // This is reached however the script ended, since the catch keeps any exception from leaving.
  g_reset.reset_script_running = false;
  g_reset.last_reset_script_name = g_reset.reset_script_file;
}

void show_reset_cause(const char* prefix) {
  // In quiet mode nothing is read, so reset_cause keeps its earlier value.
  if (shell::app_state.quiet) return;
  show_device_banner(false);  // the reset status register of the device's row
  const uint32_t rsr = read_long_with_ocr_bit(device().reset_status_address);
  struct cause {
    int bit;
    const char* text;
  };
  static constexpr cause causes[] = {{31, "power on reset."},
                                     {30, "external reset."},
                                     {29, "loss of lock."},
                                     {28, "loss of clock."},
                                     {27, "watchdog timer or debug reset."},
                                     {26, "checkstop reset."},
                                     {17, "software system reset."},
                                     {16, "software external reset."}};
  // Only the first set bit in table order is reported: with bits 31 and 17 both set, power on
  // reset is named.
  for (const cause& c : causes)
    if (rsr & (1u << c.bit)) {
      shell::status_writeln(std::string(prefix) + c.text);
      break;
    }
  shell::refresh_all_windows();
  g_reset.reset_cause = uint16_t(rsr);
}

void confirm_reset_script_off() {
  const unsigned answer = platform::dialogs().message_box(
      program_title, "Reset scriptfile may have caused loss of communications. Disable/Abort reset scriptfile?",
      platform::MsgIcon::Question, platform::BtnYes | platform::BtnNo);
  // Any other answer leaves the script enabled and any running macros going.
  if (answer == platform::BtnYes) {
    g_reset.reset_script_enabled = false;
    shell::abort_macros();
  }
}

}  // namespace zdb::ppc
