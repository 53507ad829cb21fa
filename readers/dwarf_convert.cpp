#include "readers/dwarf_convert.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <iterator>

#include "platform/pages.h"
#include "shell/messages.h"
#include "debuginfo/debug_store.h"
#include "readers/dwarf_expr.h"

namespace zdb::readers {

namespace {

namespace dbg = zdb::debuginfo;
using Span = std::basic_string_view<uint8_t>;

enum : uint16_t {
  AT_location = 0x02, AT_name = 0x03, AT_byte_size = 0x0b, AT_bit_offset = 0x0c, AT_bit_size = 0x0d, AT_low_pc = 0x11, AT_high_pc = 0x12,
  AT_const_value = 0x1c, AT_start_scope = 0x2c, AT_upper_bound = 0x2f, AT_abstract_origin = 0x31,
  AT_count = 0x37, AT_data_member_location = 0x38, AT_encoding = 0x3e, AT_external = 0x3f,
  AT_frame_base = 0x40, AT_specification = 0x47, AT_type = 0x49, AT_data_bit_offset = 0x6b,
  AT_declaration = 0x3c, AT_ranges = 0x55,
};

// The attributes the conversion reads, and each one's slot + 1 by name.
constexpr uint16_t asked_attributes[] = {
    AT_location, AT_name, AT_byte_size, AT_bit_offset, AT_bit_size, AT_low_pc, AT_high_pc,
    AT_const_value, AT_start_scope, AT_upper_bound, AT_abstract_origin, AT_count, AT_data_member_location,
    AT_encoding, AT_external, AT_frame_base, AT_specification, AT_type, AT_data_bit_offset,
    AT_declaration, AT_ranges,
};
constexpr auto asked_slot = [] {
  std::array<uint8_t, 0x80> slot{};
  for (size_t i = 0; i < std::size(asked_attributes); ++i) slot[asked_attributes[i]] = static_cast<uint8_t>(i + 1);
  return slot;
}();

enum : uint16_t {
  TAG_array = 0x01, TAG_enumeration = 0x04, TAG_formal_parameter = 0x05, TAG_label = 0x0a,
  TAG_lexical_block = 0x0b, TAG_member = 0x0d, TAG_pointer = 0x0f, TAG_compile_unit = 0x11,
  TAG_structure = 0x13, TAG_subroutine_type = 0x15, TAG_typedef = 0x16, TAG_union = 0x17,
  TAG_inlined_subroutine = 0x1d, TAG_subrange = 0x21, TAG_base = 0x24, TAG_const = 0x26,
  TAG_constant = 0x27, TAG_enumerator = 0x28, TAG_subprogram = 0x2e, TAG_variable = 0x34,
  TAG_volatile = 0x35,
};

bool is_block(uint16_t f) {
  return f == DW_FORM_block1 || f == DW_FORM_block2 || f == DW_FORM_block4 || f == DW_FORM_block;
}
bool is_constant(uint16_t f) {
  return f == DW_FORM_data1 || f == DW_FORM_data2 || f == DW_FORM_data4 || f == DW_FORM_data8 ||
         f == DW_FORM_sdata || f == DW_FORM_udata;
}
bool is_reference(uint16_t f) {
  return f == DW_FORM_ref_addr || f == DW_FORM_ref1 || f == DW_FORM_ref2 || f == DW_FORM_ref4 ||
         f == DW_FORM_ref8 || f == DW_FORM_ref_udata;
}

struct Ref {
  int unit = -1;
  int entry = -1;
  bool valid() const { return unit >= 0 && entry >= 0; }
};

class Converter {
public:
  explicit Converter(ConvertInput& in) : in_(in), t_(in.tables) {}

  // Every unit's symbols, then every unit's types: the store's lists keep that order. When no
  // reference leaves its unit, each unit is converted whole and its tables go at once (its type
  // records held back until every symbol is in), so the tables and the records never peak together.
  uint8_t run() {
    const int units = static_cast<int>(t_.information_units.size());
    if (!references_stay_in_their_units()) {
      for (int u = 0; u < units; ++u)
        if (!symbol_pass(u)) return error_;
      for (int u = 0; u < units; ++u) type_pass(u);
      complete_declared_types();
      return error_ ? error_ : type_error_;
    }
    find_unit_ends();  // before any unit's entries go
    // A unit's abbreviations go with its entries unless a later unit shares them.
    std::vector<int> last_user(t_.abbreviation_units.size(), -1);
    for (int u = 0; u < units; ++u)
      if (unit(u).abbreviation_unit >= 0) last_user[unit(u).abbreviation_unit] = u;
    for (int u = 0; u < units; ++u) {
      if (!symbol_pass(u)) {
        dbg::release_held_type_records(false);  // a failed symbol pass never reached the types
        return error_;
      }
      dbg::hold_type_records(true);
      type_pass(u);
      dbg::hold_type_records(false);
      DebugInformationUnit& x = unit(u);
      entry_bytes_freed_ += x.entries.capacity() * sizeof(DebugInformationEntry);
      std::vector<DebugInformationEntry>().swap(x.entries);
      if (x.abbreviation_unit >= 0 && last_user[x.abbreviation_unit] == u) {
        t_.abbreviation_units[x.abbreviation_unit] = DebugAbbreviationUnit{};
        if (static_cast<size_t>(x.abbreviation_unit) < plans_.size())
          std::vector<Plan>().swap(plans_[x.abbreviation_unit]);
        plan_table_of_ = -1;
      }
      forget_decoded();
      give_back_converted(u + 1);
    }
    dbg::release_held_type_records(true);
    complete_declared_types();
    return type_error_;
  }

private:
  bool symbol_pass(int u) {
    int n = count(u);
    for (int i = 0; i < n;) {
      int before = i;
      symbol_entry(u, i);
      if (error_) return false;
      if (i == before) ++i;
    }
    return true;
  }
  void type_pass(int u) {
    // Most entries are no types (locals, parameters, members): their tag is looked at here.
    constexpr uint64_t type_tags = 1ull << TAG_array | 1ull << TAG_enumeration | 1ull << TAG_pointer |
                                   1ull << TAG_structure | 1ull << TAG_union | 1ull << TAG_subroutine_type |
                                   1ull << TAG_typedef | 1ull << TAG_const | 1ull << TAG_volatile | 1ull << TAG_base;
    const DebugInformationUnit& x = unit(u);
    if (x.entries.empty() || x.abbreviation_unit < 0) return;
    const auto& abbreviations = t_.abbreviation_units[x.abbreviation_unit].abbreviations;
    for (int i = 0, n = count(u); i < n; ++i) {
      const uint16_t t = abbreviations[x.entries[i].abbreviation_index].tag;
      if (t < 64 && (type_tags >> t & 1)) type_entry(u, i);
    }
  }

  // True when every reference value points into the unit that holds it: then converting one unit
  // never reads another's entries. Unit-relative ones were checked as they were read.
  bool references_stay_in_their_units() {
    for (int u = 0; u < static_cast<int>(t_.information_units.size()); ++u) {
      const DebugInformationUnit& x = unit(u);
      if (x.reference_outside) return false;
      if (!x.address_references) continue;
      const uint64_t low = x.unit_offset, high = uint64_t{x.unit_offset} + 4 + x.unit_length;
      const auto& abbreviations = t_.abbreviation_units[x.abbreviation_unit].abbreviations;
      for (int i = 0; i < count(u); ++i) {
        const DebugInformationEntry& e = x.entries[i];
        for (size_t k = 0; k < abbreviations[e.abbreviation_index].attribute_count; ++k) {
          const Val v{t_.value_at(e.first_value + k)};
          if (!is_reference(v->form)) continue;
          const uint32_t target = reference(Ref{u, i}, v);
          if (target < low || target >= high) return false;
        }
      }
    }
    return true;
  }

