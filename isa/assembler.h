// Line assembler: one line of assembly source into one Book E or VLE instruction word.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "isa/opcode_tables.h"

namespace zdb::isa {

enum operand_kind : uint8_t {
  kind_absent = 0,
  kind_register = 1,
  kind_fp_register = 2,
  kind_displacement = 3,       // value "(" "R" n ")"
  kind_displacement_zero = 4,  // value "(0)"
  kind_cr_field = 5,
  kind_value = 9,
  kind_unknown = 255,
};

struct asm_operand {
  uint8_t kind = kind_absent;
  int32_t value = 0;
  uint16_t reg = 0;
  bool empty = true;
};

struct assembler_state_record {
  std::string line;
  uint16_t position = 0;   // 1-based
  char current = 0;        // upper-cased; 0 past the end
  std::string mnemonic;
  asm_operand operands[5];
  uint32_t assembly_address = 0;
  uint32_t word = 0;
  uint8_t word_count = 0;
  int row = -1;
  bool from_vle = false;
  operand_form form = operand_form::none;
  bool assembly_error = false;
  bool not_implemented = false;
  bool number_error = false;
};

assembler_state_record& assembler_state();
void reset_assembler_state();

// Result codes of AssembleOld.
constexpr uint8_t asm_ok = 0;
constexpr uint8_t asm_error = 50;
constexpr uint8_t asm_no_mnemonic = 90;
constexpr uint8_t asm_not_implemented = 100;

// Assembles the line already in the state's line buffer.
uint8_t AssembleOld(uint32_t assembly_address);
// Places the line, assembles it at `assembly_address` and writes the word to the target;
// returns the bytes written (0, 2 or 4), or asm_write_failed when the target refused the write.
constexpr int asm_write_failed = -1;
int assemble_and_write(std::string_view line, uint32_t assembly_address);
// Adds the operands into the word by the rule of the found row's form (state above).
void encode_instruction();
// Convenience for callers that only need the word: assembles without writing.
uint8_t assemble_line(std::string_view line, uint32_t assembly_address);

bool is_short_instruction_form(operand_form form);
bool is_short_register(unsigned reg);
unsigned short_register_field(unsigned reg);
bool is_alternate_register(unsigned reg);
unsigned alternate_register_field(unsigned reg);
bool sci8_encodable(uint32_t value);
uint32_t sci8_encode(uint32_t value);

}  // namespace zdb::isa
