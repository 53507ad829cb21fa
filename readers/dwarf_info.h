#pragma once
// DWARF 2 ".debug_str", ".debug_abbrev" and ".debug_info" parsed into plain tables. Attribute values are
// kept as raw bytes (numbers least significant first), one value per attribute of the entry's abbreviation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/byte_reader.h"

namespace zdb::readers {

using WarnFn = std::function<void(const std::string&)>;

// Attribute forms.
enum DwForm : uint16_t {
  DW_FORM_addr = 1, DW_FORM_block2 = 3, DW_FORM_block4 = 4, DW_FORM_data2 = 5, DW_FORM_data4 = 6,
  DW_FORM_data8 = 7, DW_FORM_string = 8, DW_FORM_block = 9, DW_FORM_block1 = 10, DW_FORM_data1 = 11,
  DW_FORM_flag = 12, DW_FORM_sdata = 13, DW_FORM_strp = 14, DW_FORM_udata = 15, DW_FORM_ref_addr = 16,
  DW_FORM_ref1 = 17, DW_FORM_ref2 = 18, DW_FORM_ref4 = 19, DW_FORM_ref8 = 20, DW_FORM_ref_udata = 21,
  DW_FORM_indirect = 22,
};

// An abbreviation's attributes are a run in its table's `names` and `forms`.
struct DebugAbbreviation {
  uint32_t code = 0;
  uint16_t tag = 0;
  uint8_t has_children = 0;
  uint32_t first_attribute = 0;
  uint32_t attribute_count = 0;
};

struct DebugAbbreviationUnit {
  uint32_t table_offset = 0;
  std::vector<DebugAbbreviation> abbreviations;
  std::vector<uint16_t> names;  // attribute names and forms of every abbreviation, in order
  std::vector<uint16_t> forms;
  // Abbreviation index + 1 by code (0: none); codes too sparse for it are in `sparse_codes`.
  std::vector<uint32_t> code_index;
  std::unordered_map<uint32_t, uint32_t> sparse_codes;

  // Index of the abbreviation with that code, or -1.
  int find(uint32_t code) const {
    if (code < code_index.size()) return static_cast<int>(code_index[code]) - 1;
    auto it = sparse_codes.find(code);
    return it == sparse_codes.end() ? -1 : static_cast<int>(it->second);
  }
  uint16_t name(const DebugAbbreviation& a, size_t k) const { return names[a.first_attribute + k]; }
  uint16_t form(const DebugAbbreviation& a, size_t k) const { return forms[a.first_attribute + k]; }
};

// One attribute value as its form (after DW_FORM_indirect) stores it: a fixed-size number's bytes as in
// the file (big-endian), a LEB128 number's encoded bytes, a block's bytes, or a string's characters
// (at most 255 for DW_FORM_string). Views of the tables' section copies: valid while the tables are.
// A DW_FORM_indirect naming DW_FORM_indirect again has no bytes.
struct AttributeValue {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint16_t form = 0;

  std::basic_string_view<uint8_t> bytes() const { return {data, length}; }
};

// Adds elements without writing them: the reader writes each value it adds, into room taken up front.
template <class T>
struct unwritten_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = unwritten_allocator<U>;
  };
  unwritten_allocator() noexcept = default;
  template <class U>
  unwritten_allocator(const unwritten_allocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) != 0) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// An attribute value as the tables keep it: where its bytes start in the sections' copy, how many
// there are, and its form. Half a view's size, for a load keeps millions of them. A value whose bytes
// lie elsewhere (a string of the string table) or whose length takes 24 bits or more is kept whole in
// the tables' `spilled_values`, at index `at`.
struct StoredValue {
  static constexpr uint32_t spilled = 0xFFFFFF;  // lengths from here on are kept whole
  uint32_t at = 0;
  uint32_t length_and_form = 0;  // the length in the low 24 bits, the form above (0xFF: spilled)

  StoredValue() = default;
  // `length` below `spilled`.
  StoredValue(uint32_t at, uint32_t length, uint32_t form) : at(at), length_and_form(length | form << 24) {}
  bool is_spilled() const { return length_and_form >= 0xFF000000u; }
};
static_assert(sizeof(StoredValue) == 8);

struct DebugInformationEntry {
  uint32_t entry_offset = 0;
  uint32_t abbreviation_code = 0;
  uint8_t closes_list = 0;
  uint32_t depth = 0;
  uint32_t abbreviation_index = 0;  // into the unit's abbreviation table
  uint32_t first_value = 0;         // into the tables' values; one per attribute of the abbreviation
  int32_t parent = -1;              // index of the entry whose child list holds this one
  uint32_t subtree_end = 0;         // index of the first entry after this one's descendants
};

struct DebugInformationUnit {
  uint32_t unit_length = 0;
  uint16_t version = 0;
  uint32_t abbreviation_offset = 0;
  uint32_t unit_offset = 0;
  uint8_t address_size = 0;
  uint32_t low_pc = 0;
  uint32_t last_pc = 0;
  int abbreviation_unit = -1;  // index into abbreviation_units
  // A unit-relative reference past the unit's end; any DW_FORM_ref_addr value.
  bool reference_outside = false;
  bool address_references = false;
  std::vector<DebugInformationEntry> entries;

