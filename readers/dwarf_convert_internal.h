#pragma once
// The conversion of DWARF entries into the store, shared by its files: dwarf_convert.cpp (the passes),
// dwarf_convert_scopes.cpp (functions, inlined copies, blocks and their code), dwarf_convert_data.cpp
// (variables, parameters, constants and their locations) and dwarf_convert_types.cpp (types).
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pages.h"
#include "shell/messages.h"
#include "debuginfo/debug_store.h"
#include "readers/dwarf_convert.h"
#include "readers/dwarf_expr.h"

namespace zdb::readers::dwarf_conversion {

namespace dbg = zdb::debuginfo;
using Span = std::basic_string_view<uint8_t>;

enum : uint16_t {
  AT_location = 0x02,
  AT_name = 0x03,
  AT_byte_size = 0x0b,
  AT_bit_offset = 0x0c,
  AT_bit_size = 0x0d,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_const_value = 0x1c,
  AT_start_scope = 0x2c,
  AT_upper_bound = 0x2f,
  AT_abstract_origin = 0x31,
  AT_count = 0x37,
  AT_data_member_location = 0x38,
  AT_encoding = 0x3e,
  AT_external = 0x3f,
  AT_frame_base = 0x40,
  AT_specification = 0x47,
  AT_type = 0x49,
  AT_data_bit_offset = 0x6b,
  AT_declaration = 0x3c,
  AT_ranges = 0x55,
};

// The attributes the conversion reads, and each one's slot + 1 by name.
constexpr uint16_t asked_attributes[] = {
    AT_location,
    AT_name,
    AT_byte_size,
    AT_bit_offset,
    AT_bit_size,
    AT_low_pc,
    AT_high_pc,
    AT_const_value,
    AT_start_scope,
    AT_upper_bound,
    AT_abstract_origin,
    AT_count,
    AT_data_member_location,
    AT_encoding,
    AT_external,
    AT_frame_base,
    AT_specification,
    AT_type,
    AT_data_bit_offset,
    AT_declaration,
    AT_ranges,
};
constexpr auto asked_slot = [] {
  std::array<uint8_t, 0x80> slot{};
  for (size_t i = 0; i < std::size(asked_attributes); ++i) slot[asked_attributes[i]] = static_cast<uint8_t>(i + 1);
  return slot;
}();

enum : uint16_t {
  TAG_array = 0x01,
  TAG_enumeration = 0x04,
  TAG_formal_parameter = 0x05,
  TAG_label = 0x0a,
  TAG_lexical_block = 0x0b,
  TAG_member = 0x0d,
  TAG_pointer = 0x0f,
  TAG_compile_unit = 0x11,
  TAG_structure = 0x13,
  TAG_subroutine_type = 0x15,
  TAG_typedef = 0x16,
  TAG_union = 0x17,
  TAG_inlined_subroutine = 0x1d,
  TAG_subrange = 0x21,
  TAG_base = 0x24,
  TAG_const = 0x26,
  TAG_constant = 0x27,
  TAG_enumerator = 0x28,
  TAG_subprogram = 0x2e,
  TAG_variable = 0x34,
  TAG_volatile = 0x35,
};

inline bool is_block(uint16_t f) {
  return f == DW_FORM_block1 || f == DW_FORM_block2 || f == DW_FORM_block4 || f == DW_FORM_block;
}
inline bool is_constant(uint16_t f) {
  return f == DW_FORM_data1 || f == DW_FORM_data2 || f == DW_FORM_data4 || f == DW_FORM_data8 || f == DW_FORM_sdata ||
         f == DW_FORM_udata;
}
inline bool is_reference(uint16_t f) {
  return f == DW_FORM_ref_addr || f == DW_FORM_ref1 || f == DW_FORM_ref2 || f == DW_FORM_ref4 || f == DW_FORM_ref8 ||
         f == DW_FORM_ref_udata;
}

struct Ref {
  int unit = -1;
  int entry = -1;
  bool valid() const { return unit >= 0 && entry >= 0; }
};

class Converter {
 public:
  explicit Converter(ConvertInput& in) : in_(in), t_(in.tables) {}

  uint8_t run();