  // The values and section bytes of the units before `next` are read no more: their pages go back
  // while the store fills, so that a load never holds both whole (the blocks go when the reader closes).
  void give_back_converted(int next) {
    const int units = static_cast<int>(t_.information_units.size());
    size_t values_end = t_.values.size(), bytes_end = t_.info_size;
    for (int u = next; u < units; ++u) {
      if (unit(u).entries.empty()) continue;
      values_end = unit(u).entries.front().first_value;
      bytes_end = unit(u).unit_offset;
      break;
    }
    // A few megabytes at a time: each release costs the system a flush of the address translations,
    // whatever its length.
    const bool last = values_end == t_.values.size();
    if (values_end > values_given_back_ &&
        (last || (values_end - values_given_back_) * sizeof(StoredValue) >= give_back_step)) {
      platform::discard_pages(t_.values.data() + values_given_back_, (values_end - values_given_back_) * sizeof(StoredValue));
      values_given_back_ = values_end;
    }
    if (bytes_end > bytes_given_back_ && (last || bytes_end - bytes_given_back_ >= give_back_step)) {
      platform::discard_pages(t_.section_bytes.data() + bytes_given_back_, bytes_end - bytes_given_back_);
      bytes_given_back_ = bytes_end;
    }
    // The units' entries are the heap's: the store's records never reuse their blocks, so their pages
    // go back a few megabytes at a time.
    if (entry_bytes_freed_ >= entry_bytes_per_release) {
      platform::release_free_memory();
      entry_bytes_freed_ = 0;
    }
  }

  // ---- Entries and attributes ----
  DebugInformationUnit& unit(int u) { return t_.information_units[u]; }
  int count(int u) { return static_cast<int>(unit(u).entries.size()); }
  const DebugInformationEntry& entry(Ref r) { return unit(r.unit).entries[r.entry]; }
  const DebugAbbreviation& abbrev(Ref r) {
    const DebugInformationUnit& x = unit(r.unit);
    return t_.abbreviation_units[x.abbreviation_unit].abbreviations[x.entries[r.entry].abbreviation_index];
  }
  uint16_t tag(Ref r) { return abbrev(r).tag; }
  uint32_t depth(Ref r) { return entry(r).depth; }
  uint32_t type_number(Ref r) { return entry(r).entry_offset + 1000; }

  // An attribute's value, or none (form 0); used as a pointer to it would be.
  struct Val {
    AttributeValue v;
    explicit operator bool() const { return v.form != 0; }
    const AttributeValue* operator->() const { return &v; }
  };

  // The values of the entries looked at last (a local's, its function's, its unit's), each found in one
  // walk over the entry's bytes.
  // Where an abbreviation has each attribute the conversion asks for: its first position + 1 (0: none;
  // 0xFF: past what a byte holds, looked for by name).
  struct Plan {
    uint8_t position[std::size(asked_attributes)] = {};
  };
  const std::vector<Plan>& plans(int abbreviation_unit) {
    if (plans_.size() < t_.abbreviation_units.size()) plans_.resize(t_.abbreviation_units.size());
    std::vector<Plan>& p = plans_[abbreviation_unit];
    const DebugAbbreviationUnit& table = t_.abbreviation_units[abbreviation_unit];
    if (p.size() == table.abbreviations.size()) return p;
    p.assign(table.abbreviations.size(), Plan{});
    for (size_t i = 0; i < p.size(); ++i) {
      const DebugAbbreviation& a = table.abbreviations[i];
      for (size_t k = a.attribute_count; k-- > 0;) {
        const uint16_t name = table.name(a, k);
        if (name < std::size(asked_slot) && asked_slot[name])
          p[i].position[asked_slot[name] - 1] = static_cast<uint8_t>(std::min<size_t>(k + 1, 0xFF));
      }
    }
    return p;
  }

  void forget_decoded() {
    scope_parent_ = Ref{};
    dropped_parent_ = Ref{};
    ranges_of_ = Ref{};
  }

  const Plan& plan_of(const DebugInformationUnit& x, const DebugInformationEntry& e) {
    if (x.abbreviation_unit != plan_table_of_) {
      plan_table_ = plans(x.abbreviation_unit).data();
      plan_table_of_ = x.abbreviation_unit;
    }
    return plan_table_[e.abbreviation_index];
  }

