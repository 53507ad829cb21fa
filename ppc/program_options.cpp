/*
 * Reads the command-line words left to right into one file-scope options record, then opens and
 * attaches to the target. Each word is looked up in the target command table, and a word that
 * matches no keyword is taken as a file to load. parse_program_options first loads the connection
 * settings, then lets the options override the port, then loops through the connection dialog
 * until a port opens, writes the port registers and calls reset_and_connect. reset_and_connect
 * either attaches to a running core, halts it (Hotsync) or resets it, then checks the link,
 * falling back to recover_link, and refreshes the views. startup_load runs later and chooses the
 * flash algorithm path and whether a command-line load runs.
 */
#include "ppc/program_options.h"

#include <filesystem>

#include "links/connection_dialog.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "ppc/device_ident.h"
#include "ppc/reset_connect.h"
#include "ppc/breakpoints.h"
#include "ppc/run_state.h"
#include "ppc/run_core.h"
#include "ppc/run_services.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/command_window.h"
#include "shell/command_tables.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "shell/strutil.h"

namespace zdb::ppc {
namespace {

// The only options record; program_options hands it out and reset_program_options puts the
// defaults back.
program_options_record g_options;

using code = shell::command_code;

// The target code a word of the command line names, or unknown: a file to load.
shell::command_code option_code(const std::string& word) {
  // Walks the table rows from 1 until the past-end code, comparing each trimmed keyword with the
  // word. The caller has already upper-cased and trimmed the word, so the match ignores case on
  // the command-line side only.
  for (int32_t n = 1;; ++n) {
    const int32_t row_code = shell::target_command_code(n);
    if (row_code == shell::command_code_past_end) return code::unknown;
    if (shell::trim_blanks(shell::target_command_keyword(n)) == word) return shell::command_code{row_code};
  }
}

// Never returns. The box text adds the upper-cased parameter in parentheses, and adds the detail
// on a second line when one is given.
[[noreturn]] void invalid_parameter(const std::string& parameter, const std::string& detail = {}) {
  const std::string line = "Error - invalid command line parameter.";
  const std::string box = line + "(" + shell::upcase_str(parameter) + ")";
  shell::fatal_option_box(line, detail.empty() ? box : box + "\n" + detail, detail);
}

// Consumes the next argument by advancing i even when it fails to parse, so a caller that reports
// the error can name the bad value at a[i]. It returns false when no argument follows.
bool number_value(const std::vector<std::string>& a, size_t& i, uint32_t& out) {
  if (i + 1 >= a.size()) return false;
  const auto n = shell::text_to_number_keep(shell::trim_blanks(a[++i]));
  if (n.failed) return false;
  out = n.value;
  return true;
}

// Also clears the load type, so LOADTORAM or LOADTOFLASH only counts when it comes after the file.
// For example, "LOADTORAM app.elf" leaves both flags false, and startup_load then ends the program
// with error 67.
void load_file_option(const std::string& parameter) {
  auto& o = g_options;
  const std::string text = shell::trim_blanks(parameter);
  std::string first = text, second;
  // The "first;second" form needs both files to exist, and the error names the first one that is
  // missing. The whole text, semicolon included, is kept with a count of 2.
  if (const size_t semi = text.find(';'); semi != std::string::npos) {
    first = shell::trim_blanks(text.substr(0, semi));
    second = shell::trim_blanks(text.substr(semi + 1));
    if (!shell::find_file(first) || !shell::find_file(second))
      invalid_parameter(parameter, (shell::find_file(first) ? second : first) + ": No such file or directory");
    o.load_file = text;
    o.load_file_count = 2;
  } else {
    if (!shell::find_file(first)) invalid_parameter(parameter, text + ": No such file or directory");
    o.load_file = first;
    o.load_file_count = 1;
  }
  o.load_pending = true;
  o.bin_to_ram = o.bin_to_flash = o.gotil_main = false;
}

// A bare name resolves in the settings folder. The error_code overload of is_regular_file turns a
// filesystem failure into "not found" instead of throwing.
void reset_file_option(const std::vector<std::string>& a, size_t& i) {
  if (i + 1 >= a.size()) return;  // without a value the option does nothing
  const std::string name = shell::trim_blanks(a[++i]);
  std::filesystem::path p(name);
  // A bare name is the settings folder's, where the start-up macro lives.
  if (!p.has_parent_path()) p = shell::settings_file_path(name);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(p, ec))
    shell::fatal_option("Error in -resetfile parameter. File not found.", p.string() + ": No such file or directory");
  reset_connect().reset_script_file = p.string();
  reset_connect().reset_script_enabled = true;
}

// The reason a port did not open, where unattended use sees it.
void port_not_opened(int port) {
  // A port outside 1..max_port_number means the settings chose none, so there is no description to
  // give.
  if (port < 1 || port > links::max_port_number) {
    shell::status_writeln_and_stderr("No port to open: the settings name none (PORT outside 1..119).");
    return;
  }
  const std::string what = links::port_description(port);
  const std::string why = links::port_table().last_error;
  // The last error is added only when it says something beyond the port's description.
  shell::status_writeln_and_stderr("Unable to open " + what + (why.empty() || why == what ? "." : ": " + why));
}

}  // namespace

