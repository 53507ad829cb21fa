// Patching code on the simulated board through the Assembly window's steps, and reading it
// back through the disassembler, over the target layer's own memory paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/macros.h"
#include "debuginfo/debug_context.h"
#include "sim/sim_cable.h"
#include "isa/assembler_window.h"
#include "isa/disasm.h"
#include "isa/disasm_hooks.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
using namespace zdb::isa;
using namespace zdb::ppc;

namespace {

// Keeps the lines the assembler records for a macro.
struct macro_lines final : zdb::shell::macro_recorder_service {
  std::vector<std::string>& lines;
  explicit macro_lines(std::vector<std::string>& l) : lines(l) {}
  void record_macro_line(const std::string& line) override { lines.push_back(line); }
};

class E2EDisasm : public ::testing::Test {
 protected:
  void SetUp() override {
    target.connect("mpc5554");
    board = target.board;
    disasm_target.install(ppc_disasm_target());  // the target layer's context and memory
    reset_asm_window_state();
    zdb::shell::macro_recorder.install(recorder);
  }
  void TearDown() override {
    reset_asm_window_state();
    disasm_target.install(ppc_disasm_target());
    target.close();
  }
  std::vector<uint8_t> peek(uint32_t pa, size_t n) { return target.peek(pa, n); }
  std::string text_at(uint32_t a) { return disassemble_to_text(a).substr(22); }

  testing_fakes::SimTarget target;
  std::shared_ptr<sim::Board> board;
  std::vector<std::string> recorded;
  macro_lines recorder{recorded};
};

}  // namespace

TEST_F(E2EDisasm, BookEPatchReadsBack) {
  asm_window_state().assembly_address = 0x40000100;
  for (const char* line : {"LI R3,5", "ADDI R3,R3,1", "BLR"}) EXPECT_TRUE(AssembleString(line)) << line;
  EXPECT_EQ(asm_window_state().assembly_address, 0x4000010Cu);
  EXPECT_EQ(peek(0x40000100, 12),
            (std::vector<uint8_t>{0x38, 0x60, 0x00, 0x05, 0x38, 0x63, 0x00, 0x01, 0x4E, 0x80, 0x00, 0x20}));
  EXPECT_EQ(text_at(0x40000100), "LI R3,0005");
  EXPECT_EQ(text_at(0x40000104), "ADDI R3,R3,0001");
  EXPECT_EQ(text_at(0x40000108), "BLR");
  uint32_t hole = 0x60000000;  // no TLB entry there
  EXPECT_EQ(disassemble_to_text(hole), "60000000     XXXXXXXX Bus Error - No Opcode");
  EXPECT_EQ(hole, 0x60000004u);
}

TEST_F(E2EDisasm, VleCorePatchesShortAndLongInstructions) {
  current_context().vle = true;
  asm_window_state().assembly_address = 0x40000200;
  EXPECT_TRUE(AssembleString("SE_LI R3,7"));
  EXPECT_EQ(asm_window_state().assembly_address, 0x40000202u);
  EXPECT_TRUE(AssembleString("E_ADD16I R3,R3,5"));
  EXPECT_EQ(asm_window_state().assembly_address, 0x40000206u);
  EXPECT_EQ(peek(0x40000200, 6), (std::vector<uint8_t>{0x48, 0x73, 0x1C, 0x63, 0x00, 0x05}));
  uint32_t a = 0x40000200;
  EXPECT_EQ(disassemble_to_text(a).substr(22), "SE_LI R3,07");
  EXPECT_EQ(a, 0x40000202u);
  EXPECT_EQ(disassemble_to_text(a).substr(22), "E_ADD16I R3,R3,0005");
  EXPECT_EQ(a, 0x40000206u);
}
