// Decoding judged by objdump: random words and words built on every row, disassembled by
// us and by powerpc-linux-gnu-objdump, compared after a normaliser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "isa/disasm.h"
#include "isa/opcode_tables.h"
#include "tests/isa/ppc_tools.h"

using namespace zdb::isa;

namespace {

// Canonical text of one disassembly: lower-case mnemonic, then operands as r<n>, c<n>
// or n<value mod 2^32>.  `hex_numbers` says how bare numbers are written.
std::string canonical(const std::string& mnemonic, const std::string& operands, bool ours) {
  std::string out;
  for (char ch : mnemonic) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string tok;
  std::vector<std::string> toks;
  for (char ch : operands + ",") {
    if (ch == ',' || ch == '(' || ch == ')') {
      if (!tok.empty()) toks.push_back(tok);
      tok.clear();
    } else if (!std::isspace(static_cast<unsigned char>(ch))) {
      tok += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  static const std::map<std::string, int> bits = {{"lt", 0}, {"gt", 1}, {"eq", 2}, {"so", 3}, {"un", 3}};
  char sep = ' ';
  for (auto& t : toks) {
    std::string c;
    if (t == "r0") {
      c = "n0";  // register-or-zero operands: both R0 and 0 mean the value 0 there
    } else if (t.size() > 1 && t[0] == 'r' && std::isdigit(static_cast<unsigned char>(t[1]))) {
      c = t;
    } else if (t.size() > 2 && t.rfind("cr", 0) == 0 && std::isdigit(static_cast<unsigned char>(t[2]))) {
      c = "c" + t.substr(2);
    } else if (bits.count(t)) {
      c = "n" + std::to_string(bits.at(t));
    } else if (t.rfind("4*cr", 0) == 0 && t.size() >= 8) {
      c = "n" + std::to_string(4 * (t[4] - '0') + bits.at(t.substr(6)));
    } else {
      bool neg = t[0] == '-';
      std::string digits = neg ? t.substr(1) : t;
      int base = ours ? 16 : 10;
      if (digits.rfind("0x", 0) == 0) { base = 16; digits = digits.substr(2); }
      const char* hex_digits = base == 16 ? "0123456789abcdef" : "0123456789";
      if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(hex_digits) != std::string::npos) {
        c = "?" + t;  // a token no rule knows: shown in the difference, never thrown
      } else {
        uint32_t v = static_cast<uint32_t>(std::stoull(digits, nullptr, base));
        c = "n" + std::to_string(neg ? 0u - v : v);
      }
    }
    out += sep + c;
    sep = ',';
  }
  return out;
}

struct theirs_line { int bytes = 0; std::string text; bool illegal = true; };

// objdump's view of every slot (4 bytes each), keyed by slot offset.
std::map<uint32_t, theirs_line> objdump_slots(const std::string& dump) {
  std::map<uint32_t, theirs_line> out;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    // "   1c:\t7c 08 02 a6 \tmflr    r0": an address, the bytes, then the instruction;
    // anything else (headers, symbol lines, tool messages) is skipped.
    auto colon = line.find(':');
    if (colon == std::string::npos || colon + 1 >= line.size() || !std::isspace(static_cast<unsigned char>(line[colon + 1])))
      continue;
    const std::string addr_text = line.substr(0, colon);
    const auto first = addr_text.find_first_not_of(' ');
    if (first == std::string::npos || addr_text.size() - first > 8 ||
        addr_text.find_first_not_of("0123456789abcdefABCDEF", first) != std::string::npos)
      continue;
    uint32_t addr = static_cast<uint32_t>(std::stoul(addr_text.substr(first), nullptr, 16));
    auto tab = line.find('\t', colon + 2);
    std::string bytes = line.substr(colon + 2, tab == std::string::npos ? std::string::npos : tab - colon - 2);
    theirs_line t;
    for (char ch : bytes) t.bytes += std::isxdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
    t.bytes /= 2;
    if (tab != std::string::npos) t.text = line.substr(tab + 1);
    // Symbolic targets (" <.text+0x10>") and comments ("# ...") are not part of the operands.
    for (const char* cut : {" <", "#"}) {
      auto at = t.text.find(cut);
      if (at != std::string::npos) t.text.resize(at);
    }
    while (!t.text.empty() && std::isspace(static_cast<unsigned char>(t.text.back()))) t.text.pop_back();
    t.illegal = t.text.empty() || t.text[0] == '.';
    out[addr] = t;
  }
  return out;
}

std::string theirs_canonical(const theirs_line& t) {
  if (t.illegal) return "illegal";
  auto sp = t.text.find_first_of(" \t");
  std::string m = t.text.substr(0, sp);
  std::string ops = sp == std::string::npos ? "" : t.text.substr(sp);
  return canonical(m, ops, false);
}

// Our decoding without the simplified mnemonics and the program's own rows, as objdump
// prints with "raw".
std::string ours_canonical(uint32_t word, uint32_t address, bool vle) {
  auto table = vle ? vle_table() : book_e_table();
  for (const auto& row : table) {
    if (row.group == 'S' || row.group == 'X' || row.group == 'T') continue;
    if ((word & row.mask) != row.match) continue;
    return canonical(row.mnemonic, format_operands(row.form, word, address), true);
  }
  return "illegal";
}

// Our text with the SD4 field scaled by the access size, as binutils shows it; empty for other forms.
std::string ours_scaled(uint32_t word, bool vle) {
  for (const auto& row : vle ? vle_table() : book_e_table()) {
    if (row.group == 'S' || row.group == 'X' || row.group == 'T' || (word & row.mask) != row.match) continue;
    if (row.form != operand_form::se_rz_sd4_rx) return "";
    return canonical(row.mnemonic, format_operands(row.form, word, 0, sd4_scale_of(row.mnemonic)), true);
  }
  return "";
}

// The bits of a word that its row's operand text depends on.
uint32_t operand_bits(const opcode_table_row& row) {
  const unsigned scale = sd4_scale_of(row.mnemonic);
  const std::string base = format_operands(row.form, row.match, 0x1000, scale);
  uint32_t bits = 0;
  for (int b = 0; b < 32; ++b)
    if (format_operands(row.form, row.match ^ (1u << b), 0x1000, scale) != base) bits |= 1u << b;
  return bits;
}

enum class kind { book_e, vle32, vle16 };

std::vector<uint32_t> words_for(kind k, int random_count) {
  std::mt19937 rng(k == kind::book_e ? 1 : k == kind::vle32 ? 2 : 3);
  std::vector<uint32_t> words;
  static const uint32_t long_tops[] = {1, 3, 5, 7, 15};
  static const uint32_t short_tops[] = {0, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14};
  for (int i = 0; i < random_count; ++i) {
    uint32_t w = rng();
    if (k == kind::vle32) w = (w & 0x0FFFFFFF) | long_tops[rng() % 5] << 28;
    if (k == kind::vle16) w = (w & 0x0FFF) | short_tops[rng() % 11] << 12;
    words.push_back(w);
  }
  // Every opcode the core could decode: each primary opcode with each extended opcode (the low
  // eleven bits), once with the operand fields clear and once with random ones; every halfword.
  if (k == kind::vle16) {
    for (uint32_t h = 0; h < 0x10000; ++h)
      if (std::find(std::begin(short_tops), std::end(short_tops), h >> 12) != std::end(short_tops)) words.push_back(h);
  } else {
    for (uint32_t primary = 0; primary < 64; ++primary) {
      if (k == kind::vle32 && std::find(std::begin(long_tops), std::end(long_tops), primary >> 2) == std::end(long_tops))
        continue;
      for (uint32_t x = 0; x < 0x800; ++x) {
        words.push_back(primary << 26 | x);
        words.push_back(primary << 26 | (rng() & 0x03FFF800u) | x);
      }
    }
  }
  // Every row of the table with random operand fields, so each row is judged.  The fields
  // come from the form, not from the row's mask, so a mask that covers a field shows.
  auto table = k == kind::book_e ? book_e_table() : vle_table();
  for (const auto& row : table) {
    if (row.group == 'T') continue;
    bool short_row = row.match < 0x10000 && (row.mask >> 16) == 0xFFFF;
    if ((k == kind::vle16) != short_row) continue;
    const uint32_t free_bits = ~row.mask | operand_bits(row);
    for (int j = 0; j < 40; ++j) words.push_back(row.match | (rng() & free_bits));
  }
  return words;
}

struct difference { uint32_t word; std::string ours, theirs; };

std::vector<difference> compare(kind k, const std::vector<uint32_t>& words) {
  auto dir = ppc_tools::temp_dir();
  const bool vle = k != kind::book_e;
  std::ostringstream src;
  src << (vle ? " .section .text,\"axv\"\n" : " .text\n");
  char buf[64];
  for (uint32_t w : words) {
    // A 16-bit word gets its own 4-byte slot, filled with SE_OR R0,R0, so that objdump
    // can't run an unknown halfword into the next test word.
    if (k == kind::vle16) std::snprintf(buf, sizeof buf, " .short 0x%04X,0x4400\n", w);
    else std::snprintf(buf, sizeof buf, " .long 0x%08X\n", w);
    src << buf;
  }
  ppc_tools::write_file(dir / "w.s", src.str());
  int rc = 0;
  std::string as_out = ppc_tools::run(std::string("powerpc-linux-gnu-as ") + (vle ? "-mvle " : "-me500 ") +
                                      (dir / "w.s").string() + " -o " + (dir / "w.o").string(), &rc);
  EXPECT_EQ(rc, 0) << as_out;
  // -z: runs of zero words are disassembled too, not folded into "...".
  std::string dump = ppc_tools::run(std::string("powerpc-linux-gnu-objdump -d -z -M ") +
                                    (vle ? "vle,raw " : "e500,raw ") + (dir / "w.o").string());
  std::filesystem::remove_all(dir);
  auto slots = objdump_slots(dump);
  std::vector<difference> diffs;
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t addr = static_cast<uint32_t>(4 * i);
    auto it = slots.find(addr);
    std::string theirs = it == slots.end() ? "missing" : theirs_canonical(it->second);
    if (k == kind::vle16 && it != slots.end() && it->second.bytes != 2) theirs = "illegal";
    std::string ours = ours_canonical(words[i], addr, vle);
    if (ours != theirs) diffs.push_back({words[i], ours, theirs});
  }
  return diffs;
}