  // Index of the entry at that section offset, or -1 (entries are in offset order).
  int find_entry(uint32_t offset) const;
};

struct DebugString {
  uint32_t offset = 0;
  std::string text;
};

struct DwarfTables {
  std::vector<DebugAbbreviationUnit> abbreviation_units;
  std::vector<DebugInformationUnit> information_units;
  std::vector<DebugString> debug_string_table;
  // Where ".debug_str" and ".debug_abbrev" are (file offsets) and where ".debug_abbrev" says it loads.
  uint32_t string_section_offset = 0;
  uint32_t string_section_end = 0;
  uint32_t abbrev_section_offset = 0;
  uint32_t abbrev_section_address = 0;
  uint32_t info_section_offset = 0;
  // A copy of ".debug_info" (its first `info_size` bytes) followed by one of ".debug_str"
  // (`string_bytes`), which the entries' values are read from; the offset of the string section's
  // last NUL + 1 (strings starting before it end inside the section).
  std::vector<uint8_t> section_bytes;
  size_t info_size = 0;
  std::basic_string_view<uint8_t> string_bytes;
  size_t strings_end = 0;
  // Every entry's attribute values in order, each unit's after the one before: one block, so that a
  // load's tables never sit between the store's long-lived records.
  std::vector<StoredValue, unwritten_allocator<StoredValue>> values;
  std::vector<AttributeValue> spilled_values;
  // Units of a DWARF version the reader does not read (4 and on), skipped with a warning each.
  uint32_t skipped_units = 0;

  // The values point into the tables' own copies: moved, never copied.
  DwarfTables() = default;
  DwarfTables(DwarfTables&&) = default;
  DwarfTables& operator=(DwarfTables&&) = default;
  DwarfTables(const DwarfTables&) = delete;
  DwarfTables& operator=(const DwarfTables&) = delete;

  void clear() { *this = DwarfTables(); }

  // A ".debug_str" string by offset: the file's, or the table's when the section is not there; empty
  // when neither has it.
  std::basic_string_view<uint8_t> string_at(uint32_t offset) const;
  bool string_known(uint32_t offset) const { return offset < strings_end || table_string(offset); }
  const DebugString* table_string(uint32_t offset) const;
  // One attribute's value by its position in the abbreviation.
  AttributeValue value(const DebugInformationUnit& u, const DebugInformationEntry& e, size_t attribute) const {
    return attribute < abbreviation(u, e).attribute_count ? value_at(e.first_value + attribute) : AttributeValue{};
  }
  // The value at that index of `values`.
  [[gnu::always_inline]] AttributeValue value_at(size_t index) const {
    const StoredValue s = values[index];
    if (s.is_spilled()) [[unlikely]]
      return spilled_values[s.at];
    return {section_bytes.data() + s.at, s.length_and_form & 0xFFFFFF, static_cast<uint16_t>(s.length_and_form >> 24)};
  }
  const DebugAbbreviation& abbreviation(const DebugInformationUnit& u, const DebugInformationEntry& e) const {
    return abbreviation_units[u.abbreviation_unit].abbreviations[e.abbreviation_index];
  }
};

// Least significant byte first, folded into 32 bits (byte i at bit 8 * (i % 4)); DW_FORM_sdata values
// sign-extend. Numbers of fixed size are read from the file's big-endian bytes, LEB128 ones decoded.
uint32_t attribute_number_read(const AttributeValue& v);
// Inline for the forms nearly every value has (four-byte references and addresses, one-byte data and
// flags): the conversion asks for a million numbers a load.
[[gnu::always_inline]] inline uint32_t attribute_number(const AttributeValue& v) {
  if (v.length == 4 &&
      (v.form == DW_FORM_ref4 || v.form == DW_FORM_addr || v.form == DW_FORM_data4 || v.form == DW_FORM_ref_addr))
    return uint32_t{v.data[0]} << 24 | uint32_t{v.data[1]} << 16 | uint32_t{v.data[2]} << 8 | v.data[3];
  if (v.length == 1 && (v.form == DW_FORM_data1 || v.form == DW_FORM_ref1 || v.form == DW_FORM_flag)) return v.data[0];
  return attribute_number_read(v);
}
// The value's least significant byte (a flag's or a one-byte constant's value); 0 when empty.
uint8_t attribute_low_byte(const AttributeValue& v);

// Each returns a load error number (0, or 22 for a damaged section).
uint8_t read_debug_strings(ByteReader section, DwarfTables& t);
uint8_t read_abbreviation_tables(ByteReader section, DwarfTables& t);
// `file` covers the whole file (".debug_str" is read through it); `section` covers ".debug_info".
uint8_t read_debug_information(const ByteReader& file, ByteReader section, DwarfTables& t, const WarnFn& warn);
std::string get_producer_string(const DwarfTables& t);
// Each unit's DW_AT_comp_dir by the offset of its line program (DW_AT_stmt_list).
std::unordered_map<uint32_t, std::string> unit_compile_folders(const DwarfTables& t);

}  // namespace zdb::readers