  [[gnu::always_inline]] Val attr(Ref r, uint16_t name) {
    const DebugInformationUnit& x = unit(r.unit);
    const DebugInformationEntry& e = x.entries[r.entry];
    size_t k = 0;
    if (name < std::size(asked_slot) && asked_slot[name]) return planned(x, e, plan_of(x, e), name);
    const DebugAbbreviationUnit& table = t_.abbreviation_units[x.abbreviation_unit];
    const DebugAbbreviation& a = table.abbreviations[e.abbreviation_index];
    for (; k < a.attribute_count; ++k)
      if (table.name(a, k) == name) return {t_.value_at(e.first_value + k)};
    return {};
  }
  // An asked attribute by the entry's plan, for a caller that reads several of one entry.
  [[gnu::always_inline]] Val planned(const DebugInformationUnit& x, const DebugInformationEntry& e, const Plan& p,
                                     uint16_t name) {
    size_t k = p.position[asked_slot[name] - 1];
    if (k != 0xFF) return k ? Val{t_.value_at(e.first_value + k - 1)} : Val{};
    // Past the positions a byte holds: looked for from there.
    const DebugAbbreviationUnit& table = t_.abbreviation_units[x.abbreviation_unit];
    const DebugAbbreviation& a = table.abbreviations[e.abbreviation_index];
    for (k = 0xFE; k < a.attribute_count; ++k)
      if (table.name(a, k) == name) return {t_.value_at(e.first_value + k)};
    return {};
  }
  static Span bytes(Ref, const Val& v) { return v ? v->bytes() : Span(); }
  static uint32_t num(Ref, const Val& v) { return v ? attribute_number(v.v) : 0; }
  [[gnu::always_inline]] uint32_t num(Ref r, uint16_t name) { return num(r, attr(r, name)); }
  std::string text(Ref r, const Val& v) {
    Span b = bytes(r, v);
    return std::string(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
  }
  std::string name(Ref r) { return text(r, attr(r, AT_name)); }
  std::string_view name_view(Ref r) {
    Span b = bytes(r, attr(r, AT_name));
    return std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
  }
  std::string name_or_offset(Ref r) {
    std::string s = name(r);
    return s.empty() ? std::to_string(entry(r).entry_offset) : s;
  }

  // A reference value as a ".debug_info" offset; 0 when there is none.
  uint32_t reference(Ref r, const Val& v) {
    if (!v) return 0;
    if (v->form == DW_FORM_ref_addr) {
      uint32_t n = num(r, v);
      return in_.compiler_kind == 1 ? n - t_.info_section_offset : n;
    }
    if (is_reference(v->form)) return num(r, v) + unit(r.unit).unit_offset;
    return 0;
  }
  [[gnu::always_inline]] uint32_t reference(Ref r, uint16_t name) { return reference(r, attr(r, name)); }

  // The entry at a ".debug_info" offset; invalid when no stored entry is there.
  Ref resolve(uint32_t offset) {
    auto& units = t_.information_units;
    if (units.empty()) return {};
    // The first unit with entries whose last entry is at or after the offset (unit 0 when none is).
    find_unit_ends();
    auto at = std::lower_bound(unit_ends_.begin(), unit_ends_.end(), offset,
                               [](const std::pair<uint32_t, size_t>& x, uint32_t o) { return x.first < o; });
    size_t u = at == unit_ends_.end() ? 0 : at->second;
    int e = units[u].find_entry(offset);
    return e < 0 ? Ref{} : Ref{static_cast<int>(u), e};
  }

  void find_unit_ends() {
    if (unit_ends_found_) return;
    unit_ends_found_ = true;
    auto& units = t_.information_units;
    for (size_t u = 0; u < units.size(); ++u)
      if (!units[u].entries.empty()) unit_ends_.emplace_back(units[u].entries.back().entry_offset, u);
  }

  // The declaration or abstract instance an entry completes, when it is in the same unit.
  Ref origin(Ref r) {
    const DebugInformationUnit& x = unit(r.unit);
    return origin(r, plan_of(x, x.entries[r.entry]));
  }
  Ref origin(Ref r, const Plan& plan) {
    // Most entries have neither attribute: their abbreviation's plan says so.
    if (!plan.position[asked_slot[AT_specification] - 1] && !plan.position[asked_slot[AT_abstract_origin] - 1]) return {};
    uint32_t off = reference(r, AT_specification);
    if (!off) off = reference(r, AT_abstract_origin);
    if (!off) return {};
    Ref o = resolve(off);
    return o.unit == r.unit ? o : Ref{};
  }
  // A data entry's name (as followed_name), type reference (followed_type) and external flag
  // (followed_external), read together: one plan look-up, the origin resolved at most once.
  struct Followed {
    std::string_view name;
    uint32_t type = 0;
    int external = -1;
  };
  Followed followed(Ref r) {
    auto view = [](Span b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
    };
    const DebugInformationUnit& x = unit(r.unit);
    const DebugInformationEntry& e = x.entries[r.entry];
    const Plan& p = plan_of(x, e);
    Followed f;
    f.name = view(bytes(r, planned(x, e, p, AT_name)));
    f.type = reference(r, planned(x, e, p, AT_type));
    Val ext = planned(x, e, p, AT_external);
    if (f.name.empty() || !f.type || !ext) {
      if (const Ref o = origin(r, p); o.valid()) {
        if (f.name.empty()) f.name = view(bytes(o, attr(o, AT_name)));
        if (!f.type) f.type = reference(o, AT_type);
        if (!ext) ext = attr(o, AT_external);
      }
    }
    if (ext) f.external = attribute_low_byte(ext.v);
    if (f.name.empty()) f.name = offset_name_ = std::to_string(e.entry_offset);
    return f;
  }
  // A view of the name's bytes (at most 255), or of the entry's offset in figures: valid until the
  // next call.
  std::string_view followed_name(Ref r) {
    auto view = [](Span b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
    };
    std::string_view s = view(bytes(r, attr(r, AT_name)));
    Ref o;
    if (s.empty() && (o = origin(r)).valid()) s = view(bytes(o, attr(o, AT_name)));
    if (!s.empty()) return s;
    offset_name_ = std::to_string(entry(r).entry_offset);
    return offset_name_;
  }

  int subtree_end(Ref r) {
    if (abbrev(r).has_children != 1) return r.entry + 1;
    return static_cast<int>(entry(r).subtree_end);
  }
  std::vector<Ref> children(Ref r) {
    std::vector<Ref> out;
    children(r, out);
    return out;
  }
  void children(Ref r, std::vector<Ref>& out) {
    out.clear();
    int end = subtree_end(r);
    const auto& e = unit(r.unit).entries;
    for (int j = r.entry + 1; j < end; j = std::max<int>(j + 1, e[j].subtree_end))
      if (e[j].depth == depth(r) + 1) out.push_back({r.unit, j});
  }

  void failed() { error_ = 20; }

  // ---- Symbol pass ----
  void symbol_entry(int u, int& i) {
    Ref r{u, i};
    switch (tag(r)) {
    case TAG_formal_parameter: case TAG_constant: case TAG_variable:
      data_entry(r);
      i = subtree_end(r);
      break;
    case TAG_label: case TAG_lexical_block: ++i; break;
    case TAG_compile_unit:
      unit(u).low_pc = num(r, AT_low_pc);
      if (uint32_t high = num(r, AT_high_pc)) unit(u).last_pc = high - 1;
      ++i;
      break;
    case TAG_inlined_subroutine: case TAG_subprogram:
      function_entry(r);
      ++i;
      break;
    default: i = subtree_end(r); break;
    }
  }

  std::pair<uint32_t, uint32_t> program_range() {
    return {in_.image.code_low_address, in_.image.code_high_address};
  }

  std::pair<uint32_t, uint32_t> scope_of(Ref r) {
    const DebugInformationUnit& x = unit(r.unit);
    uint32_t lo = 0, hi = 0, d = depth(r);
    if (d == 1) {
      lo = x.low_pc;
      hi = x.last_pc;
    } else if (d >= 2) {
      Ref parent{r.unit, std::max(0, entry(r).parent)};
      // Siblings follow one another: their parent's range is found once.
      if (parent.entry != scope_parent_.entry || parent.unit != scope_parent_.unit) {
        scope_parent_ = parent;
        parent_low_ = num(parent, AT_low_pc);
        const uint32_t high = num(parent, AT_high_pc);
        parent_last_ = high ? high - 1 : 0;
      }
      lo = parent_low_;
      hi = parent_last_;
      if (lo == 0 && hi == 0) {
        lo = x.low_pc;
        hi = x.last_pc;
      }
    }
    if (d == 0 || (lo == 0 && hi == 0)) std::tie(lo, hi) = program_range();
    if (Val s = attr(r, AT_start_scope)) lo += num(r, s);
    return {lo, hi};
  }

  void function_entry(Ref r) {
    // Declarations and abstract inline instances have no code: a symbol at 0 would shadow the function.
    uint32_t address = 0;
    if (Val low = attr(r, AT_low_pc)) {
      if (dropped_code(r)) return;
      address = num(r, low);
    } else if (!inlined_copy_entry(r, address)) {
      return;
    }
    if (in_dropped_code(r)) return;
    const std::string_view fname = followed_name(r);
    auto [lo, hi] = scope_of(r);
    dbg::type_detail procedure;
    procedure.byte_size = unit(r.unit).address_size;
    if (!dbg::put_debug_type_more(fname, type_number(r), 88, procedure)) return failed();
    std::unique_ptr<dbg::debug_extra_record> inlined;
    if (tag(r) == TAG_inlined_subroutine) {
      inlined = std::make_unique<dbg::debug_extra_record>();
      inlined->type = dbg::extra_inlined_call;
    }
    if (!dbg::put_debug_symbol(4, type_number(r), nullptr, lo, hi, address, fname, std::move(inlined))) return failed();
    if (!dbg::put_debug_address(address, dbg::get_last_symbol_record())) failed();
  }

  // An inlined copy whose code is a list of ranges is entered at the first address of its first
  // range, the first instruction that is its own (its entry_pc may name the caller's instruction
  // before it, in an empty range). False when it has no code.
  bool inlined_copy_entry(Ref r, uint32_t& address) {
    if (tag(r) != TAG_inlined_subroutine || !in_.ranges_section) return false;
    const Val v = attr(r, AT_ranges);
    if (!v || !is_constant(v->form)) return false;
    read_ranges(r.unit, num(r, v), ranges_read_);
    if (ranges_read_.empty()) return false;
    address = ranges_read_.front().first;
    return address != 0 || !nothing_at_zero();
  }

  // ---- Code the linker dropped ----
  // Nothing of the program lies at address 0.
  bool nothing_at_zero() { return in_.image.code_low_address > 0; }

  // A scope whose code the linker dropped (--gc-sections) keeps its entry, with a range at 0 where
  // the program has nothing, or an empty one.
  bool dropped_code(Ref s) {
    Val low = attr(s, AT_low_pc);
    if (!low) return false;
    const uint32_t lo = num(s, low);
    if (lo == 0 && nothing_at_zero()) return true;
    Val high = attr(s, AT_high_pc);
    return high && num(s, high) <= lo;  // 0..0 too: firmware in flash has code at 0
  }

  // True when a function, inlined copy or block around the entry was dropped: the entry belongs to
  // no code. Siblings share the answer.
  bool in_dropped_code(Ref r) {
    const int parent = entry(r).parent;
    if (parent == dropped_parent_.entry && r.unit == dropped_parent_.unit) return parent_dropped_;
    dropped_parent_ = Ref{r.unit, parent};
    parent_dropped_ = false;
    for (int j = parent; j > 0; j = unit(r.unit).entries[j].parent) {
      const Ref a{r.unit, j};
      const uint16_t t = tag(a);
      if ((t == TAG_subprogram || t == TAG_inlined_subroutine || t == TAG_lexical_block) && dropped_code(a))
        return parent_dropped_ = true;
    }
    return false;
  }

  // Whether the entry's enclosing scope has code of its own (not an abstract inline instance).
  bool parent_has_code(Ref r) {
    const int parent = entry(r).parent;
    if (parent < 0) return false;
    const Ref p{r.unit, parent};
    return attr(p, AT_low_pc) || attr(p, AT_ranges);
  }

  // A constant the compiler put in the entry instead of a location: an expression that yields it.
  static constexpr uint8_t op_constu = 0x10, op_consts = 0x11;
  Span constant_expression(Ref r, const Val& v) {
    std::vector<uint8_t>& e = constant_bytes_;
    e.clear();
    if (is_block(v->form)) {
      Span b = bytes(r, v);
      if (b.empty() || b.size() > 64) return {};
      e.push_back(DW_OP_implicit_value);
      e.push_back(static_cast<uint8_t>(b.size()));
      e.insert(e.end(), b.begin(), b.end());
    } else if (v->form == DW_FORM_data8) {
      // Eight bytes of the target's order; the stored value holds the low 32 bits only.
      Span b = bytes(r, v);
      if (b.size() != 8) return {};
      e.push_back(DW_OP_implicit_value);
      e.push_back(8);
      e.insert(e.end(), b.begin(), b.end());
    } else if (is_constant(v->form)) {
      const bool is_signed = v->form == DW_FORM_sdata;
      e.push_back(is_signed ? op_consts : op_constu);
      if (is_signed) {
        int32_t n = static_cast<int32_t>(num(r, v));
        for (bool more = true; more;) {
          uint8_t b = n & 0x7F;
          n >>= 7;
          more = !((n == 0 && !(b & 0x40)) || (n == -1 && (b & 0x40)));
          e.push_back(more ? b | 0x80 : b);
        }
      } else {
        uint32_t n = num(r, v);
        do {
          const uint8_t b = n & 0x7F;
          n >>= 7;
          e.push_back(n ? b | 0x80 : b);
        } while (n);
      }
      e.push_back(DW_OP_stack_value);
    } else {
      return {};
    }
    return Span(e.data(), e.size());
  }

  void data_entry(Ref r) {
    const Followed f = followed(r);
    const std::string_view vname = f.name;
    const int external = f.external;
    uint32_t d = depth(r);
    if (d >= 2 && in_dropped_code(r)) return;
    if (!implicit_storage_.empty()) implicit_storage_.clear();  // a clear costs even when empty
    uint8_t base = d == 1 ? (external >= 0 && external != 1 ? 1 : 8) : (external > 0 ? 8 : 1);
    auto [lo, hi] = scope_of(r);
    // External data is reachable from every file, so it stays in scope wherever the program stops.
    if (d == 1 && external > 0) std::tie(lo, hi) = program_range();
    if (d >= 2) {
      find_frame_base(r);
      function_entry_ = entry_of_function(r);
    } else {
      function_entry_ = 0;
      frame_base_.clear();  // no enclosing function: no frame ranges from an earlier one
      frame_base_of_ = {};
    }
    Val loc = attr(r, AT_location);
    Span block;  // the one expression for the whole scope, when there is no list
    if (loc) {
      if (!is_block(loc->form) && !is_constant(loc->form) && !is_reference(loc->form))
        return;  // a form we cannot read: no symbol rather than a wrong location
      if (is_block(loc->form)) block = bytes(r, loc);
    } else if (Val cv = attr(r, AT_const_value)) {
      block = constant_expression(r, cv);
      if (block.empty()) return;
    } else if (d < 2 || attr(r, AT_declaration) || !parent_has_code(r)) {
      return;  // a declaration, or a local of an abstract instance: its copies have the locations
    }
    // A local with neither a location nor a constant was optimised away: it is still the local.
    const bool list = loc && !is_block(loc->form);
    LocationList& locations = locations_;
    locations.n = 0;
    // A block whose code is several runs (the optimiser's): the name is visible in each run only.
    const std::vector<CodeRange>* runs = d == 1 && external > 0 ? nullptr : code_ranges(r);
    const CodeRange whole{lo, hi};
    for (size_t k = 0, n = runs ? runs->size() : 1; k < n; ++k) {
      CodeRange scope = runs ? (*runs)[k] : whole;
      if (runs && k == 0)
        if (Val st = attr(r, AT_start_scope)) scope.first += num(r, st);
      stack_.clear();
      if (!list) {
        evaluate(r.unit, block, scope.first, scope.second, false, locations);
      } else {
        const size_t before = locations.n;
        read_location_list(r.unit, num(r, loc), scope.first, scope.second, locations);
        if (d >= 2) fill_gaps(locations, before, scope.first, scope.second);
      }
    }
    // Data at 0 where the program has nothing there was dropped by the linker: no symbol, as for
    // a dropped function. A local's fallback at 0 (no frame range, an unended list) has no location.
    if (nothing_at_zero()) {
      const bool at_address = !block.empty() && block[0] == DW_OP_addr;
      size_t kept = 0;
      for (size_t k = 0; k < locations.n; ++k) {
        LocationEntry& l = locations.items[k];
        if (l.kind == location_static && l.address == 0) {
          if (d < 2 || at_address) continue;
          stopped(l, {});
        }
        if (kept != k) std::swap(locations.items[kept], l);
        ++kept;
      }
      locations.n = kept;
    }
    hide_redeclared(r, vname, locations);
    uint32_t type = f.type ? f.type + 1000 : 0;
    uint8_t address_size = unit(r.unit).address_size;
    pieces_.resize(std::max(pieces_.size(), locations.n));
    for (size_t k = 0; k < locations.n; ++k) {
      const LocationEntry& l = locations.items[k];
      dbg::symbol_piece& p = pieces_[k];
      p = dbg::symbol_piece{base, l.scope_start, l.scope_end, l.address, {}};
      if (l.kind == location_register) {
        p.attribute = 2;
        p.address = l.register_number;
      } else if (l.kind == location_stopped || l.kind == location_frame) {
        p.attribute = static_cast<uint8_t>(l.kind);
        p.address = 0;
        p.location.has_more = true;
        p.location.pointer_size = address_size;
        p.location.expression = l.expression;
        if (l.kind == location_frame) {
          p.location.has_extra = true;
          p.location.extra_data = l.frame_base;
          p.extra = frame_extra(l.frame_base);
        }
      }
    }
    if (!dbg::put_debug_symbols(type, vname, std::span(pieces_.data(), locations.n))) failed();
  }

  // ---- Code ranges ----
  using CodeRange = std::pair<uint32_t, uint32_t>;  // first and last address

  // The runs of code of the scope that holds an entry (its block, inlined copy or unit) when that
  // scope gives them as a range list rather than one low and high pc; none otherwise. Siblings share
  // their parent's list, read once.
  const std::vector<CodeRange>* code_ranges(Ref r) {
    if (!in_.ranges_section || in_.ranges_section->empty() || depth(r) == 0) return nullptr;
    const Ref holder{r.unit, depth(r) == 1 ? 0 : std::max(0, entry(r).parent)};
    if (holder.unit == ranges_of_.unit && holder.entry == ranges_of_.entry) return ranges_found_ ? &ranges_ : nullptr;
    ranges_of_ = holder;
    ranges_found_ = false;
    Val v = attr(holder, AT_ranges);
    if (!v || attr(holder, AT_high_pc) || !is_constant(v->form)) return nullptr;
    read_ranges(holder.unit, num(holder, v), ranges_);
    ranges_found_ = true;
    return &ranges_;
  }

  // A range list of ".debug_ranges": pairs relative to the unit's base address, a pair whose first
  // address is the largest one setting a new base, a pair of zeros ending it.
  void read_ranges(int u, uint32_t offset, std::vector<CodeRange>& out) {
    out.clear();
    const std::vector<uint8_t>& sec = *in_.ranges_section;
    const unsigned as = unit(u).address_size;
    const uint32_t max_address = as >= 4 ? 0xFFFFFFFFu : (1u << (8 * as)) - 1;
    uint32_t base = unit(u).low_pc;
    ByteReader rd(sec.data(), sec.size());
    if (!rd.seek(offset)) return;
    while (out.size() < max_code_ranges) {
      const uint32_t begin = static_cast<uint32_t>(rd.sized(as)), end = static_cast<uint32_t>(rd.sized(as));
      if (!rd.ok() || (begin == 0 && end == 0)) return;
      if (begin == max_address) {
        base = end;
      } else if (end > begin) {
        out.emplace_back(begin + base, end - 1 + base);
      }
    }
  }
  static constexpr size_t max_code_ranges = 1001;

  // The store's extra record of a frame base: a function's locals all use its few.
  // They come in the order of the function's ranges, so the one after the last found is tried first.
  dbg::debug_extra_record* frame_extra(Span base) {
    const size_t n = frame_extras_.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t i = next_frame_extra_ + k < n ? next_frame_extra_ + k : next_frame_extra_ + k - n;
      const auto& [bytes, extra] = frame_extras_[i];
      if (bytes.data() == base.data() && bytes.size() == base.size()) {
        next_frame_extra_ = i + 1 < n ? i + 1 : 0;
        return extra;
      }
    }
    dbg::debug_extra_record* extra = dbg::share_debug_extra(0, base);
    if (extra) frame_extras_.emplace_back(base, extra);
    next_frame_extra_ = 0;
    return extra;
  }

