#include "readers/dwarf_convert.h"

#include "readers/dwarf_convert_internal.h"

namespace zdb::readers {

namespace dwarf_conversion {

// Every unit's symbols, then every unit's types: the store's lists keep that order. When no
// reference leaves its unit, each unit is converted whole and its tables go at once (its type
// records held back until every symbol is in), so the tables and the records never peak together.
uint8_t Converter::run() {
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

bool Converter::symbol_pass(int u) {
  int n = count(u);
  for (int i = 0; i < n;) {
    int before = i;
    symbol_entry(u, i);
    if (error_) return false;
    if (i == before) ++i;
  }
  return true;
}

void Converter::type_pass(int u) {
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
bool Converter::references_stay_in_their_units() {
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
void Converter::give_back_converted(int next) {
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
    platform::discard_pages(t_.values.data() + values_given_back_,
                            (values_end - values_given_back_) * sizeof(StoredValue));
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

}  // namespace dwarf_conversion

uint8_t convert_debug_entries(ConvertInput& in) {
  dwarf_conversion::Converter c(in);
  return c.run();
}

}  // namespace zdb::readers