program_options_record& program_options() { return g_options; }
void reset_program_options() { g_options = program_options_record{}; }

// The raw word goes to load_file_option, so file names keep their case. Options that take a value
// advance i past it.
void read_program_options(const std::vector<std::string>& a) {
  auto& o = g_options;
  const auto& table = links::port_table();
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string word = shell::upcase_str(shell::trim_blanks(a[i]));
    const shell::command_code named = option_code(word);
    uint32_t v = 0;
    switch (named) {
      case code::unknown: load_file_option(a[i]); break;
      case code::lpt1:
      case code::lpt2:
      // code_offset gives 0..2, so LPT1 maps to 1 and LPT3 to 3.
      case code::lpt3: o.selected_port = shell::code_offset(named, code::lpt1) + 1; break;
      case code::lptaddr:
        if (!number_value(a, i, v) || v == 0 || v > 0xFFFF)
          invalid_parameter(i < a.size() ? a[i] : word, "LPTADDR: a port address from 1 to FFFF is needed");
        links::add_user_lpt_port(v);
        links::enumerate_ports();
        // After the user address is added and the ports are enumerated again, the first of LPT1..3
        // with that address is selected. If none has it, the earlier selection stays.
        for (int n = 1; n <= 3; ++n)
          if (table.port_address[n] == v) {
            o.selected_port = n;
            break;
          }
        break;
      case code::pci_delay:
        if (!number_value(a, i, v)) shell::fatal_option("Error in PCI_DELAY number on command line.");
        // The value is cut to 16 bits without a range check.
        links::set_interface_parameter(0, uint16_t(v));
        break;
      case code::io_delay_cnt:
        // The zero test is applied after cutting to 16 bits, so 0x10000 is rejected as zero.
        if (!number_value(a, i, v) || uint16_t(v) == 0) shell::fatal_option("Error in io_delay_cnt number on command line.");
        links::set_io_delay_count(uint16_t(v));
        break;
      case code::reset_delay: {
        uint16_t ms = 0;
        if (i + 1 >= a.size() || !links::parse_decimal_u16(a[++i], ms))
          shell::fatal_option("Error in reset_delay number on command line.");
        links::set_reset_delay(ms);
        shell::status_writeln("reset_delay set to " + std::to_string(ms) + " milliseconds.");
        break;
      }
      case code::quiet: shell::set_quiet(true); break;
      case code::running: o.running = true; break;
      case code::falgorithm:
        if (i + 1 >= a.size()) shell::fatal_option("Error in FALGORITHM parameter.");
        o.algorithm_path = shell::trim_blanks(a[++i]);
        o.algorithm_given = true;
        // The flag becomes true only once both FALGORITHM and FBASEADDR have been seen, in either
        // order.
        o.flash_algorithm_chosen = o.base_given;
        break;
      case code::fbaseaddr:
        if (i + 1 >= a.size()) shell::fatal_option("Error in FBASEADDR parameter.");
        o.flash_base_text = shell::trim_blanks(a[++i]);
        o.base_given = true;
        o.flash_algorithm_chosen = o.algorithm_given;
        break;
      // With these two, whichever of LOADTORAM or LOADTOFLASH comes last wins.
      case code::loadtoram: o.bin_to_ram = true, o.bin_to_flash = false; break;
      case code::loadtoflash: o.bin_to_ram = false, o.bin_to_flash = true; break;
      case code::loadgotilmain: o.gotil_main = true; break;
      case code::scriptfile: shell::script_file_option(a, i); break;
      case code::resetfile: reset_file_option(a, i); break;
      case code::resetfileoff: reset_connect().reset_script_enabled = false; break;
      // A missing value sets an empty source path.
      case code::sourcepath_option: shell::set_source_path(i + 1 < a.size() ? shell::trim_blanks(a[++i]) : ""); break;
      default:
        // Any other table code is a command word, not an option, and is rejected.
        invalid_parameter(a[i], shell::trim_blanks(a[i]) + ": a command word, not an option of the command line");
    }
  }
}