  // ---- Locations at load time ----
  // One expression run to its first operation that needs the target. A kind-99 entry keeps the whole
  // expression; list entries also keep their bytes for register locations.
  // Entries are appended to `out`, whose storage is kept from one data entry to the next.
  struct LocationList {
    std::vector<LocationEntry> items;
    size_t n = 0;
    LocationEntry& add(uint32_t lo, uint32_t hi) {
      if (n == items.size()) items.emplace_back();
      LocationEntry& l = items[n++];
      l.scope_start = lo;
      l.scope_end = hi;
      l.address = 0;
      l.kind = location_static;
      l.register_number = 0;
      l.expression = {};
      l.frame_base = {};
      return l;
    }
  };

  // ---- Locals a nested scope declares again ----
  // Where a scope inside a local's own (a block, an inlined copy) declares its name again, the name is
  // the inner one's, with or without a location there: the outer local's ranges leave that code out.
  void hide_redeclared(Ref r, std::string_view name, LocationList& locations) {
    if (depth(r) < 2 || locations.n == 0) return;
    Ref fn = r;
    while (depth(fn) > 1 && entry(fn).parent >= 0) fn = Ref{r.unit, entry(fn).parent};
    if (tag(fn) != TAG_subprogram) return;
    if (fn.unit != redeclared_in_.unit || fn.entry != redeclared_in_.entry) gather_redeclared(fn);
    if (redeclared_.empty()) return;
    const int scope = entry(r).parent;
    const int end = subtree_end(Ref{r.unit, scope});
    std::vector<CodeRange>& hidden = hidden_;
    hidden.clear();
    for (const Redeclared& d : redeclared_) {
      if (d.scope <= scope || d.scope >= end || d.name != name) continue;
      const Ref holder{r.unit, d.scope};
      if (const uint32_t high = num(holder, AT_high_pc)) {
        hidden.emplace_back(num(holder, AT_low_pc), high - 1);
      } else if (const Val v = attr(holder, AT_ranges); v && is_constant(v->form) && in_.ranges_section) {
        read_ranges(r.unit, num(holder, v), ranges_read_);
        hidden.insert(hidden.end(), ranges_read_.begin(), ranges_read_.end());
      }
    }
    if (hidden.empty()) return;
    std::vector<LocationEntry>& kept = kept_locations_;
    kept.assign(locations.items.begin(), locations.items.begin() + static_cast<std::ptrdiff_t>(locations.n));
    for (const auto& [a, b] : hidden) {
      const size_t n = kept.size();
      for (size_t k = 0; k < n; ++k) {
        LocationEntry l = kept[k];
        if (l.scope_start > l.scope_end || l.scope_end < a || l.scope_start > b) continue;
        if (l.scope_start < a) {
          kept[k].scope_end = a - 1;
        } else {
          kept[k].scope_start = 1;  // nothing left before it: covers nothing
          kept[k].scope_end = 0;
        }
        if (l.scope_end > b) {  // the part after the hidden code
          l.scope_start = b + 1;
          kept.push_back(l);
        }
      }
    }
    locations.n = 0;
    for (const LocationEntry& l : kept)
      if (l.scope_start <= l.scope_end) locations.add(l.scope_start, l.scope_end) = l;
  }

