#include "readers/dwarf_info.h"

#include <algorithm>

namespace zdb::readers {

int DebugInformationUnit::find_entry(uint32_t offset) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), offset,
                             [](const DebugInformationEntry& e, uint32_t o) { return e.entry_offset < o; });
  if (it == entries.end() || it->entry_offset != offset) return -1;
  return static_cast<int>(it - entries.begin());
}

uint8_t read_debug_strings(ByteReader r, DwarfTables& t) {
  t.debug_string_table.clear();
  if (!r.ok()) return 22;
  size_t start = r.begin();
  r.u8();  // the empty string at offset 0
  while (!r.at_end()) {
    size_t at = r.pos();
    uint8_t c = r.u8();
    if (c == 0) break;
    DebugString s{static_cast<uint32_t>(at - start), std::string(1, static_cast<char>(c))};
    while (!r.at_end()) {
      c = r.u8();
      if (c == 0) break;
      if (s.text.size() < 255) s.text.push_back(static_cast<char>(c));
    }
    t.debug_string_table.push_back(std::move(s));
  }
  return 0;
}

uint8_t read_abbreviation_tables(ByteReader r, DwarfTables& t) {
  t.abbreviation_units.clear();
  if (!r.ok()) return 22;
  while (!r.at_end()) {
    DebugAbbreviationUnit unit;
    unit.table_offset = static_cast<uint32_t>(r.pos() - r.begin());
    for (uint32_t code = r.uleb(); code != 0 && r.ok(); code = r.uleb()) {
      DebugAbbreviation a;
      a.code = code;
      a.tag = static_cast<uint16_t>(r.uleb());
      a.has_children = r.u8();
      while (r.ok()) {
        uint32_t name = r.uleb();
        uint32_t form = r.uleb();
        if (name == 0 || form == 0) break;
        a.attribute_names.push_back(static_cast<uint16_t>(name));
        a.attribute_forms.push_back(static_cast<uint16_t>(form));
      }
      unit.abbreviations.push_back(std::move(a));
    }
    if (!r.ok()) return 22;
    for (size_t i = 0; i < unit.abbreviations.size(); ++i)
      unit.code_index.emplace(unit.abbreviations[i].code, static_cast<uint32_t>(i));
    t.abbreviation_units.push_back(std::move(unit));
  }
  return 0;
}

namespace {

const char* const not_compliant = "Warning - DWARF information not compliant with version 2.0";
const char* const continuing = "Attempting to continue loading DWARF information";

struct UnitWalk {
  const ByteReader& file;
  DwarfTables& t;
  DebugInformationUnit& unit;
  ByteReader& r;
  const WarnFn& warn;
  bool unknown_form = false;

