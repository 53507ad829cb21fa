// Every line the disassembler prints assembles back to the word it came from: each row of both
// tables with random operand fields, read through the whole disassembly line.
#include <gtest/gtest.h>

#include <random>

#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "shell/strutil.h"
#include "isa/assembler.h"
#include "isa/disasm.h"
#include "isa/opcode_tables.h"
#include "tests/isa/disasm_fake_target.h"

using namespace zdb::isa;

namespace {

// The bits of a word that its row's operand text depends on.
uint32_t operand_bits(const opcode_table_row& row) {
  const std::string base = format_operands(row.form, row.match, 0x10000);
  uint32_t bits = 0;
  for (int b = 0; b < 32; ++b)
    if (format_operands(row.form, row.match ^ (1u << b), 0x10000) != base) bits |= 1u << b;
  return bits;
}

bool short_row(bool vle, const opcode_table_row& row) {
  return vle && row.match < 0x10000 && (row.mask >> 16) == 0xFFFF;
}

// An SCI8 value such as 0xFFFFFFFF has more than one encoding; the assembler writes the first.
bool second_sci8_encoding(const opcode_table_row& row, uint32_t w) {
  if (row.form != operand_form::e_rd_ra_sci8 && row.form != operand_form::e_crfd_ra_sci8 &&
      row.form != operand_form::e_ra_rs_sci8)
    return false;
  const uint32_t f = (w >> 10) & 1, scl = (w >> 8) & 3, ui8 = w & 0xFF;
  const uint32_t value = ((f ? 0xFFFFFFFFu : 0u) & ~(0xFFu << 8 * scl)) | ui8 << 8 * scl;
  return sci8_encode(value) != (w & 0x7FF);
}

}  // namespace

TEST(AssemblerRoundTrip, EveryPrintedLineAssemblesBackToItsWord) {
  zdb::shell::reset_number_state();
  std::mt19937 rng(51);
  const uint32_t address = 0x10000;
  for (bool vle : {false, true}) {
    fake_target t(vle);
    size_t checked = 0;
    for (const auto& row : vle ? vle_table() : book_e_table()) {
      if (row.group == 'T') continue;  // assembler-only rows print nothing
      const uint32_t free_bits = operand_bits(row);
      for (int j = 0; j < 64; ++j) {
        const uint32_t w = row.match | (j == 0 ? 0 : rng() & free_bits);
        if (second_sci8_encoding(row, w)) continue;
        t.mem.clear();
        if (short_row(vle, row)) t.put_word(address, static_cast<uint16_t>(w));
        else t.put_long(address, w);
        uint32_t a = address;
        disassemble_instruction(a);
        const std::string text = disasm_state().text;
        const bool ok = assemble_line(text, address) == asm_ok && !assembler_state().number_error &&
                        assembler_state().word == w &&
                        is_short_instruction_form(assembler_state().form) == short_row(vle, row);
        ++checked;
        if (ok) continue;
        char hex[40];
        std::snprintf(hex, sizeof hex, "%08X, assembled to %08X", w, assembler_state().word);
        ADD_FAILURE() << (vle ? "VLE " : "Book E ") << row.mnemonic << ": \"" << text << "\" printed from " << hex;
        break;  // one example for each row
      }
    }
    EXPECT_GT(checked, 1000u);
  }
}