  // The names declared in the nested scopes of a function, with the scope that declares each.
  void gather_redeclared(Ref fn) {
    redeclared_in_ = fn;
    redeclared_.clear();
    const auto& e = unit(fn.unit).entries;
    for (int j = fn.entry + 1, end = subtree_end(fn); j < end; ++j) {
      const Ref d{fn.unit, j};
      const uint16_t t = tag(d);
      if ((t != TAG_variable && t != TAG_formal_parameter) || e[j].parent == fn.entry || e[j].parent < 0) continue;
      const uint16_t holder = tag(Ref{fn.unit, e[j].parent});
      if (holder != TAG_lexical_block && holder != TAG_inlined_subroutine) continue;
      const std::string_view n = followed_name(d);
      if (n.data() != offset_name_.data()) redeclared_.push_back({e[j].parent, n});
    }
  }

  // An expression with typed operations, their type operands (unit-relative offsets of base types)
  // replaced by the store's codes, which the stopped target's evaluator reads without the unit; the
  // expression as it is otherwise.
  Span typed_operands(int u, Span expr) {
    const uint8_t as = unit(u).address_size;
    size_t pos = 0;
    bool typed = false;
    while (pos < expr.size() && !typed) {
      typed = is_typed_operation(expr[pos]);
      if (!skip_dwarf_operation(expr.data(), expr.size(), as, pos)) return expr;
    }
    if (!typed || frame_bases_read_) return expr;
    std::vector<uint8_t>& c = implicit_storage_.emplace_back(expr.begin(), expr.end());
    for (pos = 0; pos < c.size();) {
      const size_t at = pos;
      if (!skip_dwarf_operation(c.data(), c.size(), as, pos)) break;
      const uint8_t op = c[at];
      if (!is_typed_operation(op)) continue;
      size_t operand = at + 1;
      uint32_t skipped = 0;
      if (op == DW_OP_regval_type || op == DW_OP_GNU_regval_type)
        decode_uleb(c.data(), c.size(), operand, skipped);
      else if (op == DW_OP_deref_type || op == DW_OP_GNU_deref_type)
        ++operand;
      size_t end = operand;
      uint32_t offset = 0;
      if (!decode_uleb(c.data(), c.size(), end, offset)) break;
      c[operand] = static_cast<uint8_t>(base_type_code(u, offset) | (end - operand > 1 ? 0x80 : 0));
      for (size_t k = operand + 1; k < end; ++k) c[k] = k + 1 < end ? 0x80 : 0;
    }
    return Span(c.data(), c.size());
  }

  // A base type entry (by its offset in the unit) as a typed-operation code; 0 for the generic type.
  uint8_t base_type_code(int u, uint32_t offset) {
    if (offset == 0) return 0;
    const int e = unit(u).find_entry(unit(u).unit_offset + offset);
    if (e < 0) return typed_unknown;
    const Ref t{u, e};
    if (tag(t) != TAG_base) return typed_unknown;
    const Val enc = attr(t, AT_encoding);
    if (!enc) return typed_unknown;
    switch (attribute_low_byte(enc.v)) {
      case 4: return typed_code(typed_float, num(t, AT_byte_size));
      case 5:
      case 6:
      case 0x0d: return typed_code(typed_signed, num(t, AT_byte_size));
      case 2:
      case 7:
      case 8:
      case 0x0e:
      case 0x10: return typed_code(typed_unsigned, num(t, AT_byte_size));
      default: return typed_unknown;
    }
  }

