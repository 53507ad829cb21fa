#include "windows/load_dialog.h"

#include <algorithm>
#include <filesystem>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/host_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "links/connection_dialog.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "ppc/device_ident.h"
#include "ppc/program_options.h"
#include "ppc/reset_connect.h"
#include "ppc/target_context.h"
#include "debuginfo/debug_store.h"
#include "readers/load_command.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace zdb::windows {

namespace {

load_dialog_record g_load;

bool dual_core() { return ppc::device().device_type_code == ppc::device_5516; }
const std::string& desk() { return shell::app_state.desktop_file_name; }

std::string part(const std::string& files, int n) {  // 1: before the first ";", 2: after it
  const size_t semi = files.find(';');
  if (semi == std::string::npos) return n == 1 ? files : std::string();
  return n == 1 ? files.substr(0, semi) : files.substr(semi + 1);
}

// Runs one command of the plan as the interpreter would from a typed line.
void run(const std::string& command) { shell::execute_command(command); }

bool core2_in_debug_mode() {
  return ppc::core_mode_from_status(ppc::target().core(ppc::core_id::core2).once_status) == 2;
}

}  // namespace

void fsetup_handler() {
  auto& l = g_load;
  std::string name;
  std::string dir = algorithm_folder();
  if (!shell::get_file_name(name, 255, "Specify Programming Algorithm to Use!", "QVN Flsh Algorithm (*.QAL) | *.QAL",
                           dir, 255, false))
    return;
  std::string address = l.flash_base_address;
  if (!platform::dialogs().input_box("Specify FLASH Base Address (in Hex)", "Base Address", address)) return;
  l.flash_algorithm = name;
  l.flash_base_address = shell::trim_blanks(address);
  l.flash_settings_chosen = true;
  l.bin_to_flash = true;
  save_load_dialog_settings();
  shell::status_writeln("FLASH algorithm and base address specified successfully.");
}

load_dialog_record& load_dialog() { return g_load; }
void set_programmer_path(std::string path) { g_load.programmer_path = std::move(path); }

void set_flash_algorithm(std::string file) { g_load.flash_algorithm = std::move(file); }

void reset_load_dialog() {
  const std::string path = g_load.programmer_path;
  g_load = {};
  g_load.programmer_path = path;
}

platform::service<load_dialog_view> load_dialog_form("windows::load_dialog_form", "the load dialog form");

bool no_load_dialog_form::show_load_modal() {
  shell::command_error("Error - LoadDialog form not created.");
  return false;
}

std::string algorithm_folder() { return (platform::data_folder() / "Algorithms").string(); }

void update_load_dialog_controls() {
  auto& c = g_load.controls;
  c.file1_enabled = c.single_checked;
  c.file23_enabled = c.multi_checked;
  c.flash_controls_enabled = c.flash_checked;
}

void read_load_dialog_settings() {
  auto& c = g_load.controls;
  const std::string& f = desk();
  // Neither stored: one file.
  const bool one = shell::read_ini_bool(f, load_settings_section, "ONEELF", false, false);
  const bool two = shell::read_ini_bool(f, load_settings_section, "TWOELF", false, false);
  c.single_checked = one || !two;
  c.multi_checked = !c.single_checked && two;
  g_load.load_kind = c.single_checked ? 1 : 2;
  c.file1 = shell::read_ini_string(f, load_settings_section, "FILE1", c.file1, false);
  c.file2 = shell::read_ini_string(f, load_settings_section, "FILE2", c.file2, false);
  c.file3 = shell::read_ini_string(f, load_settings_section, "FILE3", c.file3, false);
  g_load.load_files = g_load.load_kind == 1 ? shell::trim_blanks(c.file1)
                                           : shell::trim_blanks(c.file2) + ";" + shell::trim_blanks(c.file3);
  const uint8_t t = ppc::device().device_type_code;
  c.algorithm = shell::read_ini_string(f, load_settings_section, "ALGORITHM" + std::to_string(t),
                                       algorithm_folder() + "/" + ppc::default_algorithm_file(t), false);
  c.flash_address = shell::read_ini_string(f, load_settings_section, "FLASHADDR", "00000000", false);
  c.ram_checked = shell::read_ini_bool(f, load_settings_section, "BINTORAM", false, false);
  c.flash_checked = shell::read_ini_bool(f, load_settings_section, "BINTOFLASH", false, false) && !c.ram_checked;
  if (!c.ram_checked && !c.flash_checked) c.ram_checked = true;
  c.gotil_main = shell::read_ini_bool(f, load_settings_section, "GOTILMAIN", false, false);
  c.keep_open = shell::read_ini_bool(f, load_settings_section, "KEEPCFLSHOPEN", false, false);
  g_load.flash_algorithm = c.algorithm;
  g_load.flash_base_address = c.flash_address;
  g_load.bin_to_ram = c.ram_checked;
  g_load.bin_to_flash = c.flash_checked;
  g_load.gotil_main = c.gotil_main;
  g_load.keep_programmer_open = c.keep_open;
}