std::string name_of(const std::string& canon) { return canon.substr(0, canon.find(' ')); }

std::vector<std::string> operands_of(const std::string& canon) {
  std::vector<std::string> out;
  auto sp = canon.find(' ');
  if (sp == std::string::npos) return out;
  std::stringstream ss(canon.substr(sp + 1));
  std::string t;
  while (std::getline(ss, t, ',')) out.push_back(t);
  return out;
}

const opcode_table_row* row_named(const std::string& lower, bool vle) {
  for (const auto& row : vle ? vle_table() : book_e_table()) {
    std::string n = row.mnemonic;
    for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (n == lower && row.group != 'T') return &row;
  }
  return nullptr;
}

bool valid_bo(unsigned bo) { return bo <= 5 || (bo >= 8 && bo <= 13) || (bo >= 16 && bo <= 20); }

// Words that the architecture calls invalid forms; objdump refuses them, the table's
// rule (operand fields are never compared) names them.
bool invalid_form(const std::string& m, uint32_t w) {
  unsigned d = (w >> 21) & 31, a = (w >> 16) & 31;
  static const std::set<std::string> loads_u = {"lbzu", "lhau", "lhzu", "lwzu", "lbzux", "lhaux", "lhzux", "lwzux"};
  static const std::set<std::string> stores_u = {"stbu", "sthu", "stwu", "stbux", "sthux", "stwux"};
  if (loads_u.count(m)) return a == 0 || a == d;
  if (stores_u.count(m)) return a == 0;
  if (m == "lmw") return a >= d;
  if (m.rfind("bcctr", 0) == 0) return !valid_bo(d) || (d & 4) == 0;
  if (m.rfind("bc", 0) == 0) return !valid_bo(d);
  return false;
}

