// Line assembler: operand syntax, ranges, result codes and writing to the target.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "tests/common/test_wiring.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "isa/assembler.h"
#include "isa/disasm_hooks.h"
#include "tests/isa/disasm_fake_target.h"

using namespace zdb::isa;

namespace {

struct symbols : zdb::shell::SymbolResolver {
  bool find_symbol_address(const std::string& name, uint32_t& address) override {
    if (name != "main") return false;
    address = 0x1100;
    return true;
  }
  bool get_symbol_out_of_scope() override { return false; }
  void set_expression_out_of_scope(bool) override {}
  void set_expression_unavailable(bool) override {}
};

// The target layer's paths, with the writes and the cache invalidation recorded instead.
struct recording_target : ppc_paths_with {
  std::vector<std::pair<uint32_t, uint32_t>> writes;  // address, value (16-bit values marked by bit 31 of .first)
  int invalidations = 0;
  bool refused = false;  // the target takes the writes but reports them failed
  bool write_word(uint32_t a, uint16_t v) override {
    writes.push_back({a | 0x80000000u, v});
    return !refused;
  }
  bool write_long(uint32_t a, uint32_t v) override {
    writes.push_back({a, v});
    return !refused;
  }
  void invalidate_read_cache() override { ++invalidations; }
};

struct Assembler : ::testing::Test {
  symbols syms;
  recording_target target;
  std::vector<std::pair<uint32_t, uint32_t>>& writes = target.writes;
  int& invalidations = target.invalidations;
  void SetUp() override {
    zdb::shell::reset_number_state();
    zdb::shell::symbol_resolver.install(syms);
  }
  void TearDown() override {
    reset_assembler_state();
  }
};

// The word of a line that assembles; fails the test otherwise.
uint32_t word_of(const std::string& line, uint32_t at = 0x1000) {
  uint8_t code = assemble_line(line, at);
  EXPECT_EQ(code, asm_ok) << line;
  EXPECT_FALSE(assembler_state().number_error) << line;
  return assembler_state().word;
}

bool fails(const std::string& line, uint32_t at = 0x1000) {
  uint8_t code = assemble_line(line, at);
  return code == asm_error || assembler_state().number_error;
}

}  // namespace

TEST_F(Assembler, Words) {
  struct { const char* line; uint32_t word; } cases[] = {
      {"ADD R3,R4,R5", 0x7C642A14},     {"add r3,r4,r5", 0x7C642A14},
      {"LWZ R3,8(R1)", 0x80610008},     {"LWZ R3,8(0)", 0x80600008},
      {"ADDI R3,0,5", 0x38600005},      {"SUBI R3,R3,1", 0x3863FFFF},
      {"B $", 0x48000000},              {"B *", 0x48000000},
      {"B main", 0x48000100},           {"BL 1000", 0x48000001},
      {"SE_MR R0,R24", 0x0180},         {"SE_MFAR R0,R8", 0x0300},
      {"SE_LWZ R3,2(R1)", 0xC231},      {"SE_LHZ R3,2(R1)", 0xA231},  // SD4 as stored
      {"SE_STB R3,F(R1)", 0x9F31},
      {"E_ADDI R3,R4,100", 0x18648101}, {"E_ADDI R3,R4,-1", 0x186484FF},
      {"CMPW 1,R3,R4", 0x7C832000},     {"CMPW CR1,0,R3,R4", 0x7C832000},
      {"CMPW R3,R4", 0x7C032000},       {"BEQLR 1", 0x4D860020},
      {"CRSET 1F", 0x4FFFFA42},         {"EXTRWI R3,R4,8,10", 0x5483C63E},
      {"MR R3,R4", 0x7C832378},         {"MFTB R3", 0x7C6C42A6},
      {"NOP", 0x7C000378},              {"BREAKPOINT", 0x00000000},
      {"LI R3,-1", 0x3860FFFF},         {"MTSPR 3A,R3", 0x7C7A0BA6},
      {"E_LI R3,-5", 0x707F7FFB},       {"SE_BC 0,1,FFE", 0xE1FF},
      {"ADD  R3,R4,R5", 0x7C642A14},    // blanks after the mnemonic are skipped
  };
  for (auto& c : cases) EXPECT_EQ(word_of(c.line), c.word) << c.line;
}

// A CR field is taken wherever one is written, as "CRn" (the way the disassembler prints it) or
// as a number; LIS-class immediates are taken signed or as 16-bit unsigned, as gas takes them.
TEST_F(Assembler, CrFieldsAndEitherSignImmediates) {
  struct { const char* line; uint32_t word; } cases[] = {
      {"BEQLR CR1", 0x4D860020},        {"BEQLR 1", 0x4D860020},
      {"BLTCTR CR2", 0x4D880420},       {"CMPW CR1,R3,R4", 0x7C832000},
      {"CMPWI CR7,R3,-1", 0x2F83FFFF},  {"E_CMPI CR1,R3,5", 0x1823A805},
      {"E_CMPI 1,R3,5", 0x1823A805},    {"E_CMPLI CR3,R4,FF00", 0x18E4A9FF},
      {"LIS R3,C3F8", 0x3C60C3F8},      {"LIS R3,-3C08", 0x3C60C3F8},
      {"ADDIS R3,R4,FFFF", 0x3C64FFFF}, {"SUBIS R3,R4,-8000", 0x3C648000},
      {"CMPLWI R3,-1", 0x2803FFFF},     {"E_ADD2IS R3,C3F8", 0x730393F8},
  };
  for (auto& c : cases) EXPECT_EQ(word_of(c.line), c.word) << c.line;
}

