// Disassembly lines: columns, operand texts, branch targets, bus errors, address steps.
#include <gtest/gtest.h>

#include "isa/disasm.h"
#include "isa/disasm_hooks.h"
#include "tests/isa/disasm_fake_target.h"

using namespace zdb::isa;

namespace {

std::string text_of(uint32_t word, uint32_t at = 0x1000) {
  fake_target t(false);
  t.put_long(at, word);
  uint32_t a = at;
  std::string line = disassemble_to_text(a);
  return line.size() > 23 ? line.substr(22) : "";
}

}  // namespace

TEST(Disasm, BookELineColumns) {
  fake_target t(false);
  t.put_long(0x1000, 0x7C0802A6);
  uint32_t a = 0x1000;
  std::string line = disassemble_to_text(a);
  EXPECT_EQ(line, "00001000     7C0802A6 MFLR R0");
  EXPECT_EQ(line.size(), 29u);  // the mnemonic starts at character 23
  EXPECT_EQ(a, 0x1004u);
}

TEST(Disasm, OperandTexts) {
  struct { uint32_t word; const char* text; } cases[] = {
      {0x3863FFFF, "ADDI R3,R3,-0001"}, {0x38638000, "ADDI R3,R3,-8000"},
      {0x38630000, "ADDI R3,R3,0000"},  {0x80600008, "LWZ R3,0008(0)"},
      {0x84600008, "LWZU R3,0008(R0)"}, {0x7C03222C, "DCBT 00,R3,R4"},
      {0x7C642A14, "ADD R3,R4,R5"},     {0x7C832000, "CMP CR1,0,R3,R4"},
      {0x5483C23E, "RLWINM R3,R4,18,08,1F"}, {0x7C6C42A6, "MFTB R3"},
      {0x7C7142A6, "MFSPRG R3,1"},      {0x7C6802A6, "MFLR R3"},
      {0x7C7A0AA6, "MFSPR R3,003A"},    {0x7C0FF120, "MTCR R0"},
      {0x41860000, "BEQ CR1,00001000"}, {0x7C008146, "WRTEEI 01"},
      {0x1064291E, "Illegal Instruction"}, {0x7C64291E, "ISEL R3,R4,R5,04"},
      {0x7C6A0286, "MFDCR R3,000A"},    {0x10600A7F, "EVSEL R3,R0,R1,CR7"},
      {0x10700229, "EVSPLATI R3,-10"},  {0x10640B09, "EVLHHESPLAT R3,0002(R4)"},
      {0x7C0004AC, "MSYNC"},            {0x00000000, "BREAKPOINT"},
  };
  for (auto& c : cases) EXPECT_EQ(text_of(c.word), c.text) << std::hex << c.word;
}

TEST(Disasm, BranchTargets) {
  fake_target t(false);
  t.symbols[0x1FFC] = "loop";
  struct { uint32_t at, word; const char* text; } cases[] = {
      {0x2000, 0x4BFFFFFC, "B loop"},             // LI24 = -4
      {0x2000, 0x4BFFFFFE, "BA FFFFFFFC"},        // absolute, negative
      {0x2000, 0x4200FFFC, "BDNZ loop"},
      {0xFFFFFFFC, 0x48000008, "B 00000004"},     // wraps at 32 bits
      {0x2000, 0x4082FFFC, "BNE CR0,loop"},
  };
  for (auto& c : cases) {
    t.put_long(c.at, c.word);
    uint32_t a = c.at;
    EXPECT_EQ(disassemble_to_text(a).substr(22), c.text);
  }
}

TEST(Disasm, VleLines) {
  fake_target t(true);
  t.put_word(0x100, 0x0180);
  t.put_long(0x102, 0x1800D005);
  t.put_word(0x106, 0xC231);  // SE_LWZ: SD4 shown as stored, not as 8 bytes
  t.put_word(0x108, 0xE1FF);  // SE_BC: back by 2
  t.put_long(0x10A, 0x707F7FFB);
  uint32_t a = 0x100;
  EXPECT_EQ(disassemble_to_text(a), "00000100     0180     SE_MR R0,R24");
  EXPECT_EQ(a, 0x102u);
  EXPECT_EQ(disassemble_to_text(a), "00000102     1800D005 E_ORI R0,R0,00000005");
  EXPECT_EQ(a, 0x106u);
  EXPECT_EQ(disassemble_to_text(a).substr(22), "SE_LWZ R3,02(R1)");
  EXPECT_EQ(disassemble_to_text(a).substr(22), "SE_BC 00,01,00000106");
  EXPECT_EQ(disassemble_to_text(a).substr(22), "E_LI R3,-00000005");
}

TEST(Disasm, BusErrorsStillAdvance) {
  {
    fake_target t(false);
    uint32_t a = 0x4000;
    EXPECT_EQ(disassemble_to_text(a), "00004000     XXXXXXXX Bus Error - No Opcode");
    EXPECT_EQ(a, 0x4004u);
  }
  {
    fake_target t(true);
    uint32_t a = 0x4000;
    EXPECT_EQ(disassemble_to_text(a), "00004000     XXXX Bus Error - No Opcode");
    EXPECT_EQ(a, 0x4002u);
    t.put_word(0x5000, 0x1800);  // a 32-bit instruction whose second half is unreadable
    a = 0x5000;
    EXPECT_EQ(disassemble_to_text(a), "00005000     XXXXXXXX Bus Error - No Opcode");
    EXPECT_EQ(a, 0x5004u);
  }
}

TEST(Disasm, LongSymbolPushesColumns) {
  fake_target t(false);
  t.symbols[0x1000] = "a_rather_long_name";
  t.put_long(0x1000, 0x7C0802A6);
  uint32_t a = 0x1000;
  EXPECT_EQ(disassemble_to_text(a), "a_rather_long_name 7C0802A6 MFLR R0");
}

TEST(Disasm, ShortInstructionRule) {
  fake_target t(true);
  for (unsigned top = 0; top < 16; ++top) {
    bool is_short = top == 0 || top == 2 || top == 4 || top == 6 || (top >= 8 && top <= 14);
    EXPECT_EQ(is_vle_short_instruction(static_cast<uint16_t>(top << 12 | 0x123)), is_short) << top;
  }
  disasm_target.install(ppc_disasm_target());  // a Book E core again
  EXPECT_FALSE(is_vle_short_instruction(0x0180)) << "never short on a Book E core";
}