// Instructions objdump's dialect names that no e200 core of these devices executes, by family;
// nullptr for any other name, so an instruction the cores run and the tables lack always shows.
const char* other_cores_instruction(const std::string& m, uint32_t w) {
  const uint32_t primary = w >> 26;
  auto starts = [&](const char* p) { return m.rfind(p, 0) == 0; };
  // The cores' SPE and single-precision float are the Book E table's opcode-4 rows; the rest of
  // opcode 4 in objdump's dialects is SPE2, EFS2, double-precision float and LSP.
  if (primary == 4 && w > 0xFFFF) return "SPE2, EFS2, LSP and double-precision float of later cores";
  if (primary == 59 || primary == 63) return "floating-point register instructions (no FPU)";
  static const std::set<std::string> names = {
      "lswi", "lswx", "stswi", "stswx",             // string instructions
      "eciwx", "ecowx", "mfapidi", "tlbia", "tlbie", "tlbli",
      "mfpmr", "mtpmr", "bblels", "bbelr",          // performance monitor, branch lock
      "mfdcrx", "mtdcrx", "dcblce", "dcbtlse", "dcbtstlse", "icblce", "icbtlse", "evlddepx", "evstddepx",
      "tlbsx.", "se_rfgi", "e_sc"};                 // record-form TLB search, guest return, system call levels
  if (names.count(m)) return "instructions of other cores that objdump's dialect holds";
  if (starts("e_lmv") || starts("e_stmv")) return "volatile-register save and restore of later VLE cores";
  return nullptr;
}