void save_load_dialog_settings() {
  const std::string& f = desk();
  const auto& l = g_load;
  if (l.load_kind == 1) shell::write_ini_string(f, load_settings_section, "FILE1", shell::trim_blanks(l.load_files), false);
  if (l.load_kind == 2) {
    shell::write_ini_string(f, load_settings_section, "FILE2", shell::trim_blanks(part(l.load_files, 1)), false);
    shell::write_ini_string(f, load_settings_section, "FILE3", shell::trim_blanks(part(l.load_files, 2)), false);
  }
  shell::write_ini_bool(f, load_settings_section, "ONEELF", l.load_kind == 1, false);
  shell::write_ini_bool(f, load_settings_section, "TWOELF", l.load_kind == 2, false);
  const uint8_t t = ppc::device().device_type_code;
  if (l.bin_to_flash) {
    if (t >= 2 && t <= 9)
      shell::write_ini_string(f, load_settings_section, "ALGORITHM" + std::to_string(t), l.flash_algorithm, false);
    shell::write_ini_string(f, load_settings_section, "FLASHADDR", l.flash_base_address, false);
  }
  shell::write_ini_bool(f, load_settings_section, "BINTORAM", l.bin_to_ram, false);
  shell::write_ini_bool(f, load_settings_section, "BINTOFLASH", l.bin_to_flash, false);
  shell::write_ini_bool(f, load_settings_section, "GOTILMAIN", l.gotil_main, false);
  shell::write_ini_bool(f, load_settings_section, "KEEPCFLSHOPEN", l.keep_programmer_open, true);
}

namespace {

bool flash_programmer_present() {
  std::error_code ec;
  return !g_load.programmer_path.empty() && std::filesystem::is_regular_file(g_load.programmer_path, ec);
}

void set_captions(bool binary) {
  auto& c = g_load.controls;
  const std::string what = binary ? "Debug and Object Information" : "Debug Information Only";
  if (dual_core()) {
    c.caption = "MPC55xx Dual Core File Load Dialog - " + what;
    c.single_caption = binary ? "Load a single debug/binary file into both cores"
                              : "Load a single debug information file into both cores";
    c.multi_caption = binary ? "Load a separate debug/binary file for each core (dual core devices only)"
                             : "Load a separate debug information file for each core (dual core devices only)";
    c.multi_enabled = true;
    c.file1_label = "Z1/Z0 File :";
  } else {
    c.caption = "MPC55xx File Load Dialog - " + what;
    c.single_caption = binary ? "Load a single debug/binary file" : "Load a single debug information file";
    c.multi_caption = "Load a separate debug/binary file for each core (dual core devices only)";
    c.file1_label = "Load File :";
    c.single_checked = true;
    c.multi_checked = false;
    c.multi_enabled = false;
  }
}

void show_and_run() {
  update_load_dialog_controls();
  if (!load_dialog_form().show_load_modal()) return;
  load_dialog_ok();
  run_load_plan();
}

}  // namespace

void show_load_dialog() {
  g_load.binary_load_enabled = true;
  read_load_dialog_settings();
  auto& c = g_load.controls;
  c.flash_enabled = flash_programmer_present();
  if (!c.flash_enabled) {
    c.flash_checked = false;
    c.ram_checked = true;
  }
  set_captions(true);
  c.options_visible = true;
  show_and_run();
}

void show_load_debug_info_dialog() {
  g_load.binary_load_enabled = false;
  read_load_dialog_settings();
  set_captions(false);
  g_load.controls.options_visible = false;
  show_and_run();
}

