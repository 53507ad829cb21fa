// Encoding judged by gas: every row assembled by us and by powerpc-linux-gnu-as gives the
// same word, and our disassembly of that word assembles back to it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "isa/assembler.h"
#include "isa/disasm.h"
#include "isa/opcode_tables.h"
#include "tests/isa/ppc_tools.h"

using namespace zdb::isa;

namespace {

// One operand of a test instance, written in both syntaxes.
struct atom {
  char kind;        // r register, z register-or-zero, n number, c CR field typed "CRn",
                    // k CR field typed as a number, t branch target (offset), d D(Rn), e D(0)
  int64_t value;
  // Only the D() builder sets base; every other kind leaves it 0.
  int base = 0;
};

using instance = std::vector<atom>;

// Each builder fixes one kind, so the instance table below reads as operand lists.
atom R(int n) { return {'r', n}; }
atom Z(int n) { return {'z', n}; }
atom N(int64_t v) { return {'n', v}; }
atom C(int n) { return {'c', n}; }
atom K(int n) { return {'k', n}; }
atom T(int64_t off) { return {'t', off}; }
// D carries the base register; E is the same displacement written against a literal 0 base.
atom D(int64_t d, int base) { return {'d', d, base}; }
atom E(int64_t d) { return {'e', d}; }

// Maps every operand form to the operand sets it is tested with. Most sets pair ordinary values
// with edge values such as R31, 0xFFFF, 0x7FFF or negative offsets. A form missing here makes
// .at() throw in the tests. crfd_l_ra_rb holds three shapes: with the L operand, and without it
// with the field given as a number or as CRn. The third e_rd_ra_sci8 value is 0xFF12FFFF taken as
// a negative 32-bit number.
const std::map<operand_form, std::vector<instance>>& instances() {
  static const std::map<operand_form, std::vector<instance>> m = {
      {operand_form::none, {{}}},
      {operand_form::se_none, {{}}},
      {operand_form::rd_ra_rb, {{R(3), R(4), R(5)}, {R(31), R(1), R(17)}}},
      {operand_form::rd_ra_simm, {{R(3), R(4), N(5)}, {R(3), R(4), N(-300)}}},
      {operand_form::rd_ra, {{R(3), R(4)}, {R(0), R(31)}}},
      {operand_form::ra_rs_rb, {{R(3), R(4), R(5)}, {R(31), R(0), R(9)}}},
      {operand_form::ra_rs_uimm, {{R(3), R(4), N(0x1234)}, {R(3), R(4), N(0xFFFF)}}},
      {operand_form::branch_li, {{T(0x100)}, {T(-0x1000)}}},
      {operand_form::bo_bi_bd, {{N(12), N(6), T(0x40)}, {N(4), N(31), T(-8)}}},
      {operand_form::bo_bi, {{N(20), N(0)}, {N(12), N(9)}}},
      {operand_form::crfd_l_ra_rb, {{C(1), N(0), R(3), R(4)}, {K(7), R(5), R(6)}, {C(2), R(5), R(6)}}},
      {operand_form::crfd_l_ra_simm, {{C(1), N(0), R(3), N(-5)}, {K(7), R(5), N(0x7FFF)}}},
      {operand_form::crfd_l_ra_uimm, {{C(1), N(0), R(3), N(0xFFFF)}, {K(2), R(5), N(9)}}},
      {operand_form::ra_rs, {{R(3), R(4)}, {R(31), R(0)}}},
      {operand_form::crbd_crba_crbb, {{N(1), N(2), N(3)}, {N(31), N(0), N(17)}}},
      {operand_form::ra0_rb, {{Z(0), R(4)}, {Z(3), R(4)}}},
      {operand_form::rd_d_ra, {{R(30), D(8, 4)}, {R(30), D(-4, 31)}}},
      {operand_form::crfd_crfs, {{C(1), C(2)}, {K(7), K(0)}}},
      {operand_form::crfd, {{C(3)}, {K(5)}}},
      {operand_form::rd, {{R(3)}, {R(31)}}},
      {operand_form::rd_spr, {{R(3), N(0x3A)}, {R(0), N(1023)}}},
      {operand_form::crm_rs, {{N(0x80), R(3)}, {N(0xFF), R(31)}}},
      {operand_form::crb_all_three, {{N(5)}, {N(31)}}},
      {operand_form::spr_rs, {{N(0x3A), R(3)}, {N(272), R(4)}}},
      {operand_form::ra_rs_sh_mb_me, {{R(3), R(4), N(5), N(6), N(7)}, {R(31), R(0), N(31), N(0), N(31)}}},
      {operand_form::ra_rs_rb_mb_me, {{R(3), R(4), R(5), N(6), N(7)}, {R(31), R(0), R(1), N(0), N(31)}}},
      {operand_form::ra_rs_sh, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {operand_form::to_ra_rb, {{N(4), R(3), R(4)}, {N(31), R(0), R(1)}}},
      {operand_form::to_ra_simm, {{N(4), R(3), N(-1)}, {N(12), R(31), N(0x7FFF)}}},
      {operand_form::rd_ra0_simm, {{R(3), Z(0), N(5)}, {R(3), Z(4), N(-32767)}}},
      {operand_form::rd_d_ra0, {{R(30), E(8)}, {R(30), D(-4, 4)}}},
      {operand_form::rd_ra0_rb, {{R(3), Z(0), R(5)}, {R(31), Z(4), R(5)}}},
      {operand_form::rd_simm, {{R(3), N(5)}, {R(31), N(-32768)}}},
      {operand_form::bd, {{T(0x40)}, {T(-0x8000)}}},
      {operand_form::bi_bd, {{N(2), T(0x40)}, {N(31), T(-8)}}},
      {operand_form::crfs_bd, {{C(1), T(0x40)}, {K(7), T(-8)}}},
      {operand_form::bi, {{N(2)}, {N(31)}}},
      {operand_form::crbd_crba, {{N(1), N(2)}, {N(31), N(0)}}},
      {operand_form::rd_sprg, {{R(3), N(1)}, {R(31), N(3)}}},
      {operand_form::ra_rs_rs, {{R(3), R(4)}, {R(0), R(31)}}},
      {operand_form::ra_rs_n_b, {{R(3), R(4), N(8), N(4)}, {R(3), R(4), N(1), N(31)}}},
      {operand_form::ra_rs_n, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {operand_form::ra_rs_b_n, {{R(3), R(4), N(8), N(4)}, {R(3), R(4), N(31), N(0)}}},
      {operand_form::rd_rb_ra, {{R(3), R(4), R(5)}, {R(31), R(0), R(17)}}},
      {operand_form::ra_rb, {{R(3), R(4)}, {R(31), R(0)}}},
      {operand_form::ra_simm, {{R(3), N(5)}, {R(31), N(-1)}}},
      {operand_form::crfs, {{K(1)}, {C(7)}}},
      {operand_form::sprg_rs, {{N(1), R(3)}, {N(3), R(31)}}},
      {operand_form::ct_ra0_rb, {{N(0), Z(3), R(4)}, {N(2), Z(0), R(5)}}},
      {operand_form::rd_ra0_rb_crb, {{R(3), Z(4), R(5), N(2)}, {R(3), Z(0), R(5), N(31)}}},
      {operand_form::mo, {{N(0)}, {N(1)}}},
      {operand_form::rd_rb_uimm5, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {operand_form::rd_ra_uimm5, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {operand_form::rd_ra_rb_crfs, {{R(3), R(4), R(5), C(1)}, {R(3), R(4), R(5), K(7)}}},
      {operand_form::rd_simm5, {{R(3), N(5)}, {R(3), N(-16)}}},
      {operand_form::rd_uimm5_rb, {{R(3), N(5), R(4)}, {R(3), N(31), R(4)}}},
      {operand_form::rd_rb, {{R(3), R(4)}, {R(31), R(0)}}},
      {operand_form::crfd_ra_rb, {{C(1), R(3), R(4)}, {K(7), R(5), R(6)}}},
      {operand_form::rd_d2_ra0, {{R(3), D(8, 4)}, {R(3), E(62)}}},
      {operand_form::rd_d4_ra0, {{R(3), D(8, 4)}, {R(3), E(124)}}},
      {operand_form::rd_d8_ra0, {{R(3), D(8, 4)}, {R(3), E(248)}}},
      {operand_form::se_rx_ry, {{R(3), R(25)}, {R(31), R(0)}}},
      {operand_form::e_ra_si16, {{R(3), N(5)}, {R(3), N(-32768)}}},
      {operand_form::e_rd_ra_sci8,
       {{R(3), R(4), N(0x100)}, {R(3), R(4), N(-1)}, {R(3), R(4), N(0xFF12FFFFLL - 0x100000000LL)}}},
      {operand_form::se_rx_oim5, {{R(3), N(1)}, {R(25), N(32)}}},
      {operand_form::e_rd_ui16, {{R(3), N(0x1234)}, {R(31), N(0xFFFF)}}},
      {operand_form::se_rx_ui5, {{R(3), N(0)}, {R(25), N(31)}}},
      {operand_form::e_bd24, {{T(0x100)}, {T(-0x1000)}}},
      {operand_form::se_bd8, {{T(0x10)}, {T(-256)}}},
      {operand_form::e_bo_bi_bd15, {{N(1), N(2), T(0x40)}, {N(3), N(15), T(-8)}}},
      {operand_form::se_bo_bi_bd8, {{N(1), N(2), T(0x10)}, {N(0), N(3), T(-8)}}},
      {operand_form::e_crfd_ra_sci8, {{K(1), R(3), N(5)}, {C(3), R(4), N(0xFF00)}}},
      {operand_form::e_ra_ui16, {{R(3), N(0x1234)}, {R(3), N(0xFFFF)}}},
      {operand_form::e_crbd_crba_crbb, {{N(1), N(2), N(3)}, {N(31), N(0), N(17)}}},
      {operand_form::se_rx, {{R(3)}, {R(25)}}},
      {operand_form::se_rz_sd4_rx, {{R(3), D(8, 4)}, {R(25), D(12, 31)}}},
      {operand_form::e_rd_d8_ra0, {{R(30), D(-5, 4)}, {R(30), D(127, 1)}}},
      {operand_form::e_rd_li20, {{R(3), N(-5)}, {R(3), N(524287)}}},
      {operand_form::se_rx_ui7, {{R(3), N(0)}, {R(25), N(127)}}},
      {operand_form::se_rx_ary, {{R(3), R(8)}, {R(25), R(23)}}},
      {operand_form::se_arx_ry, {{R(8), R(3)}, {R(23), R(25)}}},
      {operand_form::e_ra_rs_sci8, {{R(3), R(4), N(5)}, {R(3), R(4), N(-65281)}}},
      {operand_form::rd_dcrn, {{R(3), N(0x10)}, {R(31), N(1023)}}},
      {operand_form::dcrn_rs, {{N(0x10), R(3)}, {N(1023), R(31)}}},
      {operand_form::wrteei_e, {{N(0)}, {N(1)}}},
  };
  // The function-local static is built on first use and shared by both tests.
  return m;
}

// Prints the magnitude in uppercase hex with a leading minus and no prefix, the form the assembler
// under test reads. For example, -300 gives "-12C".
std::string hex_text(int64_t v) {
  char buf[24];
  if (v < 0) std::snprintf(buf, sizeof buf, "-%llX", static_cast<unsigned long long>(-v));
  else std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// For the branch forms, bit value 2 of the row's match word is the AA bit. Rows that have it take
// the target as an absolute address, and every other form counts as relative.
bool absolute_branch(const opcode_table_row& row) {
  switch (row.form) {
    case operand_form::branch_li:
    case operand_form::bo_bi_bd:
    case operand_form::bd:
    case operand_form::bi_bd:
    case operand_form::crfs_bd: return (row.match & 2) != 0;
    default: break;
  }
  return false;
}

// Builds the line in the assembler's own syntax: the uppercase mnemonic, one blank, and operands
// separated by commas alone, with registers as Rn and numbers in hex.
std::string ours_text(const opcode_table_row& row, const instance& ops, uint32_t address) {
  std::string s = row.mnemonic;
  char sep = ' ';
  for (const auto& a : ops) {
    s += sep;
    sep = ',';
    switch (a.kind) {
      case 'r': s += "R" + std::to_string(a.value); break;
      // A register-or-zero operand of 0 is written as the digit 0, because that slot does not take
      // R0.
      case 'z': s += a.value ? "R" + std::to_string(a.value) : "0"; break;
      case 'n': case 'k': s += hex_text(a.value); break;
      case 'c': s += "CR" + std::to_string(a.value); break;
      // A relative target is stored as an offset but written as an absolute address. For example,
      // T(-8) at address 0x10 is written "8".
      case 't': s += hex_text(absolute_branch(row) ? a.value : int64_t(address) + a.value); break;
      case 'd':
        // For SD4 forms the instance holds bytes, as gas takes them, and is divided by the
        // mnemonic's scale. For example, D(8,4) with scale 4 gives "2(R4)".
        s += hex_text(row.form == operand_form::se_rz_sd4_rx ? a.value / sd4_scale_of(row.mnemonic) : a.value) + "(R" +
             std::to_string(a.base) + ")";
        break;
      case 'e': s += hex_text(a.value) + "(0)"; break;
    }
  }
  return s;
}

// gas takes the 16-bit loads' and stores' displacement in bytes, we take the SD4 field as stored.
bool sd4_differs(const opcode_table_row& row) {
  // Counts the SD4 rows whose scale is not 1, the rows where the two texts write different
  // displacement numbers.
  return row.form == operand_form::se_rz_sd4_rx && sd4_scale_of(row.mnemonic) != 1;
}

// Builds the same operands in gas syntax: a lowercase mnemonic, bare register numbers, decimal
// numbers, and "crN" for both CR kinds. ops is taken by value because the word compares drop an
// operand.
std::string gas_text(const opcode_table_row& row, instance ops) {
  std::string m = row.mnemonic;
  // The word compares take no L operand in gas.
  if ((m.rfind("CMPW", 0) == 0 || m.rfind("CMPLW", 0) == 0) && ops.size() == 4) ops.erase(ops.begin() + 1);
  // SPR moves gas has no simplified mnemonic for.
  static const std::map<std::string, std::string> spr = {{"MTTB", "284"}, {"MTTBU", "285"}, {"MTPVR", "287"}};
  // These mnemonics become mtspr with the SPR number and the instance's first operand as the
  // source register.
  if (spr.count(m)) return " mtspr " + spr.at(m) + "," + std::to_string(ops[0].value);
  std::string s = " ";
  for (char ch : m) s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  char sep = ' ';
  for (const auto& a : ops) {
    s += sep;
    sep = ',';
    switch (a.kind) {
      case 'r': case 'z': s += std::to_string(a.value); break;
      case 'n': s += std::to_string(a.value); break;
      case 'c': case 'k': s += "cr" + std::to_string(a.value); break;
      // A relative target is written as ".+(offset)", so gas derives the same absolute address
      // that ours_text computed from the slot address.
      case 't': s += absolute_branch(row) ? std::to_string(a.value) : ".+(" + std::to_string(a.value) + ")"; break;
      case 'd': s += std::to_string(a.value) + "(" + std::to_string(a.base) + ")"; break;
      case 'e': s += std::to_string(a.value) + "(0)"; break;
    }
  }
  return s;
}

// ours is left empty when a case is built and is produced during the check, once the slot address
// is known.
struct case_row {
  const opcode_table_row* row;
  bool vle;
  std::string ours, gas;
};

// Assembles each line in its own 4-byte slot; lines gas refuses are retried with -many.
std::vector<uint32_t> gas_words(const std::vector<std::string>& lines, bool vle, std::set<size_t>& refused) {
  // A slot that gas never takes keeps 0.
  std::vector<uint32_t> words(lines.size(), 0);
  // The first pass assembles every line for the plain core. The second adds -many and assembles
  // only the lines the first pass refused.
  for (const char* flags : {vle ? "-mvle" : "-me500", vle ? "-mvle -many" : "-many"}) {
    auto dir = ppc_tools::temp_dir();
    std::ostringstream src;
    src << (vle ? " .section .text,\"axv\"\n" : " .text\n");
    std::vector<size_t> todo;
    for (size_t i = 0; i < lines.size(); ++i) {
      // In the -many pass, lines already accepted are skipped.
      if (std::string(flags).find("many") != std::string::npos && !refused.count(i)) continue;
      todo.push_back(i);
    }
    // .org 4*i puts entry i at byte 4*i, so words and error lines map back to their index. A
    // 16-bit VLE instruction fills only the slot's first two bytes.
    for (size_t i : todo) src << " .org " << 4 * i << "\n" << lines[i] << "\n";
    ppc_tools::write_file(dir / "a.s", src.str());
    // -W silences warnings, so the captured output carries errors only.
    std::string out = ppc_tools::run(std::string("powerpc-linux-gnu-as ") + flags + " -W " + (dir / "a.s").string() +
                                     " -o " + (dir / "a.o").string());
    std::set<size_t> bad;
    std::istringstream errs(out);
    std::string line;
    while (std::getline(errs, line)) {
      // "/tmp/.../a.s:123: Error: ..."; line 2k + 2 is the .org of entry k, 2k + 3 its instruction.
      auto p = line.find("a.s:");
      if (p == std::string::npos || line.find("Error") == std::string::npos) continue;
      if (p + 4 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[p + 4]))) continue;
      const size_t n = std::stoul(line.substr(p + 4));
      if (n >= 2 && (n - 2) / 2 < todo.size()) bad.insert(todo[(n - 2) / 2]);
      else ADD_FAILURE() << "gas error on no entry's line: " << line;
    }
    if (!bad.empty()) {
      // Retry this pass without the refused lines.
      refused.insert(bad.begin(), bad.end());
      std::ostringstream again;
      again << (vle ? " .section .text,\"axv\"\n" : " .text\n");
      for (size_t i : todo)
        if (!bad.count(i)) again << " .org " << 4 * i << "\n" << lines[i] << "\n";
      ppc_tools::write_file(dir / "a.s", again.str());
      out = ppc_tools::run(std::string("powerpc-linux-gnu-as ") + flags + " -W " + (dir / "a.s").string() + " -o " +
                           (dir / "a.o").string());
    }
    // Extracts the raw .text bytes, each entry at its .org offset.
    ppc_tools::run("powerpc-linux-gnu-objcopy -O binary -j .text " + (dir / "a.o").string() + " " +
                   (dir / "a.bin").string());
    std::ifstream in(dir / "a.bin", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i : todo) {
      // Slots with an error are skipped. The "+ 2" still allows a last slot holding a 16-bit
      // instruction, where the section ends two bytes short of the slot end.
      if (bad.count(i) || 4 * i + 4 > data.size() + 2) continue;
      uint32_t w = 0;
      for (size_t b = 0; b < 4; ++b)
        w = w << 8 | (4 * i + b < data.size() ? static_cast<uint8_t>(data[4 * i + b]) : 0);
      words[i] = w;
      // A line accepted under -many is taken off the refused set.
      if (std::string(flags).find("many") != std::string::npos) refused.erase(i);
    }
    std::filesystem::remove_all(dir);
  }
  return words;
}

}  // namespace

TEST(OracleAssembler, EveryRowEncodesAsGasDoesAndRoundTrips) {
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-as"));
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-objcopy"));
  // The two lists are indexed by the vle flag: Book E first, then VLE.
  std::vector<case_row> rows[2];
  // seen is shared by both tables, so a mnemonic present in both is tested only in the Book E
  // pass.
  std::set<std::string> seen;
  for (bool vle : {false, true}) {
    for (const auto& row : vle ? vle_table() : book_e_table()) {
      std::string name = row.mnemonic;
      // BREAKPOINT is the program's own word; NOP is OR R0,R0,R0 by design, gas's nop is ORI.
      if (name == "BREAKPOINT" || name == "NOP" || !seen.insert(name).second) continue;
      // gas text is made now; ours is made in the check loop, because the relative targets depend
      // on the slot address.
      for (const auto& ops : instances().at(row.form)) rows[vle].push_back({&row, vle, "", gas_text(row, ops)});
    }
  }
  for (bool vle : {false, true}) {
    std::vector<std::string> lines;
    for (auto& c : rows[vle]) lines.push_back(c.gas);
    std::set<size_t> refused;
    auto words = gas_words(lines, vle, refused);
    size_t checked = 0, sd4_as_stored = 0;
    for (size_t i = 0, k = 0; i < rows[vle].size(); ++i) {
      auto& c = rows[vle][i];
      // The address matches the .org slot, so relative targets agree between the two texts.
      const uint32_t address = static_cast<uint32_t>(4 * i);
      (void)k;
      const auto& insts = instances().at(c.row->form);
      size_t which = 0;
      // Counts the earlier cases of the same row to pick the matching instance. For example, the
      // third case of a row uses instance 2.
      for (size_t j = i; j > 0 && rows[vle][j - 1].row == c.row; --j) ++which;
      std::string ours = ours_text(*c.row, insts[which], address);
      // A line refused even under -many fails here and is not checked further.
      EXPECT_FALSE(refused.count(i)) << "gas refused: " << c.gas;
      if (refused.count(i)) continue;
      bool short_form = is_short_instruction_form(c.row->form);
      // Short forms compare against the high half, where the big-endian read placed the 16-bit
      // word.
      uint32_t expected = short_form ? words[i] >> 16 : words[i];
      uint8_t code = assemble_line(ours, address);
      uint32_t got = assembler_state().word;
      EXPECT_EQ(code, asm_ok) << ours;
      EXPECT_EQ(got, expected) << ours << "  vs gas" << c.gas << std::hex << "  ours " << got << " gas " << expected;
      ++checked;
      // Counts the SD4 cases whose displacement is written as stored rather than in bytes.
      if (sd4_differs(*c.row)) ++sd4_as_stored;
      // Our disassembly of the word assembles back to it.
      int r = find_opcode_row(expected, c.vle);
      ASSERT_GE(r, 0) << ours;
      const auto& back = opcode_row(c.vle, r);
      // Disassembles the word with the row found, then requires that text to assemble back to the
      // same word.
      std::string text = std::string(back.mnemonic) + " " + format_operands(back.form, expected, address);
      EXPECT_EQ(assemble_line(text, address), asm_ok) << text << " from " << ours;
      EXPECT_EQ(assembler_state().word, expected) << text << " from " << ours;
    }
    EXPECT_GT(checked, 0u);
    std::printf("  %s: %zu instances agree with gas\n", vle ? "VLE" : "Book E", checked);
    if (vle) {
      std::printf("  intended: SD4 written as stored, gas takes bytes %6zu\n", sd4_as_stored);
      EXPECT_EQ(sd4_as_stored, 8u);  // SE_LHZ, SE_LWZ, SE_STH, SE_STW, two instances each
    }
  }
}

// 16-bit immediates at the edges of both readings: a value is taken exactly when gas takes it,
// and gives gas's word (LIS R3,C3F8 and LIS R3,-3C08 alike; ORI R3,R4,-1 refused by both).
TEST(OracleAssembler, SixteenBitImmediatesTakeWhatGasTakes) {
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-as"));
  // The values straddle both readings: signed -0x8000 to 0x7FFF, unsigned 0 to 0xFFFF, and one
  // past each end. 0xC3F8 and -0x3C08 share 16 bits, since 0x10000 - 0x3C08 = 0xC3F8.
  const int64_t values[] = {-0x10000, -0x8001, -0x8000, -1, 0x7FFF, 0x8000, 0xC3F8, 0xFFFF, 0x10000};
  // These are the forms whose last operand is a 16-bit immediate.
  static const std::set<operand_form> forms = {
      operand_form::rd_ra_simm, operand_form::ra_rs_uimm,  operand_form::crfd_l_ra_simm, operand_form::crfd_l_ra_uimm,
      operand_form::to_ra_simm, operand_form::rd_ra0_simm, operand_form::rd_simm,        operand_form::ra_simm,
      operand_form::e_ra_si16,  operand_form::e_rd_ui16,   operand_form::e_ra_ui16};
  for (bool vle : {false, true}) {
    std::vector<std::string> ours, gas;
    std::set<std::string> seen;
    for (const auto& row : vle ? vle_table() : book_e_table()) {
      if (!forms.count(row.form) || !seen.insert(row.mnemonic).second) continue;
      if (vle && row.group != 'V') continue;  // the Book E pass has the shared rows
      // The first instance is kept, and only its last operand is swept through the values.
      instance ops = instances().at(row.form)[0];
      for (int64_t v : values) {
        ops.back() = N(v);
        ours.push_back(ours_text(row, ops, 0));
        gas.push_back(gas_text(row, ops));
      }
    }
    std::set<size_t> refused;
    // The lists are built in step, so index i in words and refused refers to the same line as
    // ours[i].
    auto words = gas_words(gas, vle, refused);
    for (size_t i = 0; i < ours.size(); ++i) {
      // A line counts as taken only if it assembles with no number error.
      const bool we_take = assemble_line(ours[i], 0) == asm_ok && !assembler_state().number_error;
      // Taking a value on one side only fails here, in either direction.
      EXPECT_EQ(we_take, !refused.count(i)) << ours[i] << (we_take ? " taken, gas refuses" : " refused, gas takes");
      // Words are compared only where both sides take the line.
      if (we_take && !refused.count(i)) {
        EXPECT_EQ(assembler_state().word, words[i]) << ours[i] << std::hex << " ours " << assembler_state().word;
      }
    }
  }
}