// The short list of intended differences; returns its name, or "" for a real one.
std::string whitelisted(kind k, const difference& d) {
  const bool vle = k != kind::book_e;
  std::string ours = name_of(d.ours), theirs = name_of(d.theirs);
  if (theirs == "missing") return "";  // objdump's listing lost the slot: never an intended difference
  if (vle && ours == theirs && ours_scaled(d.word, vle) == d.theirs)
    return "SD4 shown as stored; objdump scales it by the access size";
  static const std::set<std::string> own_masks = {"dcba", "dcbf", "dcbi", "dcbst", "dcbz", "tlbivax",
      "tlbsx", "mfdcr", "mtdcr", "wrtee", "wrteei", "e_mcrf", "e_cmph", "e_cmphl", "e_crand", "e_crandc",
      "e_creqv", "e_crnand", "e_crnor", "e_cror", "e_crorc", "e_crxor"};
  if (!vle && ours == "rfdi" && theirs == "illegal") return "RFDI, an e200 instruction outside -M e500";
  if (vle && ours == "evrndw" && theirs == "evrndwh") return "EVRNDW, named evrndwh in objdump's VLE dialect";
  if (ours == "illegal" && !row_named(theirs, false) && !row_named(theirs, true)) {
    const char* why = other_cores_instruction(theirs, d.word);
    if (why) return why;
  }
  if (theirs == "illegal" && own_masks.count(ours)) return "rows with their own masks compare fewer bits";
  if (theirs == "illegal" && invalid_form(ours, d.word)) return "invalid forms objdump refuses";
  if (ours == theirs) {
    auto a = operands_of(d.ours), b = operands_of(d.theirs);
    auto& longer = a.size() > b.size() ? a : b;
    auto& shorter = a.size() > b.size() ? b : a;
    size_t j = 0;
    for (size_t i = 0; i < longer.size() && j < shorter.size(); ++i) j += longer[i] == shorter[j];
    if (a.size() != b.size() && j == shorter.size()) return "optional operands over fields the row fixes";
  }
  if (ours == "illegal") {
    // Only bits outside the opcode and outside every operand field may differ, so a mask
    // that wrongly covers an operand field still shows.
    const opcode_table_row* row = row_named(theirs, vle);
    if (!row) return "";  // an instruction the core runs and its table lacks
    uint32_t primary = row->match >> 26;
    uint32_t opcode_bits = 0xFC000000u | ((primary == 4 || primary == 19 || primary == 31) ? 0x7FEu : 0u);
    if (((d.word ^ row->match) & row->mask & (opcode_bits | operand_bits(*row))) == 0)
      return "reserved bits objdump doesn't check";
  }
  return "";
}

void report(kind k, int random_count) {
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-as"));
  ASSERT_TRUE(ppc_tools::have("powerpc-linux-gnu-objdump"));
  auto words = words_for(k, random_count);
  auto diffs = compare(k, words);
  std::map<std::string, int> intended;
  std::map<std::string, std::vector<difference>> real;
  for (auto& d : diffs) {
    std::string why = whitelisted(k, d);
    if (!why.empty()) ++intended[why];
    else real[name_of(d.ours) + " / " + name_of(d.theirs)].push_back(d);
  }
  for (auto& [why, n] : intended) std::printf("  intended: %-55s %6d\n", why.c_str(), n);
  std::printf("  %zu words, %zu differ, %zu intended\n", words.size(), diffs.size(),
              diffs.size() - [&] { size_t n = 0; for (auto& [key, l] : real) n += l.size(); return n; }());
  for (auto& [key, list] : real) {
    char w[16];
    std::snprintf(w, sizeof w, "%08X", list[0].word);
    ADD_FAILURE() << key << " x" << list.size() << "  e.g. " << w << ": ours '" << list[0].ours
                  << "' objdump '" << list[0].theirs << "'";
  }
}

}  // namespace

TEST(OracleDisasm, BookEWordsAgreeWithObjdump) { report(kind::book_e, 100000); }
TEST(OracleDisasm, Vle32WordsAgreeWithObjdump) { report(kind::vle32, 100000); }
TEST(OracleDisasm, Vle16WordsAgreeWithObjdump) { report(kind::vle16, 100000); }
