#include "debuginfo/symbol_grid.h"

#include <string_view>
#include <unordered_map>

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_texts.h"
#include "debuginfo/type_names.h"
#include "shell/strutil.h"

namespace zdb::debuginfo {

namespace {

enum class address_column { none, address, register_name };

struct listing_row {
  bool listed = false;
  address_column address = address_column::none;
  bool description = true;
};

listing_row classify(const debug_symbol_record& s, uint8_t kind, uint8_t format, uint32_t pc) {
  const uint8_t a = s.attribute;
  const bool dwarf = format == 3 || format == 4;
  listing_row r;
  switch (kind) {
    case list_all:
      r.listed = true;
      r.description = format != 1;
      if (dwarf) {
        if (a == 0 || a == 1 || a == 4 || a == 8) r.address = address_column::address;
        else if (a == 2) r.address = address_column::register_name;
      } else if (format == 2) {
        if (a == 0 || a == 3 || a == 4 || a == 8 || a == 16 || a == 19) r.address = address_column::address;
        else if (a == 2 || a == 10) r.address = address_column::register_name;
      }
      return r;
    case list_functions:
    case list_globals:
      r.listed = format != 1 && a == (kind == list_functions ? 4 : 8);
      r.address = address_column::address;
      return r;
    case list_locals:
      r.listed = ((dwarf && (a == 1 || a == 98 || a == 99)) || (format == 2 && a == 1)) &&
                 unsigned_in_range(pc, s.scope_low, s.scope_high);
      r.address = address_column::address;
      return r;
    default:
      r.listed = (dwarf && a == 2) || (format == 2 && (a == 2 || a == 10));
      r.address = address_column::register_name;
      return r;
  }
}

// The type part of a description: many symbols share a type, so a listing keeps each number's
// answer (unless lookups are traced, where every resolution writes its lines).
class type_texts {
 public:
  type_texts() : keep_(!get_symbol_lookup_trace() && !get_load_trace()) {}
  std::string_view of(uint32_t type_number) {
    if (type_number < 256) return {};
    if (keep_) {
      if (auto it = known_.find(type_number); it != known_.end()) return it->second;
    }
    std::string_view text;
    debug_type_record* t = nullptr;
    if (find_type_record(type_number, t) && t) text = trim_blanks_view(type_name_view(static_cast<uint16_t>(t->kind)));
    if (keep_) known_.emplace(type_number, text);
    return text;
  }

 private:
  bool keep_;
  std::unordered_map<uint32_t, std::string_view> known_;
};

// "type, attribute" into `out` (a listing fills one buffer per column, row after row).
void describe(const debug_symbol_record& s, type_texts& types, std::string& out) {
  out.clear();
  const std::string_view type = types.of(s.type_number);
  const std::string_view attribute = trim_blanks_view(attribute_name_view(s.attribute));
  out += type;
  if (!type.empty() && !attribute.empty()) out += ", ";
  out += attribute;
}

}  // namespace

bool fill_symbol_grid(SymbolGrid& grid, uint8_t kind) {
  if (kind > list_registers) return false;
  if (!get_symbol_tree_root() && !get_symbol_list_head()) return false;
  grid.set_shape(4, 2, 1);
  const char* headers[] = {"Name", "Address", "Scope", "Description"};
  for (int c = 0; c < 4; ++c) {
    grid.set_cell(c, 0, headers[c]);
    grid.set_cell(c, 1, "");
  }
  const uint8_t format = get_debug_format();
  const uint32_t pc = kind == list_locals ? get_current_pc() : 0;
  const std::string empty;
  std::string address, scope, text;
  type_texts types;
  for_each_symbol([&](debug_symbol_record* s) {
      const listing_row r = classify(*s, kind, format, pc);
      if (!r.listed) return;
      const int row = grid.row_count() - 1;
      grid.set_cell(0, row, s->name);
      address.clear();
      if (r.address == address_column::address) {
        address += '$';
        append_hex_long(address, s->address);
      } else if (r.address == address_column::register_name) {
        address = "Register " + get_register_name(static_cast<int32_t>(s->address));
      }
      grid.set_cell(1, row, address);
      scope.assign(1, '$');
      append_hex_long(scope, s->scope_low);
      scope += "-$";
      append_hex_long(scope, s->scope_high);
      grid.set_cell(2, row, scope);
      if (r.description) describe(*s, types, text);
      else text.clear();
      grid.set_cell(3, row, text);
      grid.set_row_count(row + 2);
      for (int c = 0; c < 4; ++c) grid.set_cell(c, row + 1, empty);
  }, UINT32_MAX);
  if (grid.row_count() > 2) grid.set_row_count(grid.row_count() - 1);
  return true;
}

}  // namespace zdb::debuginfo
