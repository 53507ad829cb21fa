#include "target/assembler_window.h"

#include "core/command_window.h"
#include "core/hr_timer.h"
#include "core/macros.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "target/assembler.h"
#include "target/disasm.h"

namespace zdb::target {
namespace {

asm_window_state_record g;

// The first 50 characters of the disassembly line, padded to 50.
std::string echo_line(uint32_t address) {
  std::string line = disassemble_to_text(address);
  return core::pad_right(line.substr(0, 50), 50);
}

void record(const std::string& line) {
  if (g.record_macro_line) g.record_macro_line(line);
  else core::record_macro_line(line);
}

}  // namespace

asm_window_state_record& asm_window_state() { return g; }
void reset_asm_window_state() { g = asm_window_state_record{}; }

std::string asm_address_text(uint32_t address) {
  std::string hex = core::hex_long(address);
  size_t w = core::console_state.address_hex_digits;
  if (w > 8) w = 8;
  return "$" + hex.substr(8 - w);
}

std::string asm_instruction_text(uint32_t address) {
  std::string line = disassemble_to_text(address);
  // The short bus-error placeholder of a VLE core ends before the mnemonic column.
  static const std::string bus_error = "Bus Error - No Opcode";
  if (line.size() >= bus_error.size() && line.compare(line.size() - bus_error.size(), bus_error.size(), bus_error) == 0)
    return bus_error;
  return core::trim_blanks(line.size() > 22 ? line.substr(22) : std::string());
}

bool AssembleString(std::string_view line) {
  core::status_write(">" + echo_line(g.assembly_address) + ">");
  const std::string trimmed = core::trim_blanks(line);
  core::status_writeln(std::string(1, '\x01') + trimmed);
  record(trimmed);
  if (trimmed.empty()) {
    core::status_writeln(" " + echo_line(g.assembly_address));
    uint32_t next = g.assembly_address;
    disassemble_instruction(next);
    g.assembly_address = next;
    return true;
  }
  std::string code = trimmed.substr(0, trimmed.find(';'));
  int written = assemble_and_write(core::trim_blanks(code), g.assembly_address);
  if (written > 0) {
    const uint32_t old = g.assembly_address;
    g.assembly_address = (g.assembly_address + static_cast<uint32_t>(written)) & core::console_state.address_mask;
    core::status_writeln(" " + echo_line(old));
    if (g.refresh_code_windows) g.refresh_code_windows();
    else core::refresh_code_windows();
    return true;
  }
  if (trimmed != ".") core::show_message(53);
  return false;
}

void asm_window_exit_echo() {
  core::status_write(">" + asm_address_text(g.assembly_address).substr(1) + ">");
  core::status_writeln(std::string(1, '\x01') + ".");
  record(".");
}

}  // namespace zdb::target
