// Types: base, pointer, enumeration, structure, union and array types, and those a unit only declares.
#include "readers/dwarf_convert_internal.h"

namespace zdb::readers::dwarf_conversion {

void Converter::put_type(Ref r, const std::string& tname, uint32_t kind, const dbg::type_detail& d) {
  if (!dbg::put_debug_type_more(tname, type_number(r), kind, d)) type_error_ = 20;
  if (kind == 83 || kind == 85 || kind == 78)
    if (std::string_view n = name_view(r); !n.empty())
      defined_types_.try_emplace(std::pair(tag(r), std::string(n)), type_number(r));
}

// A structure, union or enumeration that this unit names but does not define (an opaque type):
// completed once every unit is in, from the unit that defines it under the same name.
bool Converter::declared_only(Ref r) {
  Val v = attr(r, AT_declaration);
  if (!v || !attribute_low_byte(v.v) || attr(r, AT_byte_size)) return false;
  std::string tname = name(r);
  if (tname.empty()) return false;
  declared_types_.push_back({tag(r), std::move(tname), type_number(r)});
  return true;
}

// Each declaration becomes a type name standing for the definition; with none anywhere, untyped.
void Converter::complete_declared_types() {
  for (const DeclaredType& t : declared_types_) {
    const auto found = defined_types_.find(std::pair(t.tag, t.name));
    dbg::type_detail d;
    uint32_t kind = 199;
    if (found != defined_types_.end()) {
      kind = 84;
      d.referenced_type = found->second;
    }
    if (!dbg::put_debug_type_more(t.name, t.number, kind, d)) type_error_ = 20;
  }
  declared_types_.clear();
}

void Converter::type_entry(int u, int i) {
  Ref r{u, i};
  switch (tag(r)) {
    case TAG_array: array_type(r); break;
    case TAG_enumeration:
      if (!declared_only(r)) enumeration_type(r);
      break;
    case TAG_pointer: pointer_type(r); break;
    case TAG_structure:
      if (!declared_only(r)) structure_type(r, true);
      break;
    case TAG_union:
      if (!declared_only(r)) structure_type(r, false);
      break;
    case TAG_subroutine_type: {
      dbg::type_detail d;
      d.byte_size = unit(u).address_size;
      put_type(r, name_or_offset(r), 88, d);
      break;
    }
    case TAG_typedef: referring_type(r, name_or_offset(r), 84); break;
    case TAG_const:
    case TAG_volatile: referring_type(r, "", 110); break;
    case TAG_base: base_type(r); break;
    default: break;
  }
}

void Converter::referring_type(Ref r, const std::string& tname, uint32_t kind) {
  uint32_t target = reference(r, AT_type);
  if (!target) return untyped(r, tname);
  dbg::type_detail d;
  d.referenced_type = target + 1000;
  put_type(r, tname, kind, d);
}

void Converter::base_type(Ref r) {
  Val enc = attr(r, AT_encoding);
  if (!enc) return;
  uint8_t encoding = attribute_low_byte(enc.v);
  uint32_t size = num(r, AT_byte_size);
  uint32_t kind = 199;
  switch (encoding) {
    case 1:
      kind = 15;
      size = unit(r.unit).address_size;
      break;
    case 2:
      kind = 150;
      size = 1;
      break;
    case 4: kind = size <= 4 ? 10 : size <= 8 ? 11 : size <= 12 ? 12 : 13; break;
    case 5: kind = size <= 1 ? 2 : size == 2 ? 4 : size <= 4 ? 6 : 8; break;
    case 6:
      kind = 2;
      size = 1;
      break;
    case 7: kind = size <= 1 ? 3 : size == 2 ? 5 : size <= 4 ? 7 : 9; break;
    case 8:
      kind = 3;
      size = 1;
      break;
    default: break;
  }
  if (kind == 199) return untyped(r, name(r));
  dbg::type_detail d;
  d.byte_size = size;
  put_type(r, name(r), kind, d);
}

void Converter::pointer_type(Ref r) {
  uint32_t target = reference(r, AT_type);
  uint32_t size = unit(r.unit).address_size;
  bool usable = true;
  if (Val bs = attr(r, AT_byte_size)) {
    if (is_constant(bs->form))
      size = num(r, bs);
    else
      usable = false;
  }
  if (size == 0 || target == 0) usable = false;
  dbg::type_detail d;
  d.byte_size = size;
  uint32_t kind = 32;
  if (usable && size == in_.large_pointer_size)
    kind = 80;
  else if (usable && size == in_.small_pointer_size)
    kind = 79;
  if (kind != 32) d.referenced_type = target + 1000;
  put_type(r, name(r), kind, d);
}

void Converter::enumeration_type(Ref r) {
  std::string tname = name_or_offset(r);
  uint32_t size = num(r, AT_byte_size);
  if (size == 0) size = 4;
  std::vector<Ref>& kids = kids_;
  children(r, kids);
  if (kids.empty()) {
    shell::status_writeln("Error - Enumeration type specifies no enumerators.");
    shell::status_writeln("Ignoring type and continuing to load");
    return untyped(r, tname);
  }
  dbg::type_detail& d = enumeration_;
  d.byte_size = size;
  d.values.clear();
  size_t names = 0;
  for (Ref k : kids) {
    if (tag(k) != TAG_enumerator) continue;
    put_name(d.names, names++, name_view(k));
    if (Val v = attr(k, AT_const_value)) d.values.push_back(num(k, v));
  }
  d.names.resize(names);
  put_type(r, tname, 78, d);
}

// A name at position n of a kept list: the string there keeps its room.
void Converter::put_name(std::vector<std::string>& names, size_t n, std::string_view name) {
  if (n < names.size())
    names[n].assign(name);
  else
    names.emplace_back(name);
}

// Aggregates are many and alike: their detail block and its lists are kept from one to the next.
void Converter::structure_type(Ref r, bool is_structure) {
  std::string tname = name_or_offset(r);
  Val bs = attr(r, AT_byte_size);
  std::vector<Ref>& kids = kids_;
  children(r, kids);
  if (!bs || !is_constant(bs->form) || num(r, bs) == 0 || kids.empty()) return untyped(r, tname);
  dbg::type_detail& d = aggregate_;
  d.member_types.clear();
  d.member_bit_sizes.clear();
  d.member_bit_offsets.clear();
  size_t locations = 0;  // of d.member_locations and d.names, whose entries keep their room
  d.byte_size = num(r, bs);
  if (!gather_members(kids, is_structure, {}, d, locations, 0)) return untyped(r, tname);
  d.names.resize(locations);
  if (is_structure && d.names.empty()) return untyped(r, tname);
  d.member_locations.resize(locations);
  if (!is_structure) {
    // A union's members all start with it, unless an anonymous structure in it places some
    // further on: then each has its offset.
    bool placed = false;
    for (const auto& l : d.member_locations) placed = placed || !l.empty();
    if (!placed) d.member_locations.clear();
    for (auto& l : d.member_locations)
      if (l.empty()) plus_uconst(0, l);
  }
  put_type(r, tname, is_structure ? 83 : 85, d);
}

// The structure or union an unnamed member's type names, through typedefs and qualifiers.
Ref Converter::anonymous_aggregate(Ref k) {
  uint32_t ref = reference(k, AT_type);
  for (int steps = 0; ref != 0 && steps < 16; ++steps) {
    const Ref t = resolve(ref);
    if (!t.valid()) return {};
    const uint16_t g = tag(t);
    if (g == TAG_structure || g == TAG_union) return t;
    if (g != TAG_typedef && g != TAG_const && g != TAG_volatile) return {};
    ref = reference(t, AT_type);
  }
  return {};
}

// Appends the members among `kids` to d (at `locations`, the count of its names and member
// locations so far), with their locations from the outermost aggregate's start (`prefix` places these kids' aggregate
// in it; empty: at its start). An anonymous structure or union member gives its own members in its place, as C makes
// them members of the enclosing type. false when a member cannot be described.
bool Converter::gather_members(const std::vector<Ref>& kids, bool is_structure, const std::vector<uint32_t>& prefix,
                               dbg::type_detail& d, size_t& locations, int level) {
  for (Ref k : kids) {
    if (tag(k) != TAG_member) continue;
    std::string_view member = name_view(k);
    uint32_t type = reference(k, AT_type);
    if (type == 0) return false;
    // Its place in its aggregate (a union's have none): for nearly every member, straight into the
    // list, which keeps its room.
    const bool in_list = !member.empty() && prefix.empty();
    if (in_list && locations == d.member_locations.size()) d.member_locations.emplace_back();
    std::vector<uint32_t>& own = in_list ? d.member_locations[locations] : member_place_;
    own.clear();
    if (is_structure) {
      Val loc = attr(k, AT_data_member_location);
      if (loc && is_constant(loc->form)) {
        plus_uconst(num(k, loc), own);  // a constant offset (DWARF 3 on): the expression DWARF 2 writes
      } else {
        if (!loc || !is_block(loc->form) || loc->length == 0) return false;
        Span b = bytes(k, loc);
        own.assign(b.begin(), b.end());
      }
    }
    if (member.empty()) {
      const Ref inner = anonymous_aggregate(k);
      if (!inner.valid() || level >= 16) return false;
      if (!gather_members(children(inner), tag(inner) == TAG_structure, placed_after(prefix, own), d, locations,
                          level + 1))
        return false;
      continue;
    }
    put_name(d.names, locations, member);
    d.member_types.push_back(type + 1000);
    bitfield_of(k, d);
    if (in_list) {
      ++locations;
      continue;
    }
    if (locations == d.member_locations.size()) d.member_locations.emplace_back();
    d.member_locations[locations++] = placed_after(prefix, own);
  }
  return true;
}

// A member location after its aggregate's: the two expressions run one after the other on the
// base address; two plain offsets become one.
std::vector<uint32_t> Converter::placed_after(const std::vector<uint32_t>& outer, const std::vector<uint32_t>& inner) {
  if (outer.empty()) return inner;
  if (inner.empty()) return outer;
  uint32_t a = 0, b = 0;
  std::vector<uint32_t> out;
  if (plain_offset(outer, a) && plain_offset(inner, b)) {
    plus_uconst(a + b, out);
    return out;
  }
  out = outer;
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// The offset of an expression that is one DW_OP_plus_uconst.
bool Converter::plain_offset(const std::vector<uint32_t>& e, uint32_t& offset) {
  if (e.empty() || e[0] != DW_OP_plus_uconst) return false;
  offset = 0;
  for (size_t i = 1, shift = 0; i < e.size(); ++i, shift += 7) {
    if (shift > 28) return false;
    offset |= (e[i] & 0x7F) << shift;
    if (!(e[i] & 0x80)) return i + 1 == e.size();
  }
  return false;
}

void Converter::plus_uconst(uint32_t offset, std::vector<uint32_t>& e) {
  e.assign(1, DW_OP_plus_uconst);
  do {
    const uint32_t b = offset & 0x7F;
    offset >>= 7;
    e.push_back(offset ? b | 0x80 : b);
  } while (offset);
}

// Bit size and offset from the storage unit's most significant bit; 0 and 0 for whole members.
void Converter::bitfield_of(Ref k, dbg::type_detail& d) {
  uint32_t size = num(k, AT_bit_size), offset = 0;
  if (size != 0) {
    if (attr(k, AT_bit_offset)) {
      offset = num(k, AT_bit_offset);
    } else if (Val v = attr(k, AT_data_bit_offset)) {
      // Counted from the structure's start; on a big-endian target that is from the most
      // significant bit of the storage unit the member's byte offset names.
      uint32_t unit_bits = num(k, AT_byte_size) * 8;
      offset = unit_bits ? num(k, v) % unit_bits : num(k, v);
    }
  }
  d.member_bit_sizes.push_back(size);
  d.member_bit_offsets.push_back(offset);
}

std::string Converter::referenced_entry_name(uint32_t offset) {
  Ref e = resolve(offset);
  std::string s = e.valid() ? name(e) : std::string();
  return s.empty() ? std::to_string(offset) : s;
}

// Element size and type by the type chain; false when the array cannot be described.
bool Converter::element_of(Ref r, uint32_t& size, uint32_t& type) {
  uint32_t ref = reference(r, AT_type);
  for (int steps = 0; ref != 0 && steps < 256; ++steps) {
    Ref t = resolve(ref);
    if (!t.valid()) return false;
    Val bs = attr(t, AT_byte_size);
    type = type_number(t);
    switch (tag(t)) {
      case TAG_base: size = num(t, bs); return true;
      case TAG_structure:
      case TAG_union: size = num(t, bs); return bs && is_constant(bs->form) && size != 0;
      case TAG_enumeration:
        size = num(t, bs);
        if (size == 0) size = 4;
        return true;
      case TAG_pointer:
        if (!bs) {
          size = unit(t.unit).address_size;
          return true;
        }
        size = num(t, bs);
        return is_constant(bs->form) && size != 0;
      case TAG_array:
      case TAG_typedef:
      case TAG_const:
      case TAG_volatile: ref = reference(t, AT_type); break;
      default: return false;
    }
  }
  return false;
}

// Dimensions of an array and of the arrays it directly nests; false on a bound of an unknown form.
bool Converter::dimensions_of(Ref r, dbg::type_detail& d) {
  std::vector<Ref>& kids = subranges_;
  for (int steps = 0; steps < 256; ++steps) {
    children(r, kids);
    for (Ref k : kids) {
      if (tag(k) != TAG_subrange) continue;
      const DebugInformationUnit& xk = unit(k.unit);
      const DebugInformationEntry& ek = xk.entries[k.entry];
      const DebugAbbreviationUnit& table = t_.abbreviation_units[xk.abbreviation_unit];
      const DebugAbbreviation& a = table.abbreviations[ek.abbreviation_index];
      bool bounded = false;
      for (size_t n = 0; n < a.attribute_count; ++n) {
        uint16_t at = table.name(a, n);
        if (at != AT_upper_bound && at != AT_count) continue;
        bounded = true;
        const Val v{t_.value_at(ek.first_value + n)};
        if (is_constant(v->form)) {
          d.member_types.push_back(num(k, v) + (at == AT_upper_bound ? 1 : 0));
          d.flags.push_back(false);
          d.names.emplace_back();
        } else if (is_reference(v->form)) {
          d.member_types.push_back(at == AT_upper_bound ? 1 : 0);
          d.flags.push_back(true);
          d.names.push_back(referenced_entry_name(reference(k, v)));
        } else {
          return false;
        }
      }
      if (!bounded) {
        // A flexible array member (or an extern array of unstated size): its length is unknown,
        // every index is taken.
        d.member_types.push_back(0);
        d.flags.push_back(false);
        d.names.emplace_back();
      }
    }
    uint32_t ref = reference(r, AT_type);
    Ref next = ref ? resolve(ref) : Ref{};
    if (!next.valid() || tag(next) != TAG_array) return true;
    r = next;
  }
  return false;
}

void Converter::array_type(Ref r) {
  std::string tname = name_or_offset(r);
  uint32_t declared = num(r, AT_byte_size);
  dbg::type_detail& d = array_;  // its lists keep their room from one array to the next
  d.member_types.clear();
  d.flags.clear();
  d.names.clear();
  uint32_t elem_size = 0, elem_type = 0;
  if (!element_of(r, elem_size, elem_type) || !dimensions_of(r, d) || d.member_types.empty()) return untyped(r, tname);
  uint64_t total = elem_size;
  bool dynamic = std::find(d.flags.begin(), d.flags.end(), true) != d.flags.end();
  for (uint32_t len : d.member_types) total = std::min<uint64_t>(total * len, 0xFFFFFFFFull);
  d.element_type = elem_type;
  d.byte_size = elem_size;
  d.total_size = dynamic ? 0 : declared ? declared : static_cast<uint32_t>(total);
  put_type(r, tname, 90, d);
  if (!dynamic) array_rows(r, tname, d);
}

// The rows of an array of several dimensions (what fewer indexes than its dimensions designate)
// are arrays of the dimensions left: numbered just past the array's own type number, which no
// other entry can have while the array entry's own bytes lie there.
void Converter::array_rows(Ref r, const std::string& tname, const dbg::type_detail& whole) {
  const auto& e = unit(r.unit).entries;
  if (whole.member_types.size() < 2 || static_cast<size_t>(r.entry) + 1 >= e.size()) return;
  const uint32_t room = e[r.entry + 1].entry_offset - entry(r).entry_offset;
  dbg::type_detail row;
  row.element_type = whole.element_type;
  row.byte_size = whole.byte_size;
  for (uint32_t k = 1; k < whole.member_types.size() && k < room; ++k) {
    row.member_types.assign(whole.member_types.begin() + k, whole.member_types.end());
    row.flags.assign(whole.flags.begin() + std::min<size_t>(k, whole.flags.size()), whole.flags.end());
    uint64_t total = whole.byte_size;
    for (uint32_t len : row.member_types) total = std::min<uint64_t>(total * len, 0xFFFFFFFFull);
    row.total_size = static_cast<uint32_t>(total);
    if (!dbg::put_debug_type_more(tname, type_number(r) + k, 90, row)) type_error_ = 20;
  }
}

}  // namespace zdb::readers::dwarf_conversion
