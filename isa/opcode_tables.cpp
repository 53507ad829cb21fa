#include "isa/opcode_tables.h"

#include <array>
#include <vector>

#include "isa/disasm_hooks.h"

namespace zdb::isa {
namespace {

constexpr opcode_table_row kBookE[] = {
#include "isa/opcode_booke.inc"
};
constexpr opcode_table_row kVle[] = {
#include "isa/opcode_vle.inc"
};

// Rows grouped by primary opcode (top six bits), each group in table order, so the
// first fit within a group is the first fit of the whole table.
struct primary_index {
  std::array<std::vector<uint16_t>, 64> rows;
  explicit primary_index(std::span<const opcode_table_row> table) {
    for (size_t i = 0; i < table.size(); ++i) {
      const auto& r = table[i];
      if ((r.mask & 0xFC000000u) == 0xFC000000u) {
        rows[r.match >> 26].push_back(static_cast<uint16_t>(i));
      } else {
        for (auto& g : rows) g.push_back(static_cast<uint16_t>(i));
      }
    }
  }
};

const primary_index& index_of(bool vle) {
  static const primary_index book_e(kBookE);
  static const primary_index vle_index(kVle);
  return vle ? vle_index : book_e;
}

}  // namespace

std::span<const opcode_table_row> book_e_table() { return kBookE; }
std::span<const opcode_table_row> vle_table() { return kVle; }

const opcode_table_row& opcode_row(bool vle, int index) {
  return vle ? kVle[index] : kBookE[index];
}

int find_opcode_row(uint32_t word, bool vle) {
  const opcode_table_row* table = vle ? kVle : kBookE;
  for (uint16_t i : index_of(vle).rows[word >> 26]) {
    if ((word & table[i].mask) == table[i].match) return i;
  }
  return -1;
}

opcode_lookup_result lookup_opcode(uint32_t word) {
  opcode_lookup_result r;
  r.vle = current_core_is_vle();
  r.index = find_opcode_row(word, r.vle);
  r.found = r.index >= 0;
  if (r.found) {
    r.text = opcode_row(r.vle, r.index).mnemonic;
    r.text += ' ';
    if (r.text.size() > 20) r.text.resize(20);
  } else {
    r.text = "Illegal Instruction";
  }
  return r;
}

mnemonic_lookup_result find_mnemonic(std::string_view mnemonic) {
  mnemonic_lookup_result r;
  for (bool vle : {false, true}) {
    auto table = vle ? vle_table() : book_e_table();
    for (size_t i = 0; i < table.size(); ++i) {
      if (mnemonic == table[i].mnemonic) {
        r.found = true;
        r.index = static_cast<int>(i);
        r.vle = vle;
        r.instruction_template = table[i].match;
        return r;
      }
    }
  }
  return r;
}

}  // namespace zdb::isa
