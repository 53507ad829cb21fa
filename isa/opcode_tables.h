// Book E and VLE opcode tables: lookup by instruction word and by mnemonic.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zdb::isa {

struct opcode_table_row {
  const char* mnemonic;  // upper case, "." for the record forms
  uint32_t match;        // the word with every operand field zero
  uint32_t mask;         // ones over the bits the row fixes
  uint8_t form;          // operand form number
  char group;            // 'X' own row, 'S' simplified, 'B' base, 'T' assembler only, 'V' VLE
};

std::span<const opcode_table_row> book_e_table();
std::span<const opcode_table_row> vle_table();
const opcode_table_row& opcode_row(bool vle, int index);

struct opcode_lookup_result {
  bool found = false;
  int index = -1;
  bool vle = false;
  std::string text;  // mnemonic + " ", or "Illegal Instruction"
};

// First row of the table that fits the word; the table is the VLE one when `vle`.
int find_opcode_row(uint32_t word, bool vle);
// Same, in the table of the current core (its VLE flag through the target hooks).
opcode_lookup_result lookup_opcode(uint32_t word);

struct mnemonic_lookup_result {
  bool found = false;
  int index = -1;
  bool vle = false;
  uint32_t instruction_template = 0;
};

// Exact upper-case match, Book E table first; independent of the core's VLE flag.
mnemonic_lookup_result find_mnemonic(std::string_view mnemonic);

}  // namespace zdb::isa