void parse_program_options(const std::vector<std::string>& arguments) {
  init_run_control();
  links::load_connection_settings();
  auto& o = g_options;
  const auto& settings = links::connection_settings();
  // The settings' port is the default; LPTn or LPTADDR among the options override it.
  o.selected_port = settings.port;
  read_program_options(arguments);
  links::set_connection_port(o.selected_port);
  links::set_current_port(uint16_t(o.selected_port));
  // The dialog first when the settings ask for it; then until a port opens, the dialog on every failure.
  links::show_connection_failure(true);
  // select_port is retried until it succeeds. Each failure is reported, then the dialog is checked
  // and shown again.
  while (!links::select_port(settings.port)) {
    port_not_opened(settings.port);
    links::check_show_dialog();
    links::show_connection_failure(false);
  }
  reset_connect().target_connected = true;
  const auto base = uint16_t(links::port_link().port_base);
  if (base == 0) shell::show_error(6);
  links::write_port_register(uint16_t(base + 2), 4);
  // With RUNNING, the write of 0xFC to the base register is left here for attach_running to make.
  if (!o.running) {
    links::write_port_register(base, 0xFC);
    links::write_port_register(uint16_t(base + 2), 4);
  }
  reset_and_connect();
  // As after a RESET command: the cause of the last reset, unless QUIET.
  show_reset_cause("Last RESET caused by ");
  // running is cleared once the connection is made, so later RESET and LPTn calls reset instead of
  // attaching. started_running keeps what the command line asked for.
  o.started_running = o.running;
  o.running = false;
}

std::string default_algorithm_file(uint8_t t) {
  static const char* const algorithms[] = {
      "Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5553_1x32x384k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5534_1x32x256k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5565_1x32x512k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5516_1x32x256k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5533_1x32x192k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5566_1x32x768k_Freescale_H7F_32_Driver.QAL",
      "Freescale_MPC5567_1x32x512k_Freescale_H7F_32_Driver.QAL",
  };
  // Types 2 to 9 index the table at t-2; for example, type 4 picks the third entry. Any other type
  // gets "", so the default path is the Algorithms folder itself.
  return t >= 2 && t <= 9 ? algorithms[t - 2] : "";
}

bool startup_load() {
  auto& o = g_options;
  // When no path came from the command line, it is read from the desktop file's PPCNEXUS section
  // under ALGORITHM<type>, falling back to the shipped file.
  if (!o.algorithm_given) {
    const uint8_t type = device().device_type_code;
    // Algorithm files are shipped data; type 1 has none, so its default is the folder itself.
    const std::filesystem::path def = platform::data_folder() / "Algorithms" / default_algorithm_file(type);
    o.algorithm_path = shell::read_ini_string(shell::app_state.desktop_file_name, "PPCNEXUS",
                                              "ALGORITHM" + std::to_string(type), def.string(), true);
  }
  if (!o.load_pending) return false;
  char key = 0;
  // The macro files run before the load type is checked, and only when a command-line load is
  // pending.
  shell::run_macro_files(0, key);
  if (!o.bin_to_ram && !o.bin_to_flash) {
    shell::show_error(67);
    shell::fatal_option("Error - command line load file specified, but not load type (RAM / FLASH)");
  }
  return true;  // the file-load dialog's plan runs it
}

void recover_link() {
  if (reset_connect().reset_script_running) confirm_reset_script_off();
  const auto& table = links::port_table();
  // Each pass shows the modal dialog. Retry reopens the current port and halts the core. Any other
  // answer that is not Abort or Cancel opens the settings' port and resets. The loop stops as soon
  // as once_link_ok succeeds.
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
  // Without a halt here, the loop below waits for a key or for the core to stop by itself. When
  // nobody can answer, the wait is skipped and halt_core stops the core at once.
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
  // The command scope ends before the key is read and the core halted.
  command.end();
  shell::read_key_code();
  return halt_core();
}

}  // namespace

void reset_and_connect() {
  run_state().target_running = false;
  shell::enable_error_messages();
  const auto& settings = links::connection_settings();
  // Hotsync applies when neither the dialog's connect-with-reset nor the settings' always-reset
  // asks for a reset.
  const bool hotsync = !links::connection_dialog().connect_with_reset && !settings.always_reset_on_startup;
  bool ok = false;
  // RUNNING attaches only on the first connection. Every later call resets, because
  // first_connection is cleared below.
  if (program_options().running && reset_connect().first_connection) {
    ok = attach_running();
  } else {
    if (reset_connect().first_connection && hotsync) ok = halt_core();
    // A Hotsync start-up whose halt failed is judged by the link check below, not reset.
    if (!ok) ok = reset_connect().first_connection && hotsync ? true : reset_target();
  }
  if (!ok) {
    shell::show_error(60);
    platform::clock().sleep_ms(500);
  }
  platform::clock().sleep_ms(50);
  if (!ok) {
    // After a failure, one more reset is tried before the dialog loop takes over.
    if (!reset_target()) recover_link();
  } else if (!once_link_ok(true)) {
    recover_link();
  }
  shell::refresh_cpu_and_stack();
  shell::refresh_code_memory_variables();
  const uint16_t status = uint16_t(links::port_link().port_base + 1);
  // Bit 0x10 of the status register at base+1 is read as cable power; when it is clear, a warning
  // is printed and execution goes on.
  if (!(links::read_port_register(status) & 0x10)) shell::status_writeln("WARNING - No power on ZDB cable.");
  enable_hardware_breakpoints();
  reset_connect().first_connection = false;
  show_device_banner(true);
}

}  // namespace zdb::ppc