  void evaluate(int u, Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out) {
    expr = typed_operands(u, expr);
    // What most locals and parameters are: the machine would stop at once on either.
    if (!expr.empty() && expr[0] == DW_OP_fbreg) return frame_split(expr, lo, hi, list_entry, out);
    if (!expr.empty() && (expr[0] == DW_OP_GNU_implicit_pointer || expr[0] == DW_OP_implicit_pointer) &&
        implicit_pointer(expr, lo, hi, out))
      return;
    LocationEntry& l = out.add(lo, hi);
    // A register holds the whole object unless a piece follows it: pieces of several registers (a
    // 64-bit value, a double) are assembled when the target is stopped.
    if (!expr.empty() && expr[0] >= DW_OP_reg0 && expr[0] <= DW_OP_reg31 &&
        (expr.size() == 1 || expr[1] != DW_OP_piece)) {
      l.kind = location_register;
      l.register_number = expr[0] - DW_OP_reg0;
      if (list_entry) l.expression = expr;
      return;
    }
    if (!expr.empty() && ((expr[0] >= DW_OP_breg0 && expr[0] <= DW_OP_breg31) || expr[0] == DW_OP_bregx)) {
      stopped(l, expr);  // a frame base in a register: only the stopped target knows it
      return;
    }
    DwarfMachine m(expr.data(), expr.size(), unit(u).address_size, stack_);
    while (true) {
      DwarfMachine::Step s = m.step();
      if (s == DwarfMachine::Step::ran) continue;
      // Nothing to run (the value was optimised away) or a malformed expression: the evaluator
      // reports it unavailable when stopped, rather than the variable sitting at 0.
      if (s == DwarfMachine::Step::fault || (s == DwarfMachine::Step::done && expr.empty())) {
        stopped(l, expr);
        return;
      }
      if (s == DwarfMachine::Step::done) l.address = m.top();
      if (s != DwarfMachine::Step::other) return;
      uint8_t op = 0;
      m.read_u8(op);
      if (op == DW_OP_deref || op == DW_OP_deref_size || (op >= DW_OP_breg0 && op <= DW_OP_breg31) ||
          op == DW_OP_bregx) {
        stopped(l, expr);
      } else if ((op >= DW_OP_reg0 && op <= DW_OP_reg31) || op == DW_OP_regx) {
        uint32_t reg = op - DW_OP_reg0;
        if (op == DW_OP_regx && !m.read_uleb(reg)) return;
        if (m.next_is(DW_OP_piece)) {
          stopped(l, expr);
          return;
        }
        l.kind = location_register;
        l.register_number = reg;
        if (list_entry) l.expression = expr;
      } else if (op == DW_OP_fbreg) {
        --out.n;  // the frame ranges stand in its place
        frame_split(expr, lo, hi, list_entry, out);
        return;
      } else if (op == DW_OP_xderef_size && !list_entry) {
        l.address = m.top();
      } else {
        // A value rather than an address (stack_value, implicit_value), an entry value or an
        // operation the fold does not know: only the stopped target can say what it is.
        stopped(l, expr);
      }
      return;
    }
  }

  // A pointer the compiler replaced by the object it points to (the entry the operand names): kept in
  // the store's form, the object's location over each range where it has one, so that the stopped
  // target can show what the pointer points to. false when that object cannot be found.
  bool implicit_pointer(Span expr, uint32_t lo, uint32_t hi, LocationList& out) {
    if (implicit_depth_ > 0) return false;  // a pointer to such a pointer is not followed
    ByteReader rd(expr.data(), expr.size());
    rd.u8();
    const uint32_t target = rd.u32();
    const int32_t offset = rd.sleb();
    if (!rd.ok() || !rd.at_end()) return false;
    const Ref t = resolve(in_.compiler_kind == 1 ? target - t_.info_section_offset : target);
    if (!t.valid()) return false;
    LocationList& objects = implicit_objects_;
    objects.n = 0;
    ++implicit_depth_;
    const Val loc = attr(t, AT_location);
    if (loc && is_block(loc->form)) {
      evaluate(t.unit, bytes(t, loc), lo, hi, true, objects);
    } else if (loc && (is_constant(loc->form) || is_reference(loc->form))) {
      read_location_list(t.unit, num(t, loc), lo, hi, objects);
    } else if (const Val cv = attr(t, AT_const_value)) {
      const Span c = constant_expression(t, cv);
      std::vector<uint8_t>& kept = implicit_storage_.emplace_back(c.begin(), c.end());
      if (!kept.empty()) evaluate(t.unit, Span(kept.data(), kept.size()), lo, hi, true, objects);
    }
    --implicit_depth_;
    if (objects.n == 0) return false;
    for (size_t k = 0; k < objects.n; ++k) {
      const LocationEntry& o = objects.items[k];
      std::vector<uint8_t> where(o.expression.begin(), o.expression.end());
      if (o.kind == location_register && where.empty()) {
        if (o.register_number <= 31)
          where.push_back(static_cast<uint8_t>(DW_OP_reg0 + o.register_number));
        else
          where = {DW_OP_regx, static_cast<uint8_t>(o.register_number & 0x7F)};  // DWARF numbers below 128
      } else if (o.kind == location_static) {
        where = {DW_OP_addr, static_cast<uint8_t>(o.address >> 24), static_cast<uint8_t>(o.address >> 16),
                 static_cast<uint8_t>(o.address >> 8), static_cast<uint8_t>(o.address)};
      }
      std::vector<uint8_t>& c = implicit_storage_.emplace_back();
      c.push_back(op_pointer_to);
      uint32_t n = static_cast<uint32_t>(where.size());
      do {
        const uint8_t b = n & 0x7F;
        n >>= 7;
        c.push_back(n ? b | 0x80 : b);
      } while (n);
      c.insert(c.end(), where.begin(), where.end());
      for (int32_t v = offset;;) {
        const uint8_t b = v & 0x7F;
        v >>= 7;
        const bool last = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
        c.push_back(last ? b : b | 0x80);
        if (last) break;
      }
      LocationEntry& e = out.add(o.scope_start, o.scope_end);
      e.kind = o.kind == location_frame ? location_frame : location_stopped;
      e.expression = Span(c.data(), c.size());
      if (o.kind == location_frame) e.frame_base = o.frame_base;
    }
    return true;
  }

  static LocationEntry& stopped(LocationEntry& l, Span expr) {
    l.kind = location_stopped;
    l.address = 0;
    l.expression = expr;
    return l;
  }

  // Adds an entry with no location (optimised away) over each part of the scope the entries from
  // `from` on leave uncovered: the name stays the local's there, not another object's.
  void fill_gaps(LocationList& out, size_t from, uint32_t lo, uint32_t hi) {
    std::vector<std::pair<uint32_t, uint32_t>>& covered = covered_;
    covered.clear();
    for (size_t k = from; k < out.n; ++k) covered.emplace_back(out.items[k].scope_start, out.items[k].scope_end);
    std::sort(covered.begin(), covered.end());
    uint64_t next = lo;
    for (const auto& [a, b] : covered) {
      if (a > next) stopped(out.add(static_cast<uint32_t>(next), a - 1), {});
      next = std::max<uint64_t>(next, uint64_t{b} + 1);
    }
    if (next <= hi) stopped(out.add(static_cast<uint32_t>(next), hi), {});
  }

  void frame_split(Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out) {
    auto frame = [&](uint32_t from, uint32_t to, Span base) {
      LocationEntry& l = out.add(from, to);
      l.kind = location_frame;
      l.expression = expr;
      l.frame_base = base;
    };
    if (list_entry && frame_base_.size() == 1) return frame(lo, hi, frame_base_[0].frame_base);
    const size_t before = out.n;
    for (const LocationEntry& fb : frame_base_)
      if (fb.scope_end >= lo && fb.scope_start <= hi)
        frame(std::max(lo, fb.scope_start), std::min(hi, fb.scope_end), fb.frame_base);
    if (out.n == before) out.add(lo, hi);
  }

  uint32_t find_section_base(uint32_t address) {
    const ElfImage& im = in_.image;
    if (!im.has_section_table) return 0;
    for (uint32_t i : im.allocatable_sections) {
      const ElfSectionHeader& s = im.section_headers[i];
      if (s.sh_addr <= address && uint64_t{address} < uint64_t{s.sh_addr} + s.sh_size) return s.sh_addr;
    }
    return 0;
  }

  void read_location_list(int u, uint32_t offset, uint32_t lo, uint32_t hi, LocationList& out) {
    const std::vector<uint8_t>& sec = in_.location_section;
    const DebugInformationUnit& x = unit(u);
    unsigned as = x.address_size;
    uint32_t max_address = as >= 4 ? 0xFFFFFFFFu : (1u << (8 * as)) - 1;
    ByteReader r(sec.data(), sec.size());
    const size_t before = out.n;
    bool terminated = false;
    if (r.seek(offset)) {
      while (sec.size() >= 1 && r.pos() < sec.size() - 1) {
        uint32_t begin = static_cast<uint32_t>(r.sized(as));
        uint32_t end = static_cast<uint32_t>(r.sized(as));
        if (!r.ok()) break;
        if (begin == 0 && end == 0) {
          terminated = true;
          break;
        }
        uint16_t length = r.u16();
        const uint8_t* expr = r.bytes(length);
        if (!expr) break;
        uint32_t base;
        if (x.low_pc == 0 && x.last_pc == 0)
          base = in_.compiler_kind == 2 && end != 0xFFFFFFFFu ? find_section_base(lo) : 0;
        else
          base = end == max_address ? 0 : x.low_pc;
        uint32_t rs = begin + base, re = end - 1 + base;
        // An empty range covers nothing, but at the function's first instruction (GCC's location
        // views): there the entry holds, before any other that starts at that address.
        if (end == begin && function_entry_ != 0 && rs == function_entry_)
          re = rs;
        else if (end <= begin)
          continue;
        if (re < lo || rs > hi) continue;
        evaluate(u, Span(expr, length), std::max(rs, lo), std::min(re, hi), true, out);
      }
    }
    if (!terminated && out.n == before) out.add(lo, hi);
  }