TEST_F(Assembler, Refusals) {
  const char* lines[] = {
      "ADD R3, R4,R5",      // operands are separated by a comma alone
      "ADD R3,R4,R5,",      // trailing comma
      "ADD R3,R4,R5,R6",    // a fourth operand for a three-operand form
      "ADD R3,R4",          // one missing
      "ADD R3,R4,R32", "ADD R3,R4,R05",
      "LWZU R3,8(0)",       // the update form needs a base register
      "ADDI R3,R0,5",       // register-or-zero takes 0, not R0
      "B 2001000",          // 0x2000000 bytes away
      "B 1002",             // not a multiple of 4
      "SE_MR R0,R8",        // R8 is no short register
      "SE_MFAR R0,R24",     // R24 is no alternate register
      "SE_LWZ R3,10(R1)",   // SD4 holds 0..F
      "SE_LWZ R3,-1(R1)",
      "E_ADDI R3,R4,101",   // no SCI8 immediate
      "CRSET 32", "BEQLR CR8",
      "LIS R3,10000", "LIS R3,-8001", "SUBIS R3,R4,C3F8",
      "LI R3,8000", "ORIS R3,R4,-1",  // signed only, unsigned only
      "LWZ R3,(R1)",        // the displacement must be written
      "ADD R3,R4,nosuch",   // unknown symbol
      "BL nosuch", "FOO R1", "ADDI R3,0,8000",
      "E_B 1001",           // VLE targets are even
  };
  for (const char* line : lines) EXPECT_TRUE(fails(line)) << line;
}

TEST_F(Assembler, ResultCodes) {
  EXPECT_EQ(assemble_line("", 0), asm_no_mnemonic);
  EXPECT_EQ(assemble_line(" ADD R3,R4,R5", 0), asm_no_mnemonic);
  EXPECT_EQ(assemble_line("ADD R3,R4,R5", 0), asm_ok);
  EXPECT_EQ(assemble_line("ADD R3,R4", 0), asm_error);
  // No row has a form without a rule, so the message path is reached through the state.
  struct sink : zdb::shell::OutputSink {
    void output_changed(const zdb::shell::ResponseList&) override {}
  } command_window;
  zdb::shell::reset_output_state();
  zdb::shell::command_output.install(command_window);
  auto& s = assembler_state();
  s.form = operand_form(200);
  s.assembly_error = s.not_implemented = false;
  encode_instruction();
  EXPECT_EQ(zdb::shell::output_state.output.last(), " Opcode kind not yet implemented.");
  zdb::shell::command_output.install(zdb::test::no_window());
  EXPECT_TRUE(s.not_implemented);
  EXPECT_TRUE(s.assembly_error) << "an error too, so the line reports 50";
}

TEST_F(Assembler, WritesWordsOfTheirSize) {
  EXPECT_EQ(assemble_and_write("SE_MR R0,R24", 0x2000), 2);
  EXPECT_EQ(assemble_and_write("ADD R3,R4,R5", 0x2002), 4);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (std::pair<uint32_t, uint32_t>{0x80002000u, 0x0180u}));
  EXPECT_EQ(writes[1], (std::pair<uint32_t, uint32_t>{0x2002u, 0x7C642A14u}));
  EXPECT_EQ(invalidations, 2);
  EXPECT_EQ(assemble_and_write("ADD R3,R4,nosuch", 0x2006), 0);
  EXPECT_EQ(assemble_and_write("ADD R3,R4", 0x2006), 0);
  EXPECT_EQ(writes.size(), 2u) << "failed lines write nothing";
  target.refused = true;
  EXPECT_EQ(assemble_and_write("SE_MR R0,R24", 0x2000), asm_write_failed);
  EXPECT_EQ(assemble_and_write("ADD R3,R4,R5", 0x2002), asm_write_failed);
}

TEST(Sci8, EncodableValues) {
  struct { uint32_t value; bool ok; uint32_t field; } cases[] = {
      {0x00000000, true, 0x000}, {0x000000FF, true, 0x0FF}, {0x00000100, true, 0x101},
      {0xFF000000, true, 0x3FF}, {0xFFFFFFFF, true, 0x4FF}, {0xFFFF12FF, true, 0x512},
      {0x00000101, false, 0},    {0x00FF00FF, false, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(sci8_encodable(c.value), c.ok) << std::hex << c.value;
    if (c.ok) {
      EXPECT_EQ(sci8_encode(c.value), c.field) << std::hex << c.value;
    }
  }
}