  void store(const uint8_t* p, size_t n, uint16_t form) {
    AttributeValue v{static_cast<uint32_t>(unit.pool.size()), static_cast<uint32_t>(n), form};
    unit.pool.insert(unit.pool.end(), p, p + n);
    unit.values.push_back(v);
  }
  // A number of `size` bytes from the file, kept least significant first.
  uint64_t store_number(unsigned size, uint16_t form) {
    uint64_t v = r.sized(size);
    uint8_t b[8];
    for (unsigned i = 0; i < size && i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    store(b, r.ok() ? size : 0, form);
    return v;
  }
  uint32_t store_leb(bool is_signed, uint16_t form) {
    unsigned count = 0;
    uint32_t v = is_signed ? static_cast<uint32_t>(r.sleb(&count)) : r.uleb(&count);
    uint8_t b[8] = {};
    for (unsigned i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    store(b, std::min(count, 8u), form);
    return v;
  }
  // Whether a unit-relative reference stays inside the unit (its header included).
  void note_reference(uint64_t value) {
    if (value >= uint64_t{unit.unit_length} + 4) unit.reference_outside = true;
  }
  void store_block(uint64_t length, uint16_t form) {
    const uint8_t* p = r.bytes(length);
    store(p, p ? static_cast<size_t>(length) : 0, form);
  }
  void store_strp() {
    uint32_t offset = r.u32();
    auto& table = t.debug_string_table;
    auto it = std::lower_bound(table.begin(), table.end(), offset,
                               [](const DebugString& s, uint32_t o) { return s.offset < o; });
    if (it != table.end() && it->offset == offset) {
      store(reinterpret_cast<const uint8_t*>(it->text.data()), it->text.size(), DW_FORM_strp);
      return;
    }
    if (t.string_section_offset != 0 && t.string_section_end != 0) {
      ByteReader s = file.window(t.string_section_offset, t.string_section_end);
      s.seek(uint64_t{t.string_section_offset} + offset);
      std::string text = s.cstr(SIZE_MAX);
      if (s.ok()) {
        store(reinterpret_cast<const uint8_t*>(text.data()), text.size(), DW_FORM_strp);
        return;
      }
    }
    warn("Warning - illegal string in debug_string section");
    store(nullptr, 0, DW_FORM_strp);
  }

  void read_value(uint16_t form, bool allow_indirect) {
    unsigned ref_size = unit.version == 2 ? unit.address_size : 4;
    switch (form) {
    case DW_FORM_addr: store_number(unit.address_size, form); break;
    case DW_FORM_block2: store_block(r.u16(), form); break;
    case DW_FORM_block4: store_block(r.u32(), form); break;
    case DW_FORM_data2: store_number(2, form); break;
    case DW_FORM_data4: store_number(4, form); break;
    case DW_FORM_data8: store_number(8, form); break;
    case DW_FORM_ref1: note_reference(store_number(1, form)); break;
    case DW_FORM_ref2: note_reference(store_number(2, form)); break;
    case DW_FORM_ref4: note_reference(store_number(4, form)); break;
    case DW_FORM_ref8: note_reference(store_number(8, form)); break;
    case DW_FORM_string: {
      std::string_view s = r.cstr_view();
      store(reinterpret_cast<const uint8_t*>(s.data()), s.size(), form);
      break;
    }
    case DW_FORM_block: store_block(r.uleb(), form); break;
    case DW_FORM_block1: store_block(r.u8(), form); break;
    case DW_FORM_data1: case DW_FORM_flag: store_number(1, form); break;
    case DW_FORM_sdata: store_leb(true, form); break;
    case DW_FORM_strp: store_strp(); break;
    case DW_FORM_udata: store_leb(false, form); break;
    case DW_FORM_ref_udata: note_reference(store_leb(false, form)); break;
    case DW_FORM_ref_addr:
      store_number(ref_size, form);
      unit.address_references = true;
      break;
    case DW_FORM_indirect:
      if (allow_indirect) read_value(static_cast<uint16_t>(r.uleb()), false);
      else store(nullptr, 0, form);
      break;
    default:
      // Without the form's size nothing after this value can be found.
      unknown_form = true;
      break;
    }
  }
};

int find_abbreviation_unit(const DwarfTables& t, uint32_t offset) {
  for (size_t i = 0; i < t.abbreviation_units.size(); ++i)
    if (t.abbreviation_units[i].table_offset == offset) return static_cast<int>(i);
  return -1;
}

// The unit's abbreviation table, trying the offset as a file offset or a load address once.
int match_abbreviations(DwarfTables& t, uint32_t offset, const WarnFn& warn) {
  int i = find_abbreviation_unit(t, offset);
  if (i >= 0) return i;
  warn(not_compliant);
  warn("Invalid location specified for debug abbreviation information");
  warn(continuing);
  for (uint32_t base : {t.abbrev_section_offset, t.abbrev_section_address}) {
    for (size_t k = 0; k < t.abbreviation_units.size(); ++k) {
      if (t.abbreviation_units[k].table_offset + base != offset) continue;
      for (auto& u : t.abbreviation_units) u.table_offset += base;
      return static_cast<int>(k);
    }
  }
  return -1;
}

// The entries of one unit; 0, or 22 when the unit is damaged.
// Entries may run past the unit's declared end (up to the section end); the caller then resynchronises.
uint8_t walk_entries(const ByteReader& file, DwarfTables& t, DebugInformationUnit& unit, ByteReader& r,
                     size_t unit_end, size_t section_start, const WarnFn& warn) {
  const DebugAbbreviationUnit& table = t.abbreviation_units[unit.abbreviation_unit];
  UnitWalk w{file, t, unit, r, warn};
  uint32_t depth = 0;
  bool child_list_open = false;  // the last entry has children and no null followed it yet
  std::vector<int32_t> open;     // entries whose child lists are open, innermost last
  while (r.pos() < unit_end) {
    uint32_t offset = static_cast<uint32_t>(r.pos() - section_start);
    uint32_t code = r.uleb();
    if (!r.ok()) return 22;
    if (code == 0) {
      if (child_list_open) {
        child_list_open = false;
      } else if (!unit.entries.empty()) {
        unit.entries.back().closes_list = 1;
      }
      if (depth > 0) {
        --depth;
        open.pop_back();
      }
      continue;
    }
    auto it = table.code_index.find(code);
    if (it == table.code_index.end()) return 22;
    const DebugAbbreviation& a = table.abbreviations[it->second];
    DebugInformationEntry e;
    e.entry_offset = offset;
    e.abbreviation_code = code;
    e.depth = depth;
    e.abbreviation_index = it->second;
    e.first_value = static_cast<uint32_t>(unit.values.size());
    e.parent = open.empty() ? -1 : open.back();
    for (uint16_t form : a.attribute_forms) {
      w.read_value(form, true);
      if (w.unknown_form) {
        unit.values.resize(e.first_value);
        warn("Warning - Unknown DWARF attribute form " + std::to_string(form) +
             " in compilation unit at offset " + std::to_string(unit.unit_offset) + "; rest of the unit skipped");
        r.seek(std::max(r.pos(), unit_end));
        return 0;
      }
      if (!r.ok()) return 22;
    }
    unit.entries.push_back(e);
    child_list_open = a.has_children == 1;
    if (child_list_open) {
      ++depth;
      open.push_back(static_cast<int32_t>(unit.entries.size() - 1));
    }
  }
  return 0;
}

// Where each entry's descendants end, so that stepping over a subtree costs nothing.
void mark_subtree_ends(DebugInformationUnit& unit) {
  auto& e = unit.entries;
  std::vector<uint32_t> pending;
  for (uint32_t j = 0; j < e.size(); ++j) {
    while (!pending.empty() && e[pending.back()].depth >= e[j].depth) {
      e[pending.back()].subtree_end = j;
      pending.pop_back();
    }
    pending.push_back(j);
  }
  for (uint32_t i : pending) e[i].subtree_end = static_cast<uint32_t>(e.size());
}

}  // namespace

uint8_t read_debug_information(const ByteReader& file, ByteReader r, DwarfTables& t, const WarnFn& warn) {
  t.information_units.clear();
  if (!r.ok()) return 22;
  size_t start = r.begin();
  size_t expected = start;
  bool first = true;
  while (!r.at_end()) {
    if (!first && r.pos() != expected) {
      warn(not_compliant);
      warn("DWARF compilation unit header begins or ends unexpectedly");
      warn(continuing);
      if (!r.seek(expected) || r.at_end()) break;
    }
    first = false;
    DebugInformationUnit unit;
    unit.unit_offset = static_cast<uint32_t>(r.pos() - start);
    unit.unit_length = r.u32();
    if (!r.ok()) return 22;
    if (unit.unit_length >= 0xFFFFFFF0u) {
      warn("Warning - 64-bit DWARF information is not supported; the rest of .debug_info is skipped");
      break;
    }
    uint64_t unit_end = uint64_t{r.pos()} + unit.unit_length;
    if (unit_end > r.end()) return 22;
    expected = static_cast<size_t>(unit_end);
    unit.version = r.u16();
    if (!r.ok()) return 22;
    if (unit.version != 2 && unit.version != 3) {
      warn("Warning - DWARF version " + std::to_string(unit.version) +
           " compilation unit skipped: only DWARF 2.0 debug information is read");
      r.seek(unit_end);
      continue;
    }
    unit.abbreviation_offset = r.u32();
    unit.abbreviation_unit = match_abbreviations(t, unit.abbreviation_offset, warn);
    if (unit.abbreviation_unit < 0) return 22;
    unit.abbreviation_offset = t.abbreviation_units[unit.abbreviation_unit].table_offset;
    unit.address_size = r.u8();
    if (!r.ok()) return 22;
    if (unit.address_size != 1 && unit.address_size != 2 && unit.address_size != 4) return 22;
    uint8_t e = walk_entries(file, t, unit, r, static_cast<size_t>(unit_end), start, warn);
    if (e) return e;
    mark_subtree_ends(unit);
    // Every unit's tables stay until the conversion ends: without the growth's spare room.
    unit.entries.shrink_to_fit();
    unit.values.shrink_to_fit();
    unit.pool.shrink_to_fit();
    t.information_units.push_back(std::move(unit));
  }
  return 0;
}

std::string get_producer_string(const DwarfTables& t) {
  if (t.information_units.empty()) return {};
  const DebugInformationUnit& u = t.information_units[0];
  if (u.entries.empty() || u.abbreviation_unit < 0) return {};
  const DebugAbbreviationUnit& table = t.abbreviation_units[u.abbreviation_unit];
  const DebugInformationEntry& e = u.entries[0];
  const DebugAbbreviation& a = table.abbreviations[e.abbreviation_index];
  if (a.tag != 17) return {};
  for (size_t i = 0; i < a.attribute_names.size(); ++i) {
    if (a.attribute_names[i] != 37) continue;
    auto b = u.bytes(u.values[e.first_value + i]);
    return std::string(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
  }
  return {};
}

}  // namespace zdb::readers