 private:
  bool symbol_pass(int u);
  void type_pass(int u);
  bool references_stay_in_their_units();
  void give_back_converted(int next);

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
    function_entry_parent_ = Ref{};
    redeclared_parent_ = Ref{};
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
    if (!plan.position[asked_slot[AT_specification] - 1] && !plan.position[asked_slot[AT_abstract_origin] - 1])
      return {};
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
  static bool may_have_origin(const Plan& p) {
    return p.position[asked_slot[AT_specification] - 1] || p.position[asked_slot[AT_abstract_origin] - 1];
  }
  [[gnu::always_inline]] Followed followed(Ref r, const DebugInformationUnit& x, const DebugInformationEntry& e,
                                           const Plan& p) {
    auto view = [](Span b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
    };
    Followed f;
    f.name = view(bytes(r, planned(x, e, p, AT_name)));
    f.type = reference(r, planned(x, e, p, AT_type));
    Val ext = planned(x, e, p, AT_external);
    if ((f.name.empty() || !f.type || !ext) && may_have_origin(p)) {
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
    if (const std::string_view s = own_name(r); !s.empty()) return s;
    offset_name_ = std::to_string(entry(r).entry_offset);
    return offset_name_;
  }
  // The name's bytes (at most 255), the entry's or its origin's; empty when neither has one.
  std::string_view own_name(Ref r) {
    auto view = [](Span b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 255));
    };
    std::string_view s = view(bytes(r, attr(r, AT_name)));
    Ref o;
    if (s.empty() && (o = origin(r)).valid()) s = view(bytes(o, attr(o, AT_name)));
    return s;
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
  void symbol_entry(int u, int& i);
  std::pair<uint32_t, uint32_t> program_range();
  std::pair<uint32_t, uint32_t> scope_of(Ref r);
  // A scope's code before its start_scope: a local's is its parent's, found once for its siblings.
  std::pair<uint32_t, uint32_t> scope_bounds(Ref r, const DebugInformationEntry& e) {
    if (e.depth >= 2 && std::max(0, e.parent) == scope_parent_.entry && r.unit == scope_parent_.unit)
      return {parent_low_, parent_last_};
    return scope_bounds_of(r);
  }
  std::pair<uint32_t, uint32_t> scope_bounds_of(Ref r);
  void function_entry(Ref r);
  bool inlined_copy_entry(Ref r, uint32_t& address);

  // ---- Code the linker dropped ----
  // Nothing of the program lies at address 0.
  bool nothing_at_zero() { return in_.image.code_low_address > 0; }

  bool dropped_code(Ref s);
  // Siblings share the answer: looked up here, found by dropped_code_around for a new parent.
  bool in_dropped_code(Ref r) {
    const int parent = entry(r).parent;
    if (parent == dropped_parent_.entry && r.unit == dropped_parent_.unit) return parent_dropped_;
    return dropped_code_around(r);
  }
  bool dropped_code_around(Ref r);
  bool parent_has_code(Ref r);

  // A constant the compiler put in the entry instead of a location: an expression that yields it.
  static constexpr uint8_t op_constu = 0x10, op_consts = 0x11;
  Span constant_expression(Ref r, const Val& v);
  void data_entry(Ref r);
  void put_pieces(Ref r, const Followed& f, uint8_t base, bool reusable, uint32_t lo, uint32_t hi);

  // ---- Code ranges ----
  using CodeRange = std::pair<uint32_t, uint32_t>;  // first and last address

  // Siblings share their holder's runs: looked up here, read by code_ranges_of for a new holder.
  const std::vector<CodeRange>* code_ranges(Ref r) {
    if (!in_.ranges_section || in_.ranges_section->empty()) return nullptr;
    const DebugInformationEntry& e = entry(r);
    if (e.depth == 0) return nullptr;
    const int holder = e.depth == 1 ? 0 : std::max(0, e.parent);
    if (r.unit == ranges_of_.unit && holder == ranges_of_.entry) return ranges_found_ ? &ranges_ : nullptr;
    return code_ranges_of(Ref{r.unit, holder});
  }
  const std::vector<CodeRange>* code_ranges_of(Ref holder);
  void read_ranges(int u, uint32_t offset, std::vector<CodeRange>& out);
  static constexpr size_t max_code_ranges = 1001;

