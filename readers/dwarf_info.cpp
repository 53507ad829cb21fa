#include "readers/dwarf_info.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
  // The first byte is the empty string at offset 0; the table ends at the next empty string.
  const uint8_t* const data = r.window_data();
  const size_t size = r.window_size();
  for (size_t at = 1; at < size && data[at] != 0;) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
    const size_t n = nul ? static_cast<size_t>(nul - (data + at)) : size - at;
    t.debug_string_table.push_back(
        {static_cast<uint32_t>(at), std::string(reinterpret_cast<const char*>(data + at), std::min<size_t>(n, 255))});
    at += n + 1;
  }
  return 0;
}

uint8_t read_abbreviation_tables(ByteReader r, DwarfTables& t) {
  t.abbreviation_units.clear();
  if (!r.ok()) return 22;
  // Read straight from the bytes; a number or a byte past the section's end fails the table.
  const uint8_t* const start = r.window_data();
  const uint8_t* const end = start + r.window_size();
  const uint8_t* p = start;
  bool ok = true;
  auto uleb = [&]() -> uint32_t {
    if (p < end && *p < 0x80) return *p++;
    size_t n = 0;
    uint32_t v = 0;
    if (!ok || !decode_uleb(p, static_cast<size_t>(end - p), n, v)) {
      ok = false;
      return 0;
    }
    p += n;
    return v;
  };
  std::vector<uint16_t> names, forms;
  while (p < end) {
    DebugAbbreviationUnit unit;
    unit.table_offset = static_cast<uint32_t>(p - start);
    uint32_t highest = 0;
    names.clear();
    forms.clear();
    for (uint32_t code = uleb(); code != 0 && ok; code = uleb()) {
      DebugAbbreviation a;
      a.code = code;
      a.tag = static_cast<uint16_t>(uleb());
      if (p < end)
        a.has_children = *p++;
      else
        ok = false;
      a.first_attribute = static_cast<uint32_t>(names.size());
      while (ok) {
        const uint32_t name = uleb();
        const uint32_t form = uleb();
        if (name == 0 || form == 0) break;
        names.push_back(static_cast<uint16_t>(name));
        forms.push_back(static_cast<uint16_t>(form));
      }
      a.attribute_count = static_cast<uint32_t>(names.size()) - a.first_attribute;
      highest = std::max(highest, code);
      unit.abbreviations.push_back(a);
    }
    if (!ok) return 22;
    unit.names.assign(names.begin(), names.end());
    unit.forms.assign(forms.begin(), forms.end());
    // Producers number their abbreviations from 1: a table by code, unless the codes are sparse.
    const size_t n = unit.abbreviations.size();
    if (n != 0 && highest <= 4 * n + 64) unit.code_index.assign(size_t{highest} + 1, 0);
    // The first abbreviation of a code is the one found, as a map's first insertion would be.
    for (size_t i = n; i-- > 0;) {
      const uint32_t code = unit.abbreviations[i].code;
      if (code < unit.code_index.size()) unit.code_index[code] = static_cast<uint32_t>(i + 1);
      else unit.sparse_codes[code] = static_cast<uint32_t>(i);
    }
    t.abbreviation_units.push_back(std::move(unit));
  }
  return 0;
}

