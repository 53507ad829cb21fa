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
  int base = 0;
};

using instance = std::vector<atom>;

atom R(int n) { return {'r', n}; }
atom Z(int n) { return {'z', n}; }
atom N(int64_t v) { return {'n', v}; }
atom C(int n) { return {'c', n}; }
atom K(int n) { return {'k', n}; }
atom T(int64_t off) { return {'t', off}; }
atom D(int64_t d, int base) { return {'d', d, base}; }
atom E(int64_t d) { return {'e', d}; }

const std::map<int, std::vector<instance>>& instances() {
  static const std::map<int, std::vector<instance>> m = {
      {0, {{}}}, {151, {{}}},
      {1, {{R(3), R(4), R(5)}, {R(31), R(1), R(17)}}},
      {2, {{R(3), R(4), N(5)}, {R(3), R(4), N(-300)}}},
      {3, {{R(3), R(4)}, {R(0), R(31)}}},
      {4, {{R(3), R(4), R(5)}, {R(31), R(0), R(9)}}},
      {5, {{R(3), R(4), N(0x1234)}, {R(3), R(4), N(0xFFFF)}}},
      {6, {{T(0x100)}, {T(-0x1000)}}},
      {7, {{N(12), N(6), T(0x40)}, {N(4), N(31), T(-8)}}},
      {8, {{N(20), N(0)}, {N(12), N(9)}}},
      {9, {{C(1), N(0), R(3), R(4)}, {K(7), R(5), R(6)}, {C(2), R(5), R(6)}}},
      {10, {{C(1), N(0), R(3), N(-5)}, {K(7), R(5), N(0x7FFF)}}},
      {11, {{C(1), N(0), R(3), N(0xFFFF)}, {K(2), R(5), N(9)}}},
      {12, {{R(3), R(4)}, {R(31), R(0)}}},
      {13, {{N(1), N(2), N(3)}, {N(31), N(0), N(17)}}},
      {19, {{Z(0), R(4)}, {Z(3), R(4)}}},
      {20, {{R(30), D(8, 4)}, {R(30), D(-4, 31)}}},
      {24, {{C(1), C(2)}, {K(7), K(0)}}},
      {25, {{C(3)}, {K(5)}}},
      {26, {{R(3)}, {R(31)}}},
      {28, {{R(3), N(0x3A)}, {R(0), N(1023)}}},
      {29, {{N(0x80), R(3)}, {N(0xFF), R(31)}}},
      {30, {{N(5)}, {N(31)}}},
      {33, {{N(0x3A), R(3)}, {N(272), R(4)}}},
      {34, {{R(3), R(4), N(5), N(6), N(7)}, {R(31), R(0), N(31), N(0), N(31)}}},
      {35, {{R(3), R(4), R(5), N(6), N(7)}, {R(31), R(0), R(1), N(0), N(31)}}},
      {36, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {37, {{N(4), R(3), R(4)}, {N(31), R(0), R(1)}}},
      {38, {{N(4), R(3), N(-1)}, {N(12), R(31), N(0x7FFF)}}},
      {39, {{R(3), Z(0), N(5)}, {R(3), Z(4), N(-32767)}}},
      {40, {{R(30), E(8)}, {R(30), D(-4, 4)}}},
      {41, {{R(3), Z(0), R(5)}, {R(31), Z(4), R(5)}}},
      {44, {{R(3), N(5)}, {R(31), N(-32768)}}},
      {45, {{T(0x40)}, {T(-0x8000)}}},
      {46, {{N(2), T(0x40)}, {N(31), T(-8)}}},
      {47, {{C(1), T(0x40)}, {K(7), T(-8)}}},
      {48, {{N(2)}, {N(31)}}},
      {49, {{N(1), N(2)}, {N(31), N(0)}}},
      {50, {{R(3), N(1)}, {R(31), N(3)}}},
      {51, {{R(3), R(4)}, {R(0), R(31)}}},
      {52, {{R(3), R(4), N(8), N(4)}, {R(3), R(4), N(1), N(31)}}},
      {54, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {55, {{R(3), R(4), N(8), N(4)}, {R(3), R(4), N(31), N(0)}}},
      {56, {{R(3), R(4), R(5)}, {R(31), R(0), R(17)}}},
      {57, {{R(3), R(4)}, {R(31), R(0)}}},
      {58, {{R(3), N(5)}, {R(31), N(-1)}}},
      {59, {{K(1)}, {C(7)}}},
      {60, {{N(1), R(3)}, {N(3), R(31)}}},
      {61, {{N(0), Z(3), R(4)}, {N(2), Z(0), R(5)}}},
      {62, {{R(3), Z(4), R(5), N(2)}, {R(3), Z(0), R(5), N(31)}}},
      {63, {{N(0)}, {N(1)}}},
      {64, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {65, {{R(3), R(4), N(5)}, {R(3), R(4), N(31)}}},
      {66, {{R(3), R(4), R(5), C(1)}, {R(3), R(4), R(5), K(7)}}},
      {67, {{R(3), N(5)}, {R(3), N(-16)}}},
      {68, {{R(3), N(5), R(4)}, {R(3), N(31), R(4)}}},
      {69, {{R(3), R(4)}, {R(31), R(0)}}},
      {70, {{C(1), R(3), R(4)}, {K(7), R(5), R(6)}}},
      {71, {{R(3), D(8, 4)}, {R(3), E(62)}}},
      {72, {{R(3), D(8, 4)}, {R(3), E(124)}}},
      {73, {{R(3), D(8, 4)}, {R(3), E(248)}}},
      {127, {{R(3), R(25)}, {R(31), R(0)}}},
      {128, {{R(3), N(5)}, {R(3), N(-32768)}}},
      {129, {{R(3), R(4), N(0x100)}, {R(3), R(4), N(-1)}, {R(3), R(4), N(0xFF12FFFFLL - 0x100000000LL)}}},
      {130, {{R(3), N(1)}, {R(25), N(32)}}},
      {131, {{R(3), N(0x1234)}, {R(31), N(0xFFFF)}}},
      {132, {{R(3), N(0)}, {R(25), N(31)}}},
      {133, {{T(0x100)}, {T(-0x1000)}}},
      {134, {{T(0x10)}, {T(-256)}}},
      {135, {{N(1), N(2), T(0x40)}, {N(3), N(15), T(-8)}}},
      {136, {{N(1), N(2), T(0x10)}, {N(0), N(3), T(-8)}}},
      {137, {{K(1), R(3), N(5)}, {C(3), R(4), N(0xFF00)}}},
      {138, {{R(3), N(0x1234)}, {R(3), N(0xFFFF)}}},
      {139, {{N(1), N(2), N(3)}, {N(31), N(0), N(17)}}},
      {140, {{R(3)}, {R(25)}}},
      {141, {{R(3), D(8, 4)}, {R(25), D(12, 31)}}},
      {142, {{R(30), D(-5, 4)}, {R(30), D(127, 1)}}},
      {143, {{R(3), N(-5)}, {R(3), N(524287)}}},
      {144, {{R(3), N(0)}, {R(25), N(127)}}},
      {145, {{R(3), R(8)}, {R(25), R(23)}}},
      {146, {{R(8), R(3)}, {R(23), R(25)}}},
      {147, {{R(3), R(4), N(5)}, {R(3), R(4), N(-65281)}}},
      {148, {{R(3), N(0x10)}, {R(31), N(1023)}}},
      {149, {{N(0x10), R(3)}, {N(1023), R(31)}}},
      {150, {{N(0)}, {N(1)}}},
  };
  return m;
}

std::string hex_text(int64_t v) {
  char buf[24];
  if (v < 0) std::snprintf(buf, sizeof buf, "-%llX", static_cast<unsigned long long>(-v));
  else std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

bool absolute_branch(const opcode_table_row& row) {
  switch (row.form) {
    case 6: case 7: case 45: case 46: case 47: return (row.match & 2) != 0;
  }
  return false;
}

std::string ours_text(const opcode_table_row& row, const instance& ops, uint32_t address) {
  std::string s = row.mnemonic;
  char sep = ' ';
  for (const auto& a : ops) {
    s += sep;
    sep = ',';
    switch (a.kind) {
      case 'r': s += "R" + std::to_string(a.value); break;
      case 'z': s += a.value ? "R" + std::to_string(a.value) : "0"; break;
      case 'n': case 'k': s += hex_text(a.value); break;
      case 'c': s += "CR" + std::to_string(a.value); break;
      case 't': s += hex_text(absolute_branch(row) ? a.value : int64_t(address) + a.value); break;
      case 'd': s += hex_text(row.form == 141 ? a.value / sd4_scale_of(row.mnemonic) : a.value) + "(R" +
                     std::to_string(a.base) + ")";
                break;
      case 'e': s += hex_text(a.value) + "(0)"; break;
    }
  }
  return s;
}

// gas takes the 16-bit loads' and stores' displacement in bytes, we take the SD4 field as stored.
bool sd4_differs(const opcode_table_row& row) { return row.form == 141 && sd4_scale_of(row.mnemonic) != 1; }

std::string gas_text(const opcode_table_row& row, instance ops) {
  std::string m = row.mnemonic;
  // The word compares take no L operand in gas.
  if ((m.rfind("CMPW", 0) == 0 || m.rfind("CMPLW", 0) == 0) && ops.size() == 4) ops.erase(ops.begin() + 1);
  // SPR moves gas has no simplified mnemonic for.
  static const std::map<std::string, std::string> spr = {{"MTTB", "284"}, {"MTTBU", "285"}, {"MTPVR", "287"}};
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
      case 't': s += absolute_branch(row) ? std::to_string(a.value) : ".+(" + std::to_string(a.value) + ")"; break;
      case 'd': s += std::to_string(a.value) + "(" + std::to_string(a.base) + ")"; break;
      case 'e': s += std::to_string(a.value) + "(0)"; break;
    }
  }
  return s;
}

struct case_row {
  const opcode_table_row* row;
  bool vle;
  std::string ours, gas;
};

// Assembles each line in its own 4-byte slot; lines gas refuses are retried with -many.
std::vector<uint32_t> gas_words(const std::vector<std::string>& lines, bool vle, std::set<size_t>& refused) {
  std::vector<uint32_t> words(lines.size(), 0);
  for (const char* flags : {vle ? "-mvle" : "-me500", vle ? "-mvle -many" : "-many"}) {
    auto dir = ppc_tools::temp_dir();
    std::ostringstream src;
    src << (vle ? " .section .text,\"axv\"\n" : " .text\n");
    std::vector<size_t> todo;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (std::string(flags).find("many") != std::string::npos && !refused.count(i)) continue;
      todo.push_back(i);
    }
    for (size_t i : todo) src << " .org " << 4 * i << "\n" << lines[i] << "\n";
    ppc_tools::write_file(dir / "a.s", src.str());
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
    ppc_tools::run("powerpc-linux-gnu-objcopy -O binary -j .text " + (dir / "a.o").string() + " " +
                   (dir / "a.bin").string());
    std::ifstream in(dir / "a.bin", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i : todo) {
      if (bad.count(i) || 4 * i + 4 > data.size() + 2) continue;
      uint32_t w = 0;
      for (size_t b = 0; b < 4; ++b)
        w = w << 8 | (4 * i + b < data.size() ? static_cast<uint8_t>(data[4 * i + b]) : 0);
      words[i] = w;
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
  std::vector<case_row> rows[2];
  std::set<std::string> seen;
  for (bool vle : {false, true}) {
    for (const auto& row : vle ? vle_table() : book_e_table()) {
      std::string name = row.mnemonic;
      // BREAKPOINT is the program's own word; NOP is OR R0,R0,R0 by design, gas's nop is ORI.
      if (name == "BREAKPOINT" || name == "NOP" || !seen.insert(name).second) continue;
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
      const uint32_t address = static_cast<uint32_t>(4 * i);
      (void)k;
      const auto& insts = instances().at(c.row->form);
      size_t which = 0;
      for (size_t j = i; j > 0 && rows[vle][j - 1].row == c.row; --j) ++which;
      std::string ours = ours_text(*c.row, insts[which], address);
      EXPECT_FALSE(refused.count(i)) << "gas refused: " << c.gas;
      if (refused.count(i)) continue;
      bool short_form = is_short_instruction_form(c.row->form);
      uint32_t expected = short_form ? words[i] >> 16 : words[i];
      uint8_t code = assemble_line(ours, address);
      uint32_t got = assembler_state().word;
      EXPECT_EQ(code, asm_ok) << ours;
      EXPECT_EQ(got, expected) << ours << "  vs gas" << c.gas << std::hex << "  ours " << got << " gas " << expected;
      ++checked;
      if (sd4_differs(*c.row)) ++sd4_as_stored;
      // Our disassembly of the word assembles back to it.
      int r = find_opcode_row(expected, c.vle);
      ASSERT_GE(r, 0) << ours;
      const auto& back = opcode_row(c.vle, r);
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
  const int64_t values[] = {-0x10000, -0x8001, -0x8000, -1, 0x7FFF, 0x8000, 0xC3F8, 0xFFFF, 0x10000};
  static const std::set<int> forms = {2, 5, 10, 11, 38, 39, 44, 58, 128, 131, 138};
  for (bool vle : {false, true}) {
    std::vector<std::string> ours, gas;
    std::set<std::string> seen;
    for (const auto& row : vle ? vle_table() : book_e_table()) {
      if (!forms.count(row.form) || !seen.insert(row.mnemonic).second) continue;
      if (vle && row.group != 'V') continue;  // the Book E pass has the shared rows
      instance ops = instances().at(row.form)[0];
      for (int64_t v : values) {
        ops.back() = N(v);
        ours.push_back(ours_text(row, ops, 0));
        gas.push_back(gas_text(row, ops));
      }
    }
    std::set<size_t> refused;
    auto words = gas_words(gas, vle, refused);
    for (size_t i = 0; i < ours.size(); ++i) {
      const bool we_take = assemble_line(ours[i], 0) == asm_ok && !assembler_state().number_error;
      EXPECT_EQ(we_take, !refused.count(i)) << ours[i] << (we_take ? " taken, gas refuses" : " refused, gas takes");
      if (we_take && !refused.count(i)) {
        EXPECT_EQ(assembler_state().word, words[i]) << ours[i] << std::hex << " ours " << assembler_state().word;
      }
    }
  }
}
