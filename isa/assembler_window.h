// What the Assembly window shows and does, without Qt: the address and instruction texts,
// one patching step per line, and the exit echo. The ASM command in a macro file calls
// AssembleString directly.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zdb::isa {

struct asm_window_state_record {
  uint32_t assembly_address = 0x100;
};

asm_window_state_record& asm_window_state();
void reset_asm_window_state();

// "$" and the last w hex digits of the address, w the address display width.
std::string asm_address_text(uint32_t address);
// The instruction at the address, from the mnemonic column on, trimmed.
std::string asm_instruction_text(uint32_t address);

// One patching step; true when the line was handled (assembled, or an empty line stepped over).
bool AssembleString(std::string_view line);
// Echo and record of leaving the window (Exit button, Esc, or a line ".").
void asm_window_exit_echo();

}  // namespace zdb::isa