namespace {

const char* const not_compliant = "Warning - DWARF information not compliant with version 2.0";
const char* const continuing = "Attempting to continue loading DWARF information";

// The size of each form whose values have one in a unit of that address size and version (0: the value
// says its own size, or the form is unknown).
struct FormSizes {
  uint8_t size[32] = {};
  uint8_t value[32] = {};  // the same but for DW_FORM_strp, whose value is the string it points at
};

constexpr FormSizes make_form_sizes(unsigned address_size, unsigned ref_addr_size) {
  FormSizes f;
  f.size[DW_FORM_addr] = static_cast<uint8_t>(address_size);
  f.size[DW_FORM_data1] = f.size[DW_FORM_flag] = f.size[DW_FORM_ref1] = 1;
  f.size[DW_FORM_data2] = f.size[DW_FORM_ref2] = 2;
  f.size[DW_FORM_data4] = f.size[DW_FORM_ref4] = f.size[DW_FORM_strp] = 4;
  f.size[DW_FORM_data8] = f.size[DW_FORM_ref8] = 8;
  f.size[DW_FORM_ref_addr] = static_cast<uint8_t>(ref_addr_size);
  for (int i = 0; i < 32; ++i) f.value[i] = f.size[i];
  f.value[DW_FORM_strp] = 0;
  return f;
}

// By address size (1, 2 or 4; others have no fixed forms) and whether DW_FORM_ref_addr is
// address-sized (version 2) or four bytes.
constexpr FormSizes form_size_tables[5][2] = {
    {{}, {}},
    {make_form_sizes(1, 4), make_form_sizes(1, 1)},
    {make_form_sizes(2, 4), make_form_sizes(2, 2)},
    {{}, {}},
    {make_form_sizes(4, 4), make_form_sizes(4, 4)},
};

const FormSizes& form_sizes(const DebugInformationUnit& u) {
  static constexpr FormSizes none{};
  if (u.address_size != 1 && u.address_size != 2 && u.address_size != 4) return none;
  return form_size_tables[u.address_size][u.version == 2 ? 1 : 0];
}

[[gnu::always_inline]] inline uint64_t big_endian(const uint8_t* p, unsigned n) {
  // The sizes forms have, by one load each.
  switch (n) {
  case 1: return p[0];
  case 2: return uint64_t{p[0]} << 8 | p[1];
  case 4: {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
  }
  case 8: {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  }
  default: {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }
  }
}

// How the walk reads each attribute of an abbreviation table in a unit of given form sizes: decided
// once per table rather than per value.
enum : uint8_t {
  read_by_form = 0,  // anything not below: through UnitWalk::read_value
  // 1, 2, 4, 8: a plain number of that size
  fixed_reference = 0x10,          // | size: a unit-relative reference
  fixed_address_reference = 0x20,  // | size: DW_FORM_ref_addr
  string_offset = 0x30,            // DW_FORM_strp
  short_block = 0x31,              // DW_FORM_block1
  inline_string = 0x32,            // DW_FORM_string
};

struct OtherValue {
  enum Result : uint8_t { read, damaged, unknown_form };
  const uint8_t* p;
  StoredValue* out;
  Result result;
};

// Reads one value through the reader, for the forms the walk does not read itself; each value is
// written at `out` (the room is reserved), a string of the string table or a long one through
// `spilled_values`.
struct UnitWalk {
  DwarfTables& t;
  DebugInformationUnit& unit;
  ByteReader& r;
  const WarnFn& warn;
  const uint8_t* base;  // of the sections' copy
  StoredValue* out = nullptr;
  bool unknown_form = false;

  // Whether a unit-relative reference stays inside the unit (its header included).
  void note_reference(uint64_t value) {
    if (value >= uint64_t{unit.unit_length} + 4) unit.reference_outside = true;
  }
  // A value read from the sections' copy (p is nil when the read failed).
  void store(const uint8_t* p, uint64_t n, uint16_t form) {
    if (p && n < StoredValue::spilled) [[likely]]
      *out++ = {static_cast<uint32_t>(p - base), static_cast<uint32_t>(n), form};
    else
      store_other(p, n, form);
  }
  // An empty value, or one of `spilled_values`.
  void store_other(const uint8_t* p, uint64_t n, uint16_t form) {
    if (!p || n == 0) {
      *out++ = {0, 0, form};
      return;
    }
    *out++ = {static_cast<uint32_t>(t.spilled_values.size()), 0, 0xFF};
    t.spilled_values.push_back({p, static_cast<uint32_t>(n), form});
  }
  // A value anywhere: in the sections' copy or elsewhere.
  void store_anywhere(const uint8_t* p, uint64_t n, uint16_t form) {
    if (p && n < StoredValue::spilled && p >= t.section_bytes.data() &&
        p < t.section_bytes.data() + t.section_bytes.size())
      *out++ = {static_cast<uint32_t>(p - base), static_cast<uint32_t>(n), form};
    else
      store_other(p, n, form);
  }
  const uint8_t* fixed(unsigned size, uint16_t form) {
    const uint8_t* p = r.bytes(size);
    store(p, size, form);
    return p;
  }
  void block(uint64_t length, uint16_t form) { store(r.bytes(length), length, form); }
  uint32_t leb(bool is_signed, uint16_t form) {
    const uint8_t* p = r.cursor();
    unsigned count = 0;
    const uint32_t v = is_signed ? static_cast<uint32_t>(r.sleb(&count)) : r.uleb(&count);
    store(r.ok() ? p : nullptr, count, form);
    return v;
  }
  void strp(uint32_t offset) {
    if (!t.string_known(offset)) warn("Warning - illegal string in debug_string section");
    const auto text = t.string_at(offset);
    store_anywhere(text.data(), text.size(), DW_FORM_strp);
  }

