// Disassembler: one target instruction into one line of text.
#pragma once
#include <cstdint>
#include <string>

#include "isa/opcode_tables.h"

namespace zdb::isa {

struct disasm_state_record {
  std::string line;            // the last line, at most 80 characters
  std::string text;            // the line from the mnemonic column on (or the bus-error text), whole
                               // even where a long symbol name pushed it past the 80 characters
  uint32_t word = 0;           // the last instruction word (16-bit VLE in the low half)
  std::string mnemonic_text;   // mnemonic + " ", or "Illegal Instruction"
  int found_row = -1;          // row of the last lookup, -1 when none fitted
  bool found_vle = false;      // the row is in the VLE table
};

disasm_state_record& disasm_state();
void reset_disasm_state();

// Builds the line for the instruction at `address` and advances the address past it
// (also after a failed read, so a caller stepping through memory makes progress).
void disassemble_instruction(uint32_t& address);
std::string disassemble_to_text(uint32_t& address);

uint32_t fetch_long(uint32_t& address, bool& failed);
uint16_t fetch_word(uint32_t& address, bool& failed);
bool is_vle_short_instruction(uint16_t halfword);

// Operand text of `word` for a form; `address` is the instruction's (for branch targets).
// The 16-bit loads and stores show their SD4 field as stored (sd4_scale 1), the notation stored
// macro files are written in; binutils shows it multiplied by the access size (sd4_scale 2 or 4).
std::string format_operands(operand_form form, uint32_t word, uint32_t address, unsigned sd4_scale = 1);
// Access size of a 16-bit load/store mnemonic (SE_LWZ 4, SE_LHZ 2, else 1): binutils' scale.
unsigned sd4_scale_of(const char* mnemonic);

std::string gpr_name(unsigned reg);
std::string gpr_or_zero_name(unsigned reg);
std::string crf_name(unsigned field);
unsigned map_vle_short_register(operand_form form, unsigned field);

}  // namespace zdb::isa