  // The first instruction of the function (not an inlined copy) whose code holds a data entry; 0
  // when there is none.
  uint32_t entry_of_function(Ref r) {
    for (int j = entry(r).parent; j >= 0; j = unit(r.unit).entries[j].parent) {
      const Ref a{r.unit, j};
      if (tag(a) == TAG_subprogram) return num(a, AT_low_pc);
    }
    return 0;
  }

  // The frame-base ranges of the function that encloses a data entry. An inlined subroutine has no
  // frame of its own: DW_OP_fbreg in it is relative to the frame base of the function it sits in.
  void find_frame_base(Ref r) {
    // Siblings (a function's parameters and locals) share the walk up to their function.
    const int parent = entry(r).parent;
    if (frame_base_of_.valid() && parent >= 0 && parent == frame_parent_.entry && r.unit == frame_parent_.unit) return;
    Ref fn;
    for (int j = parent; j >= 0; j = unit(r.unit).entries[j].parent) {
      Ref a{r.unit, j};
      if (tag(a) == TAG_subprogram || (tag(a) == TAG_inlined_subroutine && attr(a, AT_frame_base))) {
        fn = a;
        break;
      }
    }
    frame_parent_ = Ref{r.unit, parent};
    if (fn.valid() && fn.unit == frame_base_of_.unit && fn.entry == frame_base_of_.entry) return;
    frame_base_.clear();
    frame_extras_.clear();
    next_frame_extra_ = 0;
    frame_base_of_ = fn;
    if (!fn.valid()) return;
    uint32_t lo = num(fn, AT_low_pc), high = num(fn, AT_high_pc);
    uint32_t hi = high ? high - 1 : 0;
    Val fb = attr(fn, AT_frame_base);
    if (!fb) return;
    if (is_block(fb->form)) {
      Span b = bytes(fn, fb);
      if (b.size() == 1 && b[0] == DW_OP_call_frame_cfa && cfa_frame_bases(lo, hi)) return;
      frame_base_.push_back({lo, hi, 0, 0, 0, {}, b});
    } else if (is_constant(fb->form) || is_reference(fb->form)) {
      stack_.clear();
      LocationList& list = frame_list_;  // its storage kept from one function to the next
      list.n = 0;
      frame_bases_read_ = true;  // kept beyond this data entry: its bytes stay the file's
      read_location_list(fn.unit, num(fn, fb), lo, hi, list);
      frame_bases_read_ = false;
      for (size_t k = 0; k < list.n; ++k) {
        LocationEntry& l = list.items[k];
        frame_base_.push_back({l.scope_start, l.scope_end, 0, 0, 0, {}, l.expression});
      }
    }
  }

  // The CFA as the call frame information has it over the function: one register-relative frame
  // base per range. false when the information does not cover the function.
  bool cfa_frame_bases(uint32_t lo, uint32_t hi) {
    std::vector<CfaRange> ranges;
    if (in_.call_frames && hi >= lo) ranges = cfa_ranges_in(*in_.call_frames, lo, hi);
    if (ranges.empty()) {
      if (!cfa_warned_ && in_.warn)
        in_.warn("Warning - no call frame information for a frame base; locals of such functions cannot be read");
      cfa_warned_ = true;
      return false;
    }
    for (const CfaRange& c : ranges) {
      auto key = std::make_pair(c.reg, c.offset);
      auto it = cfa_bases_.find(key);
      if (it == cfa_bases_.end()) {
        const std::vector<uint8_t>& e = cfa_storage_.emplace_back(cfa_expression(c));
        it = cfa_bases_.emplace(key, Span(e.data(), e.size())).first;
      }
      frame_base_.push_back({c.first, c.last, 0, 0, 0, {}, it->second});
    }
    return true;
  }

  // ---- Type pass ----
  void put_type(Ref r, const std::string& tname, uint32_t kind, const dbg::type_detail& d) {
    if (!dbg::put_debug_type_more(tname, type_number(r), kind, d)) type_error_ = 20;
    if (kind == 83 || kind == 85 || kind == 78)
      if (std::string_view n = name_view(r); !n.empty())
        defined_types_.try_emplace(std::pair(tag(r), std::string(n)), type_number(r));
  }

