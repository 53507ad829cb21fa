/*
 * Drives the Assembly window's line-by-line patching. Each line is echoed to the status output and
 * recorded as a macro line, then assembled at the window's current address, and that address moves
 * past the bytes written. The file-scope state g holds the address for every function here, and
 * disassembly of that address supplies the echo texts.
 */
#include "isa/assembler_window.h"

#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "isa/assembler.h"
#include "isa/disasm.h"

namespace zdb::isa {
namespace {

asm_window_state_record g;

// The first 50 characters of the disassembly line, padded to 50.
std::string echo_line(uint32_t address) {
  // The address is a copy, so the advance made by disassembly never reaches the caller.
  std::string line = disassemble_to_text(address);
  return shell::pad_right(line.substr(0, 50), 50);
}

void record(const std::string& line) { shell::record_macro_line(line); }

}  // namespace

asm_window_state_record& asm_window_state() { return g; }
void reset_asm_window_state() { g = asm_window_state_record{}; }

std::string asm_address_text(uint32_t address) {
  std::string hex = shell::hex_long(address);
  size_t w = shell::console_state.address_hex_digits;
  if (w > 8) w = 8;
  // The width is capped at 8 so the substring start stays within the eight hex digits. For w = 6,
  // address 0x00012345 gives $012345.
  return "$" + hex.substr(8 - w);
}

std::string asm_instruction_text(uint32_t address) {
  // From the mnemonic column on, wherever a long symbol name pushed it.
  disassemble_instruction(address);
  return disasm_state().text;
}

bool AssembleString(std::string_view line) {
  shell::status_write(">" + echo_line(g.assembly_address) + ">");
  const std::string trimmed = shell::trim_blanks(line);
  shell::status_writeln(std::string(1, '\x01') + trimmed);
  record(trimmed);
  // An empty line patches nothing; disassembling steps the address over the instruction there, by
  // 2 or 4 bytes.
  if (trimmed.empty()) {
    shell::status_writeln(" " + echo_line(g.assembly_address));
    uint32_t next = g.assembly_address;
    disassemble_instruction(next);
    g.assembly_address = next;
    return true;
  }
  // Text after the first ';' is a comment and is not assembled.
  std::string code = trimmed.substr(0, trimmed.find(';'));
  int written = assemble_and_write(shell::trim_blanks(code), g.assembly_address);
  if (written == asm_write_failed) {  // the address stays, so the line can be tried again
    shell::command_error("Bus Error occurred during write.");
    return false;
  }
  if (written > 0) {
    const uint32_t old = g.assembly_address;
    // The mask wraps the advanced address into the target's address range.
    g.assembly_address = (g.assembly_address + static_cast<uint32_t>(written)) & shell::console_state.address_mask;
    shell::status_writeln(" " + echo_line(old));
    shell::refresh_code_windows();
    return true;
  }
  // A line "." is the exit request, so it gets no message even though it writes no bytes.
  if (trimmed != ".") shell::show_message(53);
  return false;
}

void asm_window_exit_echo() {
  // substr(1) drops the "$" that asm_address_text puts in front.
  shell::status_write(">" + asm_address_text(g.assembly_address).substr(1) + ">");
  shell::status_writeln(std::string(1, '\x01') + ".");
  record(".");
}

}  // namespace zdb::isa