  dbg::debug_extra_record* frame_extra(const LocationEntry& l);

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
      l.frame_index = LocationEntry::no_frame_index;
      return l;
    }
  };

  // ---- Locals a nested scope declares again ----
  // Most functions declare no name again: siblings of such a function's locals return here.
  // true when it changed the locations.
  bool hide_redeclared(Ref r, std::string_view name, LocationList& locations) {
    if (depth(r) < 2 || locations.n == 0 || !hides_some(r, name)) return false;
    hide_in(locations);
    return true;
  }
  // Whether a nested scope declares the name again: its code is then in hidden_.
  bool hides_some(Ref r, std::string_view name) {
    const int scope = entry(r).parent;
    if (scope == redeclared_parent_.entry && r.unit == redeclared_parent_.unit && !redeclared_here_) return false;
    return hidden_in(r, name);
  }
  bool hidden_in(Ref r, std::string_view name);
  void hide_in(LocationList& locations);
  void gather_redeclared(Ref fn);
  Span typed_operands(int u, Span expr);
  uint8_t base_type_code(int u, uint32_t offset);
  void evaluate(int u, Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out);
  bool implicit_pointer(Span expr, uint32_t lo, uint32_t hi, LocationList& out);
  static LocationEntry& stopped(LocationEntry& l, Span expr);
  void fill_gaps(LocationList& out, size_t from, uint32_t lo, uint32_t hi);
  void frame_split(Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out);
  uint32_t find_section_base(uint32_t address);
  void read_location_list(int u, uint32_t offset, uint32_t lo, uint32_t hi, LocationList& out);
  // Both shared by siblings: looked up here, found by the _of functions for a new parent.
  uint32_t entry_of_function(Ref r) {
    const int parent = entry(r).parent;
    if (parent == function_entry_parent_.entry && r.unit == function_entry_parent_.unit) return parent_function_entry_;
    return entry_of_function_of(r);
  }
  uint32_t entry_of_function_of(Ref r);
  void find_frame_base(Ref r) {
    const int parent = entry(r).parent;
    if (frame_base_of_.valid() && parent >= 0 && parent == frame_parent_.entry && r.unit == frame_parent_.unit) return;
    find_frame_base_of(r);
  }
  void find_frame_base_of(Ref r);
  bool cfa_frame_bases(uint32_t lo, uint32_t hi);

  // ---- Type pass ----
  void put_type(Ref r, const std::string& tname, uint32_t kind, const dbg::type_detail& d);

  // ---- Types a unit only declares ----
  bool declared_only(Ref r);
  struct DeclaredType {
    uint16_t tag;
    std::string name;
    uint32_t number;
  };
  void complete_declared_types();
  void untyped(Ref r, const std::string& tname) { put_type(r, tname, 199, {}); }

  void type_entry(int u, int i);
  void referring_type(Ref r, const std::string& tname, uint32_t kind);
  void base_type(Ref r);
  void pointer_type(Ref r);
  void enumeration_type(Ref r);
  static void put_name(std::vector<std::string>& names, size_t n, std::string_view name);
  void structure_type(Ref r, bool is_structure);
  Ref anonymous_aggregate(Ref k);

  bool gather_members(const std::vector<Ref>& kids, bool is_structure, const std::vector<uint32_t>& prefix,
                      dbg::type_detail& d, size_t& locations, int level);

  static std::vector<uint32_t> placed_after(const std::vector<uint32_t>& outer, const std::vector<uint32_t>& inner);
  static bool plain_offset(const std::vector<uint32_t>& e, uint32_t& offset);
  static void plus_uconst(uint32_t offset, std::vector<uint32_t>& e);
  void bitfield_of(Ref k, dbg::type_detail& d);
  std::string referenced_entry_name(uint32_t offset);
  bool element_of(Ref r, uint32_t& size, uint32_t& type);
  bool dimensions_of(Ref r, dbg::type_detail& d);
  void array_type(Ref r);
  void array_rows(Ref r, const std::string& tname, const dbg::type_detail& whole);

  ConvertInput& in_;
  DwarfTables& t_;
  uint8_t error_ = 0;       // of the symbol pass: it stops there
  uint8_t type_error_ = 0;  // of the type pass, which goes on
  std::vector<uint32_t> stack_;
  std::vector<LocationEntry> frame_base_;
  std::deque<std::vector<uint8_t>> cfa_storage_;  // the frame bases made from call frame information
  std::map<std::pair<uint32_t, int32_t>, Span> cfa_bases_;
  bool cfa_warned_ = false;
  LocationList locations_;                 // of the data entry being converted
  LocationList frame_list_;                // the frame-base list of the function being entered
  std::vector<dbg::symbol_piece> pieces_;  // the data entry's symbols, for the store
  std::string offset_name_;                // followed_name's figures
  std::vector<std::pair<Span, dbg::debug_extra_record*>> frame_extras_;  // of the frame_base_ in use
  std::vector<dbg::debug_extra_record*> frame_extra_at_;                 // the same by frame_base_ index
  size_t next_frame_extra_ = 0;
  Ref frame_base_of_;  // the function frame_base_ was found for: its locals follow one another
  Ref frame_parent_;   // the parent entry whose function is frame_base_of_
  std::vector<std::pair<uint32_t, size_t>> unit_ends_;  // last entry offset and unit, units with entries
  bool unit_ends_found_ = false;
  std::vector<std::vector<Plan>> plans_;  // by abbreviation table, then abbreviation
  const Plan* plan_table_ = nullptr;      // the plans of abbreviation table plan_table_of_
  int plan_table_of_ = -1;
  Ref scope_parent_;    // the entry whose children's scope parent_low_ and parent_last_ hold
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
  bool redeclared_here_ = false;  // whether one is inside redeclared_parent_
  int redeclared_end_ = 0;        // the end of that parent's subtree
  Ref redeclared_in_;
  Ref redeclared_parent_;     // the parent entry in_function_ was found for
  bool in_function_ = false;  // whether that parent's outermost scope is a function
  std::vector<CodeRange> hidden_, ranges_read_;
  std::vector<LocationEntry> kept_locations_;
  uint32_t function_entry_ = 0;         // of the data entry being read, for the empty entries of location views
  Ref function_entry_parent_;           // the parent entry entry_of_function last answered for
  uint32_t parent_function_entry_ = 0;  // and its answer
  std::deque<std::vector<uint8_t>> implicit_storage_;  // the data entry's implicit pointers, until stored
  int implicit_depth_ = 0;
  std::vector<DeclaredType> declared_types_;
  dbg::type_detail aggregate_;          // structure_type's, its lists' room kept
  dbg::type_detail enumeration_;        // enumeration_type's, the same
  std::vector<Ref> kids_;               // structure_type's members
  std::vector<Ref> subranges_;          // dimensions_of's
  dbg::type_detail array_;              // array_type's, its lists' room kept
  std::vector<uint32_t> member_place_;  // gather_members' member location, its room kept
  std::map<std::pair<uint16_t, std::string>, uint32_t> defined_types_;  // named aggregates by tag and name
  Ref ranges_of_;  // the scope whose runs of code ranges_ holds (when ranges_found_)
  bool ranges_found_ = false;
  std::vector<CodeRange> ranges_;
  uint32_t parent_low_ = 0, parent_last_ = 0;
  size_t values_given_back_ = 0, bytes_given_back_ = 0;  // what give_back_converted released
  size_t entry_bytes_freed_ = 0;                         // of the units converted since the heap last gave pages back
  static constexpr size_t entry_bytes_per_release = size_t{2} << 20;
  static constexpr size_t give_back_step = size_t{2} << 20;

  // What pieces_ hold when they are a local's in its frame, alike for every local of that scope but
  // for the expression: the next such local of the scope only puts its own expression in them.
  struct FramePieces {
    bool valid = false;
    int unit = -1;
    uint32_t frame = 0;  // frame_generation_ then
    uint32_t lo = 0, hi = 0;
    uint8_t base = 0;
    size_t n = 0;
  } frame_pieces_;
  uint32_t frame_generation_ = 0;  // changes with frame_base_
};

}  // namespace zdb::readers::dwarf_conversion