  // ---- Types a unit only declares ----
  // A structure, union or enumeration that this unit names but does not define (an opaque type):
  // completed once every unit is in, from the unit that defines it under the same name.
  bool declared_only(Ref r) {
    Val v = attr(r, AT_declaration);
    if (!v || !attribute_low_byte(v.v) || attr(r, AT_byte_size)) return false;
    std::string tname = name(r);
    if (tname.empty()) return false;
    declared_types_.push_back({tag(r), std::move(tname), type_number(r)});
    return true;
  }
  struct DeclaredType {
    uint16_t tag;
    std::string name;
    uint32_t number;
  };
  // Each declaration becomes a type name standing for the definition; with none anywhere, untyped.
  void complete_declared_types() {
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
  void untyped(Ref r, const std::string& tname) { put_type(r, tname, 199, {}); }

  void type_entry(int u, int i) {
    Ref r{u, i};
    switch (tag(r)) {
    case TAG_array: array_type(r); break;
    case TAG_enumeration: if (!declared_only(r)) enumeration_type(r); break;
    case TAG_pointer: pointer_type(r); break;
    case TAG_structure: if (!declared_only(r)) structure_type(r, true); break;
    case TAG_union: if (!declared_only(r)) structure_type(r, false); break;
    case TAG_subroutine_type: {
      dbg::type_detail d;
      d.byte_size = unit(u).address_size;
      put_type(r, name_or_offset(r), 88, d);
      break;
    }
    case TAG_typedef: referring_type(r, name_or_offset(r), 84); break;
    case TAG_const: case TAG_volatile: referring_type(r, "", 110); break;
    case TAG_base: base_type(r); break;
    default: break;
    }
  }

  void referring_type(Ref r, const std::string& tname, uint32_t kind) {
    uint32_t target = reference(r, AT_type);
    if (!target) return untyped(r, tname);
    dbg::type_detail d;
    d.referenced_type = target + 1000;
    put_type(r, tname, kind, d);
  }

  void base_type(Ref r) {
    Val enc = attr(r, AT_encoding);
    if (!enc) return;
    uint8_t encoding = attribute_low_byte(enc.v);
    uint32_t size = num(r, AT_byte_size);
    uint32_t kind = 199;
    switch (encoding) {
    case 1: kind = 15; size = unit(r.unit).address_size; break;
    case 2: kind = 150; size = 1; break;
    case 4: kind = size <= 4 ? 10 : size <= 8 ? 11 : size <= 12 ? 12 : 13; break;
    case 5: kind = size <= 1 ? 2 : size == 2 ? 4 : size <= 4 ? 6 : 8; break;
    case 6: kind = 2; size = 1; break;
    case 7: kind = size <= 1 ? 3 : size == 2 ? 5 : size <= 4 ? 7 : 9; break;
    case 8: kind = 3; size = 1; break;
    default: break;
    }
    if (kind == 199) return untyped(r, name(r));
    dbg::type_detail d;
    d.byte_size = size;
    put_type(r, name(r), kind, d);
  }

  void pointer_type(Ref r) {
    uint32_t target = reference(r, AT_type);
    uint32_t size = unit(r.unit).address_size;
    bool usable = true;
    if (Val bs = attr(r, AT_byte_size)) {
      if (is_constant(bs->form)) size = num(r, bs);
      else usable = false;
    }
    if (size == 0 || target == 0) usable = false;
    dbg::type_detail d;
    d.byte_size = size;
    uint32_t kind = 32;
    if (usable && size == in_.large_pointer_size) kind = 80;
    else if (usable && size == in_.small_pointer_size) kind = 79;
    if (kind != 32) d.referenced_type = target + 1000;
    put_type(r, name(r), kind, d);
  }

  void enumeration_type(Ref r) {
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
  static void put_name(std::vector<std::string>& names, size_t n, std::string_view name) {
    if (n < names.size())
      names[n].assign(name);
    else
      names.emplace_back(name);
  }

  // Aggregates are many and alike: their detail block and its lists are kept from one to the next.
  void structure_type(Ref r, bool is_structure) {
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
  Ref anonymous_aggregate(Ref k) {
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
  bool gather_members(const std::vector<Ref>& kids, bool is_structure, const std::vector<uint32_t>& prefix,
                      dbg::type_detail& d, size_t& locations, int level) {
    for (Ref k : kids) {
      if (tag(k) != TAG_member) continue;
      std::string_view member = name_view(k);
      uint32_t type = reference(k, AT_type);
      if (type == 0) return false;
      std::vector<uint32_t>& own = member_place_;  // its place in its aggregate; a union's have none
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
      if (locations == d.member_locations.size()) d.member_locations.emplace_back();
      std::vector<uint32_t>& place = d.member_locations[locations++];
      if (prefix.empty())
        place.assign(own.begin(), own.end());  // nearly every member: the list keeps its room
      else
        place = placed_after(prefix, own);
    }
    return true;
  }

  // A member location after its aggregate's: the two expressions run one after the other on the
  // base address; two plain offsets become one.
  static std::vector<uint32_t> placed_after(const std::vector<uint32_t>& outer, const std::vector<uint32_t>& inner) {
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
  static bool plain_offset(const std::vector<uint32_t>& e, uint32_t& offset) {
    if (e.empty() || e[0] != DW_OP_plus_uconst) return false;
    offset = 0;
    for (size_t i = 1, shift = 0; i < e.size(); ++i, shift += 7) {
      if (shift > 28) return false;
      offset |= (e[i] & 0x7F) << shift;
      if (!(e[i] & 0x80)) return i + 1 == e.size();
    }
    return false;
  }

  static void plus_uconst(uint32_t offset, std::vector<uint32_t>& e) {
    e.assign(1, DW_OP_plus_uconst);
    do {
      const uint32_t b = offset & 0x7F;
      offset >>= 7;
      e.push_back(offset ? b | 0x80 : b);
    } while (offset);
  }

  // Bit size and offset from the storage unit's most significant bit; 0 and 0 for whole members.
  void bitfield_of(Ref k, dbg::type_detail& d) {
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

  std::string referenced_entry_name(uint32_t offset) {
    Ref e = resolve(offset);
    std::string s = e.valid() ? name(e) : std::string();
    return s.empty() ? std::to_string(offset) : s;
  }

  // Element size and type by the type chain; false when the array cannot be described.
  bool element_of(Ref r, uint32_t& size, uint32_t& type) {
    uint32_t ref = reference(r, AT_type);
    for (int steps = 0; ref != 0 && steps < 256; ++steps) {
      Ref t = resolve(ref);
      if (!t.valid()) return false;
      Val bs = attr(t, AT_byte_size);
      type = type_number(t);
      switch (tag(t)) {
      case TAG_base: size = num(t, bs); return true;
      case TAG_structure: case TAG_union:
        size = num(t, bs);
        return bs && is_constant(bs->form) && size != 0;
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
      case TAG_array: case TAG_typedef: case TAG_const: case TAG_volatile:
        ref = reference(t, AT_type);
        break;
      default: return false;
      }
    }
    return false;
  }

  // Dimensions of an array and of the arrays it directly nests; false on a bound of an unknown form.
  bool dimensions_of(Ref r, dbg::type_detail& d) {
    for (int steps = 0; steps < 256; ++steps) {
      for (Ref k : children(r)) {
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

  void array_type(Ref r) {
    std::string tname = name_or_offset(r);
    uint32_t declared = num(r, AT_byte_size);
    dbg::type_detail d;
    uint32_t elem_size = 0, elem_type = 0;
    if (!element_of(r, elem_size, elem_type) || !dimensions_of(r, d) || d.member_types.empty())
      return untyped(r, tname);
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
  void array_rows(Ref r, const std::string& tname, const dbg::type_detail& whole) {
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

  ConvertInput& in_;
  DwarfTables& t_;
  uint8_t error_ = 0;       // of the symbol pass: it stops there
  uint8_t type_error_ = 0;  // of the type pass, which goes on
  std::vector<uint32_t> stack_;
  std::vector<LocationEntry> frame_base_;
  std::deque<std::vector<uint8_t>> cfa_storage_;  // the frame bases made from call frame information
  std::map<std::pair<uint32_t, int32_t>, Span> cfa_bases_;
  bool cfa_warned_ = false;
  LocationList locations_;  // of the data entry being converted
  LocationList frame_list_;  // the frame-base list of the function being entered
  std::vector<dbg::symbol_piece> pieces_;  // the data entry's symbols, for the store
  std::string offset_name_;  // followed_name's figures
  std::vector<std::pair<Span, dbg::debug_extra_record*>> frame_extras_;  // of the frame_base_ in use
  size_t next_frame_extra_ = 0;
  Ref frame_base_of_;  // the function frame_base_ was found for: its locals follow one another
  Ref frame_parent_;   // the parent entry whose function is frame_base_of_
  std::vector<std::pair<uint32_t, size_t>> unit_ends_;  // last entry offset and unit, units with entries
  bool unit_ends_found_ = false;
  std::vector<std::vector<Plan>> plans_;  // by abbreviation table, then abbreviation
  const Plan* plan_table_ = nullptr;      // the plans of abbreviation table plan_table_of_
  int plan_table_of_ = -1;
  Ref scope_parent_;  // the entry parent_low_ and parent_last_ were read from
  Ref dropped_parent_;  // the parent in_dropped_code last answered for
  bool parent_dropped_ = false;
  std::vector<uint8_t> constant_bytes_;                 // constant_expression's, until the symbol is stored
  std::vector<std::pair<uint32_t, uint32_t>> covered_;  // fill_gaps' ranges, their room kept
  LocationList implicit_objects_;                       // where an implicit pointer's object is
  bool frame_bases_read_ = false;
  struct Redeclared {
    int scope;  // the entry of the block or inlined copy that declares the name
    std::string_view name;
  };
  std::vector<Redeclared> redeclared_;
  Ref redeclared_in_;
  std::vector<CodeRange> hidden_, ranges_read_;
  std::vector<LocationEntry> kept_locations_;
  uint32_t function_entry_ = 0;  // of the data entry being read, for the empty entries of location views
  std::deque<std::vector<uint8_t>> implicit_storage_;   // the data entry's implicit pointers, until stored
  int implicit_depth_ = 0;
  std::vector<DeclaredType> declared_types_;
  dbg::type_detail aggregate_;  // structure_type's, its lists' room kept
  dbg::type_detail enumeration_;  // enumeration_type's, the same
  std::vector<Ref> kids_;       // structure_type's members
  std::vector<uint32_t> member_place_;  // gather_members' member location, its room kept
  std::map<std::pair<uint16_t, std::string>, uint32_t> defined_types_;  // named aggregates by tag and name
  Ref ranges_of_;     // the scope whose runs of code ranges_ holds (when ranges_found_)
  bool ranges_found_ = false;
  std::vector<CodeRange> ranges_;
  uint32_t parent_low_ = 0, parent_last_ = 0;
  size_t values_given_back_ = 0, bytes_given_back_ = 0;  // what give_back_converted released
  size_t entry_bytes_freed_ = 0;  // of the units converted since the heap last gave pages back
  static constexpr size_t entry_bytes_per_release = size_t{2} << 20;
  static constexpr size_t give_back_step = size_t{2} << 20;
};

}  // namespace

uint8_t convert_debug_entries(ConvertInput& in) {
  Converter c(in);
  return c.run();
}

}  // namespace zdb::readers
