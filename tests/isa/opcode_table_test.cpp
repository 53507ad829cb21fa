// The opcode tables: row sanity, search order, and the committed data against the assembler.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "isa/opcode_tables.h"
#include "isa/disasm_hooks.h"
#include "tests/isa/disasm_fake_target.h"
#include "tests/isa/ppc_tools.h"

using namespace zdb::isa;

namespace {

struct vle_core : ppc_paths_with {
  bool on;
  explicit vle_core(bool vle) : on(vle) {}
  bool core_is_vle() override { return on; }
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(OpcodeTables, RowsAreWellFormed) {
  for (bool vle : {false, true}) {
    auto table = vle ? vle_table() : book_e_table();
    std::set<std::string> names;
    for (const auto& row : table) {
      SCOPED_TRACE(row.mnemonic);
      EXPECT_EQ(row.match & ~row.mask, 0u) << "match sets a bit the mask doesn't compare";
      EXPECT_LE(std::string(row.mnemonic).size(), 19u);
      EXPECT_TRUE(names.insert(row.mnemonic).second) << "duplicate mnemonic";
      if (row.match < 0x10000 && row.group == 'V' && row.form >= operand_form::se_rx_ry) {
        EXPECT_EQ(row.mask >> 16, 0xFFFFu);
      }
    }
  }
}

// No two rows of a search group (of the VLE table: no two rows but NOP) fit the same word;
// every simplified row stands for some base row.
TEST(OpcodeTables, GroupsDoNotOverlap) {
  for (bool vle : {false, true}) {
    auto table = vle ? vle_table() : book_e_table();
    for (size_t i = 0; i < table.size(); ++i) {
      for (size_t j = i + 1; j < table.size(); ++j) {
        const auto &a = table[i], &b = table[j];
        if (a.group == 'T' || b.group == 'T') continue;
        // Book E: only within a group; VLE: any two rows but NOP and the OR it stands for.
        if (!vle && a.group != b.group) continue;
        if (vle && std::string(a.mnemonic) == "NOP") continue;
        uint32_t common = a.mask & b.mask;
        EXPECT_NE(a.match & common, b.match & common) << a.mnemonic << " and " << b.mnemonic << " overlap";
      }
    }
  }
  for (const auto& s : book_e_table()) {
    if (s.group != 'S') continue;
    bool covered = false;
    for (const auto& b : book_e_table()) covered |= b.group == 'B' && (s.match & b.mask) == b.match;
    EXPECT_TRUE(covered) << s.mnemonic;
  }
}

TEST(OpcodeTables, LookupByWord) {
  struct { bool vle; uint32_t word; const char* text; } cases[] = {
      {false, 0x00000000, "BREAKPOINT "}, {true, 0x00000000, "SE_ILLEGAL "},
      {false, 0x7C000378, "NOP "},        {true, 0x7C000378, "NOP "},
      {false, 0x7C000379, "OR. "},        {false, 0x4E800020, "BLR "},
      {false, 0x4C000020, "BDNZFLR "},    {false, 0x4C070020, "BDNZFLR "},
      {false, 0x4E800420, "BCTR "},       {false, 0x4C800420, "BGECTR "},
      {false, 0x4EA00020, "BCLR "},       // BO 21: no simplified row covers it
      {false, 0x38600005, "LI "},         {false, 0x38640005, "ADDI "},
      {false, 0x7C6C42A6, "MFTB "},       {false, 0x7C7C43A6, "MTTB "},
      {false, 0x7C7242A6, "MFSPRG "},     {false, 0xFC000000, "Illegal Instruction"},
      {true, 0x38600005, "E_LHA "},  // opcode 14 is a VLE load, not ADDI
      {true, 0x1800D005, "E_ORI "},       {true, 0x0180, "SE_MR "},
      // What a VLE core runs of Book E's extended arithmetic and cache locking, its 16-bit
      // returns; the machine-check return on both.
      {true, 0x7C642910, "SUBFE "},       {true, 0x7C6401D4, "ADDME "},
      {true, 0x7C03214C, "DCBTLS "},      {true, 0x10642448, "EVMWLUMI "},
      {true, 0x0005, "SE_BLRL "},         {true, 0x000B, "SE_RFMCI "},
      {false, 0x4C00004C, "RFMCI "},
  };
  for (auto& c : cases) {
    vle_core core(c.vle);
    auto r = lookup_opcode(c.word);
    EXPECT_EQ(r.text, c.text) << std::hex << c.word;
    EXPECT_EQ(r.found, std::string(c.text) != "Illegal Instruction");
  }
}

TEST(OpcodeTables, LookupByMnemonic) {
  vle_core core(true);
  auto mr = find_mnemonic("MR");
  ASSERT_TRUE(mr.found);
  EXPECT_EQ(opcode_row(mr.vle, mr.index).form, operand_form::ra_rs_rs);
  auto add = find_mnemonic("ADD");
  EXPECT_TRUE(add.found);
  EXPECT_FALSE(add.vle) << "ADD comes from the Book E table on any core";
  EXPECT_EQ(add.instruction_template, 0x7C000214u);
  auto addi = find_mnemonic("E_ADDI");
  EXPECT_TRUE(addi.found && addi.vle);
  EXPECT_FALSE(find_mnemonic("mr").found) << "upper case only";
  EXPECT_FALSE(find_mnemonic("ADDX").found);
}

// The committed table data is what the generator derives from the assembler today.
TEST(OracleOpcodeTables, CommittedDataMatchesAssembler) {
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-as"));
  ASSERT_TRUE(ppc_tools::have("python3"));
  auto dir = ppc_tools::temp_dir();
  int rc = 0;
  std::string out = ppc_tools::run(std::string("python3 ") + ZDB_SOURCE_DIR + "/tools/gen_opcode_table.py --out " +
                                   dir.string(), &rc);
  ASSERT_EQ(rc, 0) << out;
  for (const char* name : {"opcode_booke.inc", "opcode_vle.inc"}) {
    EXPECT_EQ(slurp(dir / name), slurp(std::filesystem::path(ZDB_SOURCE_DIR) / "isa" / name)) << name;
  }
  std::filesystem::remove_all(dir);
}