  // A value of a kind other than a fixed-size one, at `p`; where the walk goes on, and whether the
  // bytes were there (the reader's, for the forms read through it) and the form was known.
  OtherValue other_value(uint8_t kind, uint16_t form, const uint8_t* p, const uint8_t* end, StoredValue* to) {
    out = to;
    switch (kind) {
      case short_block: {
        const uint32_t n = *p;
        if (static_cast<size_t>(end - p - 1) < n) return {p, out, OtherValue::damaged};
        *out++ = {static_cast<uint32_t>(p + 1 - base), n, form};
        return {p + 1 + n, out, OtherValue::read};
      }
      case inline_string: {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, end - p));
        if (!nul) return {p, out, OtherValue::damaged};
        *out++ = {static_cast<uint32_t>(p - base), static_cast<uint32_t>(std::min<size_t>(nul - p, 255)), form};
        return {nul + 1, out, OtherValue::read};
      }
      case string_offset: {
        if (end - p < 4) return {p, out, OtherValue::damaged};
        const uint32_t at = static_cast<uint32_t>(big_endian(p, 4));
        if (at < t.strings_end) {
          const uint8_t* s = t.string_bytes.data() + at;
          size_t n = static_cast<const uint8_t*>(std::memchr(s, 0, t.strings_end - at)) - s;
          // A string of the table is what the table kept of it.
          if (n > 255 && t.table_string(at)) n = 255;
          store(s, n, DW_FORM_strp);
        } else {
          strp(at);
        }
        return {p + 4, out, OtherValue::read};
      }
      default: {
        r.seek(p - base);
        read_value(form, true);
        if (unknown_form) return {p, out, OtherValue::unknown_form};
        return {r.cursor(), out, r.ok() ? OtherValue::read : OtherValue::damaged};
      }
    }
  }

  void read_value(uint16_t form, bool allow_indirect) {
    switch (form) {
    case DW_FORM_addr: fixed(unit.address_size, form); break;
    case DW_FORM_block2: block(r.u16(), form); break;
    case DW_FORM_block4: block(r.u32(), form); break;
    case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_data8: case DW_FORM_data1: case DW_FORM_flag:
      fixed(form == DW_FORM_data2 ? 2 : form == DW_FORM_data4 ? 4 : form == DW_FORM_data8 ? 8 : 1, form);
      break;
    case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref8: {
      const unsigned size = form == DW_FORM_ref1 ? 1 : form == DW_FORM_ref2 ? 2 : form == DW_FORM_ref4 ? 4 : 8;
      if (const uint8_t* p = fixed(size, form)) note_reference(big_endian(p, size));
      break;
    }
    case DW_FORM_string: {
      std::string_view s = r.cstr_view();
      store(reinterpret_cast<const uint8_t*>(s.data()), s.size(), form);
      break;
    }
    case DW_FORM_block: block(r.uleb(), form); break;
    case DW_FORM_block1: block(r.u8(), form); break;
    case DW_FORM_sdata: leb(true, form); break;
    case DW_FORM_udata: leb(false, form); break;
    case DW_FORM_strp: {
      const uint32_t offset = r.u32();
      if (r.ok()) strp(offset);
      break;
    }
    case DW_FORM_ref_udata: note_reference(leb(false, form)); break;
    case DW_FORM_ref_addr:
      fixed(unit.version == 2 ? unit.address_size : 4, form);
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

// The bytes a value of that kind takes at least; the kinds whose reads check their own bytes (and may
// warn, or end the unit) take none, so that a shortage is found where it was before.
constexpr uint32_t least_bytes(uint8_t kind) {
  if (kind == read_by_form || kind == string_offset) return 0;
  if (kind == short_block || kind == inline_string) return 1;
  return kind & 0xF;
}
constexpr bool checks_itself(uint8_t kind) { return kind == read_by_form || kind == string_offset; }

constexpr bool fixed_size(uint8_t kind) { return kind - 1u < string_offset - 1u; }
// A StoredValue as one number, to which a position is added in one step.
constexpr unsigned at_shift = std::endian::native == std::endian::little ? 0 : 32;
constexpr unsigned length_and_form_shift = 32 - at_shift;

// A run of fixed-size values, noted at its first attribute: how many, their bytes, where its first
// four-byte unit-relative reference is (+ 1; 0: none), which of its others (bit i: the run's i-th)
// are unit-relative references, and whether one is a DW_FORM_ref_addr.
struct FixedRun {
  static constexpr uint32_t longest = 32;
  uint8_t values = 0;
  uint8_t address_references = 0;
  uint16_t bytes = 0;
  uint16_t four_byte_reference = 0;
  uint32_t references = 0;
};

struct FormKinds {
  int table = -1;
  const uint8_t* sizes = nullptr;
  // Parallel to the table's forms: the kind; a fixed-size value's StoredValue (as one number, at its
  // offset in its run; the form alone for others); the run a fixed-size value starts; the bytes the
  // attributes after it take at least, up to the next one that checks its own (from which the walk
  // needs no check for fixed-size values).
  std::vector<uint8_t> kinds;
  std::vector<uint64_t> stored;
  std::vector<FixedRun> runs;
  std::vector<uint32_t> after;
  // By abbreviation: the same before its first attribute.
  std::vector<uint32_t> first;

  void of(const DebugAbbreviationUnit& t, int index, const uint8_t* unit_sizes) {
    if (index == table && unit_sizes == sizes) return;
    table = index;
    sizes = unit_sizes;
    kinds.resize(t.forms.size());
    stored.resize(t.forms.size());
    runs.assign(t.forms.size(), FixedRun());
    after.resize(t.forms.size());
    for (size_t k = 0; k < t.forms.size(); ++k) kinds[k] = kind_of(t.forms[k], unit_sizes);
    first.resize(t.abbreviations.size());
    for (size_t i = 0; i < t.abbreviations.size(); ++i) {
      const DebugAbbreviation& a = t.abbreviations[i];
      uint32_t need = 0;
      for (uint32_t k = a.attribute_count; k-- > 0;) {
        const size_t at = a.first_attribute + k;
        after[at] = need;
        need = checks_itself(kinds[at]) ? 0 : need + least_bytes(kinds[at]);
      }
      first[i] = need;
      FixedRun* run = nullptr;
      for (uint32_t k = 0; k < a.attribute_count; ++k) {
        const size_t at = a.first_attribute + k;
        const uint8_t kind = kinds[at];
        const uint32_t size = kind & 0xF;
        stored[at] = uint64_t{StoredValue(0, fixed_size(kind) ? size : 0, t.forms[at]).length_and_form}
                     << length_and_form_shift;
        if (!fixed_size(kind)) {
          run = nullptr;
          continue;
        }
        if (!run || run->values == FixedRun::longest) run = &runs[at];
        stored[at] |= uint64_t{run->bytes} << at_shift;
        if (kind == (fixed_reference | 4) && run->four_byte_reference == 0)
          run->four_byte_reference = static_cast<uint16_t>(run->bytes + 1);
        else if (kind & fixed_reference)
          run->references |= 1u << run->values;
        if (kind & fixed_address_reference) run->address_references = 1;
        ++run->values;
        run->bytes = static_cast<uint16_t>(run->bytes + size);
      }
    }
  }

  static uint8_t kind_of(uint16_t form, const uint8_t* unit_sizes) {
    const uint8_t size = form < 32 ? unit_sizes[form] : 0;
    if (form == DW_FORM_block1) return short_block;
    if (form == DW_FORM_string) return inline_string;
    if (size == 0) return read_by_form;
    if (form == DW_FORM_strp) return string_offset;
    if (form >= DW_FORM_ref1 && form <= DW_FORM_ref8) return fixed_reference | size;
    if (form == DW_FORM_ref_addr) return fixed_address_reference | size;
    return size;
  }
};

// The values of a run of fixed-size values at `p` (`at` in the sections' copy), written from `out` on;
// the largest of its unit-relative references in `largest_reference`.
[[gnu::always_inline]] inline void write_run(const FixedRun& run, const uint64_t* stored, const uint8_t* kinds,
                                             const uint8_t* p, uint64_t at, StoredValue* out,
                                             uint64_t& largest_reference) {
  for (uint32_t i = 0; i < run.values; ++i) {
    const uint64_t v = stored[i] + (at << at_shift);
    std::memcpy(static_cast<void*>(out + i), &v, sizeof v);
  }
  if (run.four_byte_reference != 0)
    largest_reference = std::max(largest_reference, big_endian(p + run.four_byte_reference - 1, 4));
  for (uint32_t m = run.references; m != 0; m &= m - 1) {
    const unsigned i = static_cast<unsigned>(std::countr_zero(m));
    const uint8_t* value = p + static_cast<uint32_t>(stored[i] >> at_shift);
    largest_reference = std::max(largest_reference, big_endian(value, kinds[i] & 0xF));
  }
}

// The entries of one unit into `entries`, their values written from `out` on; 0, or 22 when the unit is damaged.
// Entries may run past the unit's declared end (up to the section end); the caller then resynchronises.
// The common forms are read straight from the section copy; the reader is kept in step for the others.
uint8_t walk_entries(DwarfTables& t, DebugInformationUnit& unit, ByteReader& r, size_t unit_end, const WarnFn& warn,
                     FormKinds& form_kinds, StoredValue*& values_out, std::vector<DebugInformationEntry>& entries) {
  const DebugAbbreviationUnit& table = t.abbreviation_units[unit.abbreviation_unit];
  const uint8_t* const base = t.section_bytes.data();
  const uint8_t* const end = base + r.end();
  const uint8_t* const last = base + unit_end;
  UnitWalk w{t, unit, r, warn, base};
  form_kinds.of(table, unit.abbreviation_unit, form_sizes(unit).size);
  const uint8_t* const kinds = form_kinds.kinds.data();
  const uint64_t* const stored = form_kinds.stored.data();
  const FixedRun* const runs = form_kinds.runs.data();
  const uint32_t* const after = form_kinds.after.data();
  const uint32_t* const first = form_kinds.first.data();
  StoredValue* const values = t.values.data();
  StoredValue* out = values_out;
  uint32_t depth = 0;
  int32_t parent = -1;
  bool child_list_open = false;  // the last entry has children and no null followed it yet
  std::vector<int32_t> open;     // entries whose child lists are open, innermost last
  // The largest unit-relative reference and whether there was a DW_FORM_ref_addr, noted in the unit at the end.
  uint64_t largest_reference = 0;
  bool address_references = false;
  auto finish = [&] {
    // Lists still open at the unit's end hold the rest of its entries.
    for (int32_t i : open) entries[i].subtree_end = static_cast<uint32_t>(entries.size());
    w.note_reference(largest_reference);
    if (address_references) unit.address_references = true;
    values_out = out;
  };
  const uint8_t* p = r.cursor();
  while (p < last) {
    const uint32_t offset = static_cast<uint32_t>(p - base);
    uint32_t code;
    if (*p < 0x80) [[likely]] {
      code = *p++;
    } else {
      r.seek(p - base);
      code = r.uleb();
      if (!r.ok()) return 22;
      p = r.cursor();
    }
    if (code == 0) {
      if (child_list_open) {
        child_list_open = false;
      } else if (!entries.empty()) {
        entries.back().closes_list = 1;
      }
      if (depth > 0) {
        --depth;
        entries[parent].subtree_end = static_cast<uint32_t>(entries.size());
        open.pop_back();
        parent = open.empty() ? -1 : open.back();
      }
      continue;
    }
    const int index = table.find(code);
    if (index < 0) return 22;
    const DebugAbbreviation& a = table.abbreviations[index];
    const uint32_t first_value = static_cast<uint32_t>(out - values);
    // Where its descendants end: here unless its child list is open, then where that list closes.
    const uint32_t here = static_cast<uint32_t>(entries.size());
    entries.push_back({offset, code, 0, depth, static_cast<uint32_t>(index), first_value, parent, here + 1});
    if (static_cast<size_t>(end - p) < first[index]) return 22;
    const uint16_t* const forms = table.forms.data() + a.first_attribute;
    const uint8_t* const entry_kinds = kinds + a.first_attribute;
    const uint64_t* const entry_stored = stored + a.first_attribute;
    const FixedRun* const entry_runs = runs + a.first_attribute;
    const uint32_t* const entry_after = after + a.first_attribute;
    const uint32_t count = a.attribute_count;
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t kind = entry_kinds[k];
      if (fixed_size(kind)) [[likely]] {  // a run of them, whose bytes were checked before
        const FixedRun run = entry_runs[k];
        write_run(run, entry_stored + k, entry_kinds + k, p, static_cast<uint64_t>(p - base), out, largest_reference);
        address_references |= run.address_references != 0;
        out += run.values;
        p += run.bytes;
        k += run.values - 1;
        continue;
      }
      const uint16_t form = forms[k];
      const OtherValue v = w.other_value(kind, form, p, end, out);
      out = v.out;
      p = v.p;
      if (v.result == OtherValue::damaged) return 22;
      if (v.result == OtherValue::unknown_form) {
        out = values + first_value;
        entries.pop_back();
        finish();
        warn("Warning - Unknown DWARF attribute form " + std::to_string(form) + " in compilation unit at offset " +
             std::to_string(unit.unit_offset) + "; rest of the unit skipped");
        r.seek(std::max(r.pos(), unit_end));
        return 0;
      }
      if (static_cast<size_t>(end - p) < entry_after[k]) return 22;
    }
    child_list_open = a.has_children == 1;
    if (child_list_open) {
      ++depth;
      parent = static_cast<int32_t>(here);
      open.push_back(parent);
    }
  }
  r.seek(p - base);
  finish();
  return 0;
}

}  // namespace