void load_dialog_ok() {
  auto& l = g_load;
  const auto& c = l.controls;
  l.load_kind = c.single_checked ? 1 : c.multi_checked ? 2 : 0;
  l.load_files = l.load_kind == 2 ? c.file2 + ";" + c.file3 : c.file1;
  l.flash_algorithm = c.algorithm;
  l.flash_base_address = c.flash_address;
  l.bin_to_ram = c.ram_checked;
  l.bin_to_flash = c.flash_checked;
  l.gotil_main = c.gotil_main;
  l.keep_programmer_open = c.keep_open;
  if (l.binary_load_enabled) l.flash_settings_chosen = true;
}

void run_load_plan() {
  auto& l = g_load;
  const auto nested = shell::command_scope::nested_lines();
  l.shadow_block_selected = false;
  const std::string one = shell::trim_blanks(part(l.load_files, 1)), two = shell::trim_blanks(part(l.load_files, 2));
  const std::string files = shell::trim_blanks(l.load_files);
  bool flash_ok = false, ram_ok = false;
  const bool flash = l.binary_load_enabled && l.bin_to_flash;
  if (flash) {
    l.shadow_block_selected = shell::upcase_str(l.flash_algorithm).find("SHADOW") != std::string::npos;
    if (l.load_kind == 1) {
      run("FLOAD " + l.load_files);
      flash_ok = l.last_flash_load;
    } else if (l.load_kind == 2) {
      run("FLOAD " + part(l.load_files, 1));
      if (!l.last_flash_load) return;
      run("FLOADNOERASE " + part(l.load_files, 2));
      flash_ok = l.last_flash_load;
    } else {
      return;
    }
  }
  const bool ram = l.binary_load_enabled && l.bin_to_ram && !flash;
  if (flash && !flash_ok) {
    // the debug information is not loaded over a failed flash load
  } else if (ram) {
    ram_ok = true;
    run("Clearmap");
    if (l.load_kind == 1) {
      if (dual_core()) {
        run("Z1Hload " + files);
        ram_ok = readers::ram_load_result();
        run("Z0Hloadmap " + files);
      } else {
        run("Hload " + files);
        ram_ok = readers::ram_load_result();
      }
    } else if (dual_core()) {
      const bool held = !core2_in_debug_mode();
      if (held) run("mm.l FFFEC054 0  ; enable the Z0 core temporarily so we can load");
      run("Z1Hload " + one);
      ram_ok = readers::ram_load_result();
      run("Z0Hload " + two);
      ram_ok = ram_ok && readers::ram_load_result();
      if (held) run("mm.l FFFEC054 FFFFFFFF  ; put Z0 core back into reset");
    } else {
      shell::command_error("ERROR - Dual file loading not yet supported for this processor!");
      ram_ok = false;
    }
    if (!ram_ok) shell::command_error("Failure downloading binary code into RAM!");
  } else {
    run("Clearmap");
    if (l.load_kind == 1 && dual_core()) {
      run("Z1Hloadmap " + files);
      run("Z0Hloadmap " + files);
    } else if (l.load_kind == 1) {
      run("Hloadmap " + files);
    } else {
      run("Z1Hloadmap " + one);
      run("Z0Hloadmap " + two);
    }
  }
  if (l.binary_load_enabled && ((ram && ram_ok) || (flash && flash_ok))) {
    run(gotil_rem);
    if (l.gotil_main) run("gotil main");
  }
  save_load_dialog_settings();
}

void use_startup_flash_settings(const std::string& algorithm, const std::string& base_address, bool chosen) {
  auto& l = g_load;
  if (!algorithm.empty()) l.flash_algorithm = algorithm;
  if (!base_address.empty()) l.flash_base_address = base_address;
  l.flash_settings_chosen = chosen;
}

void run_command_line_load(const std::string& files, bool to_ram, bool to_flash, bool gotil_main,
                           const std::string& algorithm, const std::string& base_address, bool flash_chosen) {
  auto& l = g_load;
  l.binary_load_enabled = true;
  l.load_files = files;
  l.load_kind = files.find(';') == std::string::npos ? 1 : 2;
  l.bin_to_ram = to_ram;
  l.bin_to_flash = to_flash;
  l.gotil_main = gotil_main;
  use_startup_flash_settings(algorithm, base_address, flash_chosen);
  run_load_plan();
}
}  // namespace zdb::windows
