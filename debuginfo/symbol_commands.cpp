#include "debuginfo/symbol_commands.h"

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/symbol_texts.h"
#include "debuginfo/type_names.h"
#include "isa/disasm.h"
#include "ppc/run_state.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/window_commands.h"
#include "platform/paths.h"

namespace zdb::debuginfo {

using code = shell::command_code;

namespace {

void refresh_code_and_variables() {
  shell::refresh_code_windows();
  shell::window_refresh().refresh_variables_windows();
}

}  // namespace

void symbol_command(const shell::command_line& line) {
  const std::string& name = line.word(2);
  if (name.empty()) return list_user_symbols();
  const shell::param_number number = line.number(3);
  if (!number.ok) return shell::show_message(1);
  const uint32_t value = number.value;
  int64_t existing = lookup_symbol_address(name);
  if (existing < 0) existing = lookup_symbol_address(shell::upcase_str(name));
  if (existing >= 0 && uint32_t(existing) != value)
    return shell::command_error("Cannot change value of pre-existing symbol.");
  if (!shell::text_to_number_keep("$" + name).failed) return shell::show_message(33);
  add_user_symbol(name, value & shell::console_state.address_mask);
  refresh_code_and_variables();
}

void whereis_command(const shell::command_line& line) {
  const shell::param_number number = line.number(2);
  if (!number.ok) return shell::show_message(1);
  if (line.count() > 2) return shell::show_message(3);
  const uint32_t address = number.value;
  std::string name;
  if (!lookup_address_symbol(address, name)) name = address_text(address);
  shell::status_writeln(address_text(address) + " = " + name);
}

void map_command() { list_symbols(); }

void guimap_command() { list_symbols_to_viewer(); }

void clear_symbol_command() {
  clear_user_symbols();
  refresh_code_and_variables();
}

void clear_map_command() {
  clear_all_debug_information();
  auto& w = source_map_windows();
  for (int n : {1, 2})
    if (w.code_window_exists(n) && w.code_window_module(n) != 99) w.clear_code_window_source_state(n);
  shell::window_refresh().set_window_redraw();
  refresh_code_and_variables();
}

void info_command() {
  if (ppc::target_running()) return shell::show_message(35);
  if (!get_debug_info_loaded()) return shell::show_message(7);
  if (!select_first_code_module()) return shell::status_writeln("No executable code generated for selected line.");
  const auto& p = source_map_state.position;
  shell::status_writeln("Filename    : " + shell::trim_trailing(shown_module_name(p.file_number)) +
                        "   Line number : !" + std::to_string(p.line));
  shell::status_writeln("Address     : $" + address_text(p.address));
  uint32_t at = p.address;
  shell::status_writeln("Disassembly : " + isa::disassemble_to_text(at));
}

void find_variable_command(const shell::command_line& line) {
  // The trace goes off again however the conversion ends.
  struct trace_off {
    ~trace_off() { set_symbol_lookup_trace(0); }
  } off;
  set_symbol_lookup_trace(1);
  // A register variable evaluates to its value; "&" of one has nothing to evaluate to.
  const bool ok = line.value(2).ok;
  shell::status_writeln(ok ? "TRUE. Symbol has evaluated." : "FALSE. Failure evaluating symbol.");
}

void variable_at_address_command(const shell::command_line& line) {
  int32_t value = 0;
  if (line.count() < 2 || !shell::text_to_long(line.word(2), value)) return;
  debug_symbol_record* symbol = nullptr;
  debug_type_record* type = nullptr;
  if (!find_variable_at_address(uint32_t(value), symbol, type) || !symbol || !type) return;
  shell::status_writeln(symbol->name);
  shell::status_writeln("BASE TYPE: " + get_type_name(uint16_t(type->kind)));
}

void register_block_command(int window) {
  if (shell::gui_status.macro_playing()) return shell::show_message(50);
  auto& blocks = shell::register_block_commands();
  if (!blocks.built()) return shell::write_not_in_build();
  if (blocks.choose_register_block(window, (platform::data_folder() / "*.reg").string())) shell::refresh_all_windows();
}

bool handle_host_command(const shell::command_line& line, shell::command_pass pass) {
  switch (line.code()) {
    case code::map: return shell::owns(pass, [&] { map_command(); });
    case code::clearsymbol: return shell::owns(pass, [&] { clear_symbol_command(); });
    case code::clearmap: return shell::owns(pass, [&] { clear_map_command(); });
    case code::symbol: return shell::owns(pass, [&] { symbol_command(line); });
    case code::whereis: return shell::owns(pass, [&] { whereis_command(line); });
    case code::info: return shell::owns(pass, [&] { info_command(); });
    case code::findvar: return shell::owns(pass, [&] { find_variable_command(line); });
    case code::tr: return shell::owns(pass, [&] { register_block_command(1); });
    case code::guimap: return shell::owns(pass, [&] { guimap_command(); });
    case code::tr2: return shell::owns(pass, [&] { register_block_command(2); });
    case code::varataddr: return shell::owns(pass, [&] { variable_at_address_command(line); });
    default: return false;
  }
}

}  // namespace zdb::debuginfo
