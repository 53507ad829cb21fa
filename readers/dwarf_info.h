#pragma once
// DWARF 2 ".debug_str", ".debug_abbrev" and ".debug_info" parsed into plain tables. Attribute values are
// kept as raw bytes (numbers least significant first), one value per attribute of the entry's abbreviation.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct DebugAbbreviation {
  uint32_t code = 0;
  uint16_t tag = 0;
  uint8_t has_children = 0;
  std::vector<uint16_t> attribute_names;
  std::vector<uint16_t> attribute_forms;
};

struct DebugAbbreviationUnit {
  uint32_t table_offset = 0;
  std::unordered_map<uint32_t, uint32_t> code_index;  // code -> index in abbreviations
  std::vector<DebugAbbreviation> abbreviations;
};

// One stored attribute value: bytes in the unit's pool, and the form it was read by (after DW_FORM_indirect).
struct AttributeValue {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint16_t form = 0;
};

struct DebugInformationEntry {
  uint32_t entry_offset = 0;
  uint32_t abbreviation_code = 0;
  uint8_t closes_list = 0;
  uint32_t depth = 0;
  uint32_t abbreviation_index = 0;  // into the unit's abbreviation table
  uint32_t first_value = 0;         // into the unit's values; one per attribute of the abbreviation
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
  std::vector<AttributeValue> values;
  std::vector<uint8_t> pool;

  // Index of the entry at that section offset, or -1 (entries are in offset order).
  int find_entry(uint32_t offset) const;
  std::basic_string_view<uint8_t> bytes(const AttributeValue& v) const {
    return {pool.data() + v.offset, v.length};
  }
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

  void clear() { *this = DwarfTables(); }
};

// Each returns a load error number (0, or 22 for a damaged section).
uint8_t read_debug_strings(ByteReader section, DwarfTables& t);
uint8_t read_abbreviation_tables(ByteReader section, DwarfTables& t);
// `file` covers the whole file (".debug_str" is read through it); `section` covers ".debug_info".
uint8_t read_debug_information(const ByteReader& file, ByteReader section, DwarfTables& t, const WarnFn& warn);
std::string get_producer_string(const DwarfTables& t);

}  // namespace zdb::readers