uint8_t read_debug_information(const ByteReader& file, ByteReader r, DwarfTables& t, const WarnFn& warn) {
  t.information_units.clear();
  t.section_bytes.clear();
  t.info_size = 0;
  t.string_bytes = {};
  t.strings_end = 0;
  t.values.clear();
  t.spilled_values.clear();
  if (!r.ok()) return 22;
  // The values are read where they are: the sections are kept, the file's bytes may go.
  ByteReader s;
  if (t.string_section_offset != 0 && t.string_section_end != 0) s = file.window(t.string_section_offset, t.string_section_end);
  const size_t string_size = s.ok() ? s.window_size() : 0;
  t.info_size = r.window_size();
  t.section_bytes.reserve(t.info_size + string_size);
  t.section_bytes.assign(r.window_data(), r.window_data() + t.info_size);
  if (string_size != 0) {
    t.section_bytes.insert(t.section_bytes.end(), s.window_data(), s.window_data() + string_size);
    t.string_bytes = {t.section_bytes.data() + t.info_size, string_size};
    const void* nul = memrchr(t.string_bytes.data(), 0, t.string_bytes.size());
    if (nul) t.strings_end = static_cast<const uint8_t*>(nul) - t.string_bytes.data() + 1;
  }
  // Every value takes at least one byte of the section: room for that many is never outgrown, and
  // the pages of what stays unused are never touched (the room is taken unwritten, and the walk
  // writes each value it adds; the count is set once it is done).
  t.values.reserve(t.info_size);
  t.values.resize(t.info_size);
  StoredValue* out = t.values.data();
  struct SetCount {
    DwarfTables& t;
    StoredValue*& out;
    ~SetCount() { t.values.resize(static_cast<size_t>(out - t.values.data())); }
  } set_count{t, out};
  // Walked in the copy, so that the values' views outlive the file's bytes.
  r = ByteReader(t.section_bytes.data(), t.info_size);
  size_t expected = 0;
  bool first = true;
  FormKinds form_kinds;
  std::vector<DebugInformationEntry> entries;
  while (!r.at_end()) {
    if (!first && r.pos() != expected) {
      warn(not_compliant);
      warn("DWARF compilation unit header begins or ends unexpectedly");
      warn(continuing);
      if (!r.seek(expected) || r.at_end()) break;
    }
    first = false;
    DebugInformationUnit unit;
    unit.unit_offset = static_cast<uint32_t>(r.pos());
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
      ++t.skipped_units;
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
    // Gathered in one list that every unit reuses, then copied: every unit's tables stay until its
    // conversion, without a growth's spare room.
    entries.clear();
    uint8_t e = walk_entries(t, unit, r, static_cast<size_t>(unit_end), warn, form_kinds, out, entries);
    if (e) return e;
    unit.entries.assign(entries.begin(), entries.end());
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
  for (size_t i = 0; i < a.attribute_count; ++i) {
    if (table.name(a, i) != 37) continue;
    auto b = t.value(u, e, i).bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
  }
  return {};
}

std::unordered_map<uint32_t, std::string> unit_compile_folders(const DwarfTables& t) {
  std::unordered_map<uint32_t, std::string> folders;
  for (const DebugInformationUnit& u : t.information_units) {
    if (u.entries.empty() || u.abbreviation_unit < 0) continue;
    const DebugAbbreviationUnit& table = t.abbreviation_units[u.abbreviation_unit];
    const DebugInformationEntry& e = u.entries[0];
    const DebugAbbreviation& a = table.abbreviations[e.abbreviation_index];
    if (a.tag != 17) continue;
    bool has_lines = false;
    uint32_t lines = 0;
    std::string folder;
    for (size_t i = 0; i < a.attribute_count; ++i) {
      const AttributeValue v = t.value(u, e, i);
      if (table.name(a, i) == 0x10) {
        has_lines = true;
        lines = attribute_number(v);
      } else if (table.name(a, i) == 0x1b && (v.form == DW_FORM_string || v.form == DW_FORM_strp)) {
        folder.assign(reinterpret_cast<const char*>(v.data), v.length);
      }
    }
    if (has_lines && !folder.empty()) folders.emplace(lines, std::move(folder));
  }
  return folders;
}

const DebugString* DwarfTables::table_string(uint32_t offset) const {
  auto it = std::lower_bound(debug_string_table.begin(), debug_string_table.end(), offset,
                             [](const DebugString& s, uint32_t o) { return s.offset < o; });
  return it != debug_string_table.end() && it->offset == offset ? &*it : nullptr;
}

std::basic_string_view<uint8_t> DwarfTables::string_at(uint32_t offset) const {
  if (offset < strings_end) {
    const uint8_t* p = string_bytes.data() + offset;
    size_t n = static_cast<const uint8_t*>(std::memchr(p, 0, strings_end - offset)) - p;
    // A string of the table is what the table kept of it.
    if (n > 255 && table_string(offset)) n = 255;
    return {p, n};
  }
  if (const DebugString* s = table_string(offset))
    return {reinterpret_cast<const uint8_t*>(s->text.data()), s->text.size()};
  return {};
}

uint32_t attribute_number_read(const AttributeValue& v) {
  if (v.length <= 4 && v.form < 32 && form_size_tables[4][0].value[v.form] != 0)
    return static_cast<uint32_t>(big_endian(v.data, v.length));  // a fixed-size number of up to four bytes
  switch (v.form) {
  case DW_FORM_addr: case DW_FORM_ref_addr: case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1:
  case DW_FORM_data2: case DW_FORM_ref2: case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_data8:
  case DW_FORM_ref8: {
    // Big-endian in the file; folded from the least significant byte.
    uint32_t x = 0;
    for (uint32_t i = 0; i < v.length; ++i) x |= static_cast<uint32_t>(v.data[v.length - 1 - i]) << (8 * (i % 4));
    return x;
  }
  case DW_FORM_sdata: {
    size_t pos = 0;
    int32_t x = 0;
    decode_sleb(v.data, v.length, pos, x);
    return static_cast<uint32_t>(x);
  }
  case DW_FORM_udata: case DW_FORM_ref_udata: {
    size_t pos = 0;
    uint32_t x = 0;
    decode_uleb(v.data, v.length, pos, x);
    return x;
  }
  default: {
    uint32_t x = 0;
    for (uint32_t i = 0; i < v.length; ++i) x |= static_cast<uint32_t>(v.data[i]) << (8 * (i % 4));
    return x;
  }
  }
}

uint8_t attribute_low_byte(const AttributeValue& v) {
  if (v.length == 0) return 0;
  switch (v.form) {
  case DW_FORM_sdata: case DW_FORM_udata: case DW_FORM_ref_udata:
    return static_cast<uint8_t>(attribute_number(v));
  case DW_FORM_addr: case DW_FORM_ref_addr: case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1:
  case DW_FORM_data2: case DW_FORM_ref2: case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_data8:
  case DW_FORM_ref8:
    return v.data[v.length - 1];
  default: return v.data[0];
  }
}

}  // namespace zdb::readers
