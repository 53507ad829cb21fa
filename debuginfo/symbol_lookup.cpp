#include "debuginfo/symbol_lookup.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/load_trace.h"
#include "debuginfo/register_names.h"
#include "debuginfo/symbol_index.h"
#include "debuginfo/type_names.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::debuginfo {

location_evaluator_record location_evaluator;
void set_location_evaluator(decltype(location_evaluator_record::evaluate) evaluate) {
  location_evaluator.evaluate = std::move(evaluate);
}
symbol_lookup_state_record symbol_lookup_state;

void reset_symbol_lookup_state() { symbol_lookup_state = symbol_lookup_state_record{}; }
void set_lookup_extra(const lookup_result_extra& extra) { lookup_extra() = extra; }
lookup_result_extra& lookup_extra() { return symbol_lookup_state.core[current_core() == 2 ? 1 : 0]; }

bool is_inlined_copy(const debug_symbol_record* s) {
  for (const debug_extra_record* e = s->extra.get(); e; e = e->next.get())
    if (e->type == extra_inlined_call) return true;
  return false;
}

std::vector<uint32_t> function_entries(std::string_view name) {
  std::vector<uint32_t> out;
  const uint8_t out_of_scope = get_symbol_out_of_scope();  // a question, not a lookup: the flag stays
  debug_symbol_record* s = find_symbol_by_name(name, 0);
  set_symbol_out_of_scope(out_of_scope);
  if (!s) return out;
  // The functions' own code first, then the copies inlined into other functions.
  for (const bool inlined : {false, true})
    for (debug_symbol_record* e = chain_of(s) ? chain_of(s)->member : s; e; e = e->chain)
      if (e->attribute == 4 && is_inlined_copy(e) == inlined &&
          std::find(out.begin(), out.end(), e->address) == out.end())
        out.push_back(e->address);
  return out;
}

namespace {

bool dwarf_format() {
  const uint8_t f = get_debug_format();
  return f == 3 || f == 4;
}

std::string hex(uint32_t v, int digits) { return shell::hex_long(v).substr(static_cast<size_t>(8 - digits)); }

// ---- Trace: the load trace file gets decimal numbers, the command window (FINDVAR) hex ----
void trace_file(std::string_view text) { trace_writeln(text); }
void trace_window(std::string_view text) {
  if (get_symbol_lookup_trace()) shell::status_writeln(text);
}
void trace(std::string_view text) {
  trace_file(text);
  trace_window(text);
}
void trace_number(std::string_view label, uint32_t v, std::string_view window_tail = {}) {
  trace_file(std::string(label) + std::to_string(v));
  trace_window(std::string(label) + hex(v, 8) + std::string(window_tail));
}

// Texts are built only while a trace is on: listings resolve a type for every symbol.
bool tracing() { return get_load_trace() || get_symbol_lookup_trace(); }

void trace_more_bytes(const debug_more_record* d) {
  if (!get_symbol_lookup_trace() || !d || d->more_bytes.empty()) return;
  std::string line = "More: ";
  trace_window(line);
  line = "  ";
  for (size_t i = 0; i < d->more_bytes.size(); ++i) {
    line += hex(d->more_bytes[i], 2);
    if (i % 16 == 15 || i + 1 == d->more_bytes.size()) {
      trace_window(line);
      line = "  ";
    }
  }
}

// ---- Type resolution ----
bool resolve_lookup_type() {
  const uint8_t format = get_debug_format();
  for (int step = 0; get_lookup_type_number() >= 256; ++step) {
    const uint32_t n = get_lookup_type_number();
    debug_type_record* t = step < max_type_chain_steps ? find_type_by_number(n) : nullptr;
    if (!t) {
      if (tracing()) trace("ERROR - Missing type " + hex(n, 4));
      return false;
    }
    if (tracing()) {
      trace("  Extended type for type " + hex(n, 4) + " is " + hex(t->kind, 4));
      trace_more_bytes(t->more.get());
    }
    set_lookup_type_record(t);
    set_lookup_type_detail(t->more.get());
    symbol_lookup_state.more_cursor = 0;
    uint32_t next = t->kind;
    if (format == 3 && (next == 'T' || next == 'n')) next = t->more ? t->more->referenced_type : 0;
    set_lookup_type_number(next);
  }
  return true;
}

bool set_type(uint32_t number) {
  set_lookup_type_number(number);
  return resolve_lookup_type();
}

// ---- IEEE-695 more bytes ----
bool read_more_number() {
  auto& st = symbol_lookup_state;
  const debug_more_record* d = get_lookup_type_detail();
  if (!d) return false;
  const auto& b = d->more_bytes;
  size_t c = st.more_cursor;
  if (c >= b.size()) return false;
  const uint8_t first = b[c];
  if (first < 128) {
    st.more_number = first;
    st.more_cursor = static_cast<uint16_t>(c + 1);
    return true;
  }
  const size_t n = first - 128u;
  if (n > 8 || c + 1 + n > b.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[c + 1 + i];  // the low 32 bits of longer numbers
  st.more_number = v;
  st.more_cursor = static_cast<uint16_t>(c + 1 + n);
  return true;
}

bool read_more_name() {
  auto& st = symbol_lookup_state;
  const debug_more_record* d = get_lookup_type_detail();
  if (!d) return false;
  const auto& b = d->more_bytes;
  const size_t c = st.more_cursor;
  if (c >= b.size() || b[c] >= 128 || c + 1 + b[c] > b.size()) return false;
  st.more_name.assign(reinterpret_cast<const char*>(b.data()) + c + 1, b[c]);
  st.more_cursor = static_cast<uint16_t>(c + 1 + b[c]);
  return true;
}

// ---- Pointer values ----
uint32_t read_pointer(uint8_t& lookup_class, uint32_t address, uint8_t size) {
  if (lookup_class == 2 || lookup_class == 10) {
    lookup_class = 0;
    return read_debug_register(address);
  }
  switch (size) {
    case 1: return symbol_read_byte(address);
    case 2: return symbol_read_word(address);
    case 4: return symbol_read_long(address);
    default: return 0;
  }
}

// The value of the pointer the lookup state designates. A value that lives nowhere (a computed
// location) is the pointer itself; from then on the lookup designates the object it points to.
uint32_t pointer_value(bool small) {
  auto& x = lookup_extra();
  if (x.value_held) {
    x.value_held = false;
    x.value_bytes.clear();
    set_lookup_symbol_kind(0);
    return get_lookup_address();
  }
  uint8_t cls = get_lookup_class();
  const uint32_t v = small ? read_small_pointer(cls, get_lookup_address()) : read_large_pointer(cls, get_lookup_address());
  set_lookup_class(cls);
  return v;
}

uint32_t builtin_size(uint32_t t) {
  switch (t) {
    case 2: case 3: case 19: case 0: case 1: return 1;
    case 4: case 5: case 21: case 22: case 23: case 24: return 2;
    case 8: case 9: case 11: case 12: case 13: return 8;
    default: return 4;
  }
}

// Size of a variable that completes an array bound; 0 for types that cannot.
uint32_t bound_variable_size(uint32_t t) {
  switch (t) {
    case 2: case 3: case 19: return 1;
    case 4: case 5: case 21: case 22: case 23: case 24: return 2;
    case 6: case 7: case 16: case 17: case 18: case 20: return 4;
    default: return 0;
  }
}

// "[digits]" or "[-digits]" at the front of the text, taken off it; false for anything else. A
// negative index is kept as its two's complement: the address steps back.
bool take_group(std::string_view& text, uint32_t& index) {
  if (text.size() < 3 || text[0] != '[') return false;
  const size_t close = text.find(']');
  const bool negative = text[1] == '-';
  const size_t first = negative ? 2 : 1;
  if (close == std::string_view::npos || close <= first) return false;
  uint64_t v = 0;
  for (size_t i = first; i < close; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > (negative ? 0x80000000u : 0xFFFFFFFFu)) return false;
  }
  index = negative ? static_cast<uint32_t>(0 - v) : static_cast<uint32_t>(v);
  text.remove_prefix(close + 1);
  return true;
}

void step_address(uint32_t index, uint64_t stride, uint64_t element_size) {
  // Modulo 2^32: an index of -1 steps back one element.
  set_lookup_address(static_cast<uint32_t>(get_lookup_address() + uint64_t{index} * stride * element_size));
}

// The text with what stands between brackets blanked to '0': the '-' of a negative index is no "->".
std::string outside_brackets(std::string_view text) {
  std::string out(text);
  int depth = 0;
  for (char& c : out) {
    if (c == '[')
      ++depth;
    else if (c == ']' && depth > 0)
      --depth;
    else if (depth > 0)
      c = '0';
  }
  return out;
}

// The groups of one array of the given bounds; `leading` adds a group that steps over whole arrays.
bool index_array(std::string_view& text, std::span<const uint32_t> bounds, uint32_t element_size, bool leading) {
  uint64_t all = 1;
  for (uint32_t b : bounds) all *= b;
  uint32_t index = 0;
  if (leading) {
    if (!take_group(text, index)) return false;
    step_address(index, all, element_size);
  }
  for (size_t i = 0; i < bounds.size(); ++i) {
    if (!take_group(text, index)) return false;
    uint64_t stride = 1;
    for (size_t j = i + 1; j < bounds.size(); ++j) stride *= bounds[j];
    step_address(index, stride, element_size);
  }
  return text.empty();
}

bool complete_bounds(const debug_more_record& d, dyn_lw_array& bounds, uint32_t pc) {
  bounds.assign(d.member_types.begin(), d.member_types.end());
  for (size_t i = 0; i < bounds.size(); ++i) {
    if (i >= d.flags.size() || !d.flags[i]) continue;
    symbol_details v;
    if (i >= d.names.size() || !lookup_symbol_details(d.names[i], pc, v) || !v.symbol) return false;
    if (v.lookup_class == 2) {
      bounds[i] += read_debug_register(v.address);
    } else if (v.lookup_class == 1 || v.lookup_class == 8 || v.lookup_class == 98 || v.lookup_class == 99) {
      switch (bound_variable_size(v.type_number)) {
        case 1: bounds[i] += symbol_read_byte(v.address); break;
        case 2: bounds[i] += symbol_read_word(v.address); break;
        case 4: bounds[i] += symbol_read_long(v.address); break;
        default: return false;
      }
    }
  }
  return true;
}

bool array_with_groups(std::string_view w, uint32_t pc) {
  const debug_more_record* d = get_lookup_type_detail();
  if (!d || lookup_extra().value_held) return false;
  dyn_lw_array bounds;
  if (!complete_bounds(*d, bounds, pc)) return false;
  std::string_view text = w.substr(w.find('['));
  const size_t groups = static_cast<size_t>(std::count(text.begin(), text.end(), '['));
  if (groups >= bounds.size()) {
    if (!index_array(text, bounds, d->byte_size, false)) return false;
    return set_type(d->element_type);
  }
  // Fewer indexes than dimensions designate a row: an array of the dimensions left, whose type the
  // reader numbers just past the whole array's (a store without it has no rows).
  const debug_type_record* whole = get_lookup_type_record();
  if (!whole || whole->kind != 90) return false;
  uint32_t index = 0;
  for (size_t i = 0; i < groups; ++i) {
    if (!take_group(text, index)) return false;
    uint64_t stride = 1;
    for (size_t j = i + 1; j < bounds.size(); ++j) stride *= bounds[j];
    step_address(index, stride, d->byte_size);
  }
  const uint32_t element = d->element_type;
  if (!text.empty() || !set_type(whole->number + static_cast<uint32_t>(groups))) return false;
  const debug_more_record* row = get_lookup_type_detail();
  return get_lookup_type_number() == 90 && row && row->element_type == element &&
         row->member_types.size() == bounds.size() - groups &&
         std::equal(row->member_types.begin(), row->member_types.end(), d->member_types.begin() + groups);
}

bool pointed_scalar(uint32_t t) { return (t >= 2 && t <= 24) || t == 83 || t == 85; }

bool pointer_with_groups(std::string_view w) {
  const uint32_t pointer_type = get_lookup_type_number();
  const debug_more_record* d = get_lookup_type_detail();
  if (!d) return false;
  const uint32_t pointed = d->referenced_type;
  set_lookup_address(pointer_value(pointer_type == 79));
  if (!set_type(pointed)) return false;
  // A built-in pointed type has no record of its own: its size is the built-in one.
  auto element_size = [&] {
    const debug_more_record* now = get_lookup_type_detail();
    return pointed < 256 || !now ? builtin_size(get_lookup_type_number()) : now->byte_size;
  };
  std::string_view text = w.substr(w.find('['));
  uint32_t index = 0;
  const uint32_t t = get_lookup_type_number();
  auto through_pointer = [] {
    if (get_lookup_storage() == 2) set_lookup_storage(8);
  };
  if (pointed_scalar(t)) {
    if (!take_group(text, index) || !text.empty()) return false;
    step_address(index, 1, element_size());
    through_pointer();
    return true;
  }
  if (t == 79 || t == 80) {
    const bool small = t == 79;
    for (;;) {
      if (!take_group(text, index)) return false;
      step_address(index, 1, element_size());
      if (text.empty()) {
        through_pointer();
        return true;
      }
      const debug_more_record* p = get_lookup_type_detail();
      if (!p || !set_type(p->referenced_type)) return false;
      const uint32_t n = get_lookup_type_number();
      if (!((n >= 2 && n <= 24) || (n >= 78 && n <= 80) || n == 83 || n == 85)) return false;
      uint8_t cls = get_lookup_class();
      set_lookup_address(small ? read_small_pointer(cls, get_lookup_address())
                               : read_large_pointer(cls, get_lookup_address()));
      set_lookup_class(cls);
    }
  }
  if (t == 90) {
    const debug_more_record* a = get_lookup_type_detail();
    if (!a || !index_array(text, a->member_types, a->byte_size, true)) return false;
    through_pointer();
    return set_type(a->element_type);
  }
  set_lookup_type_number(0);
  return false;
}

// ---- Dereference ----
bool dereference_step() {
  const uint32_t t = get_lookup_type_number();
  const uint32_t before = get_lookup_address();
  if (t >= 32 && t <= 57) {
    set_lookup_address(pointer_value(false));
    set_lookup_type_number(t - 32);
  } else if (t == 79 || t == 80) {
    if (dwarf_format()) {
      const debug_more_record* d = get_lookup_type_detail();
      set_lookup_address(pointer_value(t == 79));
      if (!d || !set_type(d->referenced_type)) return false;
    } else {
      if (!read_more_number() || !set_type(symbol_lookup_state.more_number)) return false;
      set_lookup_address(pointer_value(t == 79));
    }
  } else {
    if (t != 83) trace("  ERROR - Extended symbol type;");
    return false;
  }
  trace_file("  Dereferencing");
  trace_window("Dereferencing");
  trace_file("   Old Address = " + hex(before, 8));
  trace_window("   Old Address = $" + hex(before, 8));
  trace_file(" New Address = " + hex(get_lookup_address(), 8));
  trace_window(" New Address = $" + hex(get_lookup_address(), 8));
  return true;
}

// ---- Member steps ----
struct member_context {
  uint32_t pc = 0;
  uint32_t frame_base = 0;
  uint8_t address_size = 4;
};

bool evaluate_location(std::span<const uint8_t> bytes, uint8_t address_size, uint32_t frame_base, bool push,
                       uint32_t initial, location_result& out) {
  if (!location_evaluator.evaluate) return false;
  out = location_evaluator.evaluate(bytes.data(), static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0xFFFF)),
                                    address_size, frame_base, push ? 1 : 0, initial);
  return out.kind == location_kind::address || out.kind == location_kind::value;
}

std::optional<size_t> member_index(const debug_more_record& d, std::string_view name) {
  for (size_t i = 0; i < d.names.size() && i < d.member_types.size(); ++i)
    if (d.names[i] == name) return i;
  return std::nullopt;
}

bool enter_member(std::string_view w, std::string_view name, const member_context& c, int& pending) {
  const uint32_t t = get_lookup_type_number();
  const debug_more_record* d = get_lookup_type_detail();
  if ((t != 83 && t != 85) || !d) return false;
  auto& x = lookup_extra();
  const auto i = member_index(*d, name);
  if (!i) return false;
  if (get_lookup_storage() == 2 || get_lookup_storage() == 10) {
    // A structure held in a register: its members are parts of the register's value, not registers.
    set_lookup_address(read_debug_register(get_lookup_address()));
    x.value_held = true;
    x.value_bytes.clear();
    set_lookup_storage(99);
    set_lookup_class(99);
  }
  if (x.value_held) {
    // A value without an address: the member is its slice of the value's bytes.
    uint32_t offset = 0;
    if (*i < d->member_locations.size()) {
      location_result r;
      const auto& loc = d->member_locations[*i];
      const std::vector<uint8_t> bytes(loc.begin(), loc.end());
      if (!evaluate_location(bytes, c.address_size, 0, true, 0, r)) return false;
      offset = r.value;
    } else if (t == 83) {
      return false;
    }
    const uint32_t whole_size = d->byte_size;
    x.bit_size = *i < d->member_bit_sizes.size() ? d->member_bit_sizes[*i] : 0;
    x.bit_offset = *i < d->member_bit_offsets.size() ? d->member_bit_offsets[*i] : 0;
    if (!set_type(d->member_types[*i])) return false;
    const uint32_t size = resolved_type_size(get_lookup_type_number(), get_lookup_type_record());
    if (!x.nowhere.empty()) {
      // A member of an object in pieces: shown when its own bytes were all kept, optimised away when
      // none were.
      x.nowhere = held_member_bytes(x.nowhere, 0, whole_size, offset, size);
      const auto kept = std::count(x.nowhere.begin(), x.nowhere.end(), 0);
      if (kept == 0) x.location_unavailable = true;
      if (kept != static_cast<std::ptrdiff_t>(x.nowhere.size())) return false;
      x.nowhere.clear();
    }
    x.value_bytes = held_member_bytes(x.value_bytes, get_lookup_address(), whole_size, offset, size);
    uint32_t v = 0;
    for (size_t k = 0; k < x.value_bytes.size() && k < 4; ++k) v = (v << 8) | x.value_bytes[k];
    set_lookup_address(v);
    if (w.find('[') != std::string_view::npos) return false;  // an array in a value: no element addresses
    return true;
  }
  // A union's members start with it, unless some are placed further on (an anonymous structure's).
  if (t == 83 || (t == 85 && *i < d->member_locations.size())) {
    if (*i >= d->member_locations.size()) return false;
    const auto& loc = d->member_locations[*i];
    if (get_debug_format() == 4) {
      if (loc.empty()) return false;
      set_lookup_address(get_lookup_address() + loc[0]);
    } else {
      location_result r;
      const std::vector<uint8_t> bytes(loc.begin(), loc.end());
      if (!evaluate_location(bytes, c.address_size, c.frame_base, true, get_lookup_address(), r)) return false;
      set_lookup_address(r.value);
    }
  }
  x.bit_size = *i < d->member_bit_sizes.size() ? d->member_bit_sizes[*i] : 0;
  x.bit_offset = *i < d->member_bit_offsets.size() ? d->member_bit_offsets[*i] : 0;
  if (!set_type(d->member_types[*i])) return false;
  bool ok = true;
  apply_array_indexes(ok, w, c.pc, pending);
  return ok;
}

bool member_steps(std::string_view s, const member_context& c, int& pending) {
  const std::string masked = outside_brackets(s);  // separators outside the indexes only
  const std::string_view m = masked;
  for (std::string_view bad : {"..", ".-", "--"})
    if (m.find(bad) != std::string_view::npos) return false;
  if (m.empty() || m.back() == '.' || m.back() == '-') return false;
  std::vector<size_t> starts;
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] != '.' && m[i] != '-' && (i == 0 || m[i - 1] == '.' || m[i - 1] == '-')) starts.push_back(i);
  auto word = [&](size_t k) {
    const size_t end = m.find_first_of(".-", starts[k]);
    return s.substr(starts[k], end == std::string_view::npos ? std::string_view::npos : end - starts[k]);
  };
  bool ok = true;
  apply_array_indexes(ok, word(0), c.pc, pending);
  if (!ok) return false;
  for (size_t k = 1; k < starts.size(); ++k) {
    const std::string_view w = word(k);
    if (starts[k] == 0) return false;
    const char sep = s[starts[k] - 1];
    if (sep == '.') {
      if (!enter_member(w, w.substr(0, w.find('[')), c, pending)) return false;
    } else if (sep == '-' && w.front() == '>') {
      const uint32_t t = get_lookup_type_number();
      const debug_more_record* d = get_lookup_type_detail();
      if ((t != 79 && t != 80) || !d) return false;
      const uint32_t target = d->referenced_type;
      const uint32_t value = pointer_value(t == 79);
      if (!set_type(target)) return false;
      set_lookup_address(value);
      if (get_lookup_storage() == 2) set_lookup_storage(8);
      const std::string_view rest = w.substr(1);
      if (!enter_member(w, rest.substr(0, rest.find('[')), c, pending)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ieee_member_step(std::string_view name) {
  uint32_t t = get_lookup_type_number();
  if ((t >= 32 && t <= 57) || t == 79 || t == 80) {
    if (!dereference_step()) return false;
    t = get_lookup_type_number();
  }
  if (t != 83 && t != 85) return false;
  auto& st = symbol_lookup_state;
  st.more_cursor = 0;
  if (!read_more_number()) return false;  // the structure's size
  for (;;) {
    if (!read_more_name() || !read_more_number()) return false;
    const uint32_t type = st.more_number;
    if (!read_more_number()) return false;
    if (st.more_name == name) {
      set_lookup_address(get_lookup_address() + st.more_number);
      return set_type(type);
    }
  }
}

// ---- The primary symbol ----

// A function name means the function itself, not a copy inlined into the code around the PC.
debug_symbol_record* out_of_line(debug_symbol_record* s) {
  if (!s || s->attribute != 4 || !is_inlined_copy(s)) return s;
  debug_symbol_record* e = chain_of(s) ? chain_of(s)->member : s;
  for (; e; e = e->chain)
    if (e->attribute == 4 && !is_inlined_copy(e)) return e;
  return s;
}

void trace_symbol(const debug_symbol_record* s) {
  trace_window(s->name + " is of type $" + hex(s->attribute, 2));
  trace("  base attr = " + hex(s->attribute, 2) + " type = " + hex(s->type_number, 4));
  switch (s->attribute) {
    case 1: trace_number("  Stack offset    = ", s->address); break;
    case 2: trace_number("  Living Register number = ", s->address); break;
    case 3: trace_number("  Static address  = ", s->address); break;
    case 8: trace_number("  Global address  = ", s->address); break;
    case 10:
      trace_number("  Locked Register number = ", s->address,
                   "(Register " + get_register_name(static_cast<int32_t>(s->address)) + ")");
      break;
    default: trace("  Not yet implemented"); break;
  }
}

// Sets the lookup address from the symbol's location; false when it cannot be had.
bool form_address(debug_symbol_record* s, member_context& c) {
  const uint8_t format = get_debug_format();
  const uint8_t a = s->attribute;
  auto& x = lookup_extra();
  if (format == 3) {
    if (symbol_target_running() && (a == 2 || a == 96 || a == 97)) return false;
    if (a != 98 && a != 99) return true;
    if (!s->more) return x.location_unavailable = true, false;
    c.address_size = s->more->pointer_size;
    uint32_t frame_base = 0;
    location_result r;
    if (a == 98) {
      if (!s->extra || !evaluate_location(s->extra->data, c.address_size, 0, false, 0, r))
        return x.location_unavailable = true, false;
      frame_base = r.value;
      c.frame_base = frame_base;
    }
    const bool found = evaluate_location(s->more->more_bytes, c.address_size, frame_base, false, 0, r);
    // A pointer the compiler replaced by the object it points to has no value of its own; where that
    // object is stays here for a dereference.
    if (r.implicit_pointer && !io695_state.read_failed) {
      x.implicit_pointer = true;
      x.value_held = r.target_held;
      x.value_bytes = std::move(r.bytes);
      set_lookup_address(r.value);
      trace("  Pointer replaced by the object it points to");
      return false;
    }
    // Pieces of which some are nowhere: there is a location, but no whole value to show; the members
    // that lie in the other pieces have theirs.
    if (r.kind == location_kind::incomplete && !io695_state.read_failed) {
      if (!r.nowhere.empty() && get_lookup_symbol_kind() != 1) {
        x.value_held = true;
        x.value_bytes = std::move(r.known_bytes);
        x.nowhere = std::move(r.nowhere);
        set_lookup_symbol_kind(2);
      }
      return trace("  Value incomplete"), false;
    }
    if (!found || io695_state.read_failed) return x.location_unavailable = true, false;
    set_lookup_address(r.value);
    if (r.kind == location_kind::value) {
      if (get_lookup_symbol_kind() == 1) return false;  // a computed value has no address to take
      x.value_held = true;
      x.value_bytes = std::move(r.bytes);
      set_lookup_symbol_kind(2);
    }
    return true;
  }
  if (format == 4) return !(symbol_target_running() && a == 98);
  if (a == 1) {
    const uint32_t r1 = read_general_register(1);
    set_lookup_address(shell::mask_address(r1 + s->address));
    set_lookup_class(0);
    trace_window("New Address = Stack Offset + Reg_R1 = $" + hex(get_lookup_address(), 8));
  }
  return true;
}

void trace_end() {
  const uint32_t t = get_lookup_type_number();
  if (get_lookup_symbol_kind() == 1) {
    trace("final type = Address of : " + hex(t, 4));
    trace("type string = Address of : " + get_type_name(static_cast<uint16_t>(t)));
  } else {
    trace("final type = " + hex(t, 4));
    trace("type string = " + get_type_name(static_cast<uint16_t>(t)));
  }
  const auto& x = lookup_extra();
  if (x.bit_size) trace("bit field = " + std::to_string(x.bit_size) + " bits from bit " + std::to_string(x.bit_offset));
}

bool valid_groups(std::string_view text) {
  uint32_t index = 0;
  while (!text.empty())
    if (!take_group(text, index)) return false;
  return true;
}

bool run_lookup(std::string_view text, uint32_t pc, debug_symbol_record*& symbol) {
  const std::string s = shell::short_string(text);
  trace_file(std::string(55, '*'));
  trace_file("Look up symbol : " + s);
  size_t p = 0;
  int amps = 0, stars = 0;
  for (; p < s.size() && (s[p] == '&' || s[p] == '*'); ++p) (s[p] == '&' ? amps : stars)++;
  if (stars > amps) {
    stars -= amps;
    amps = 0;
  } else if (amps > stars) {
    amps -= stars;
    stars = 0;
    if (amps > 1) return false;
    set_lookup_symbol_kind(1);
  } else {
    amps = stars = 0;
  }
  int pending = stars;
  trace("derefernce count = " + std::to_string(pending));
  trace("Symbol is a (0:Variable,1:Pointer,2:Constant) = " + hex(get_lookup_symbol_kind(), 2));
  const bool dwarf = dwarf_format();
  const std::string_view rest = std::string_view(s).substr(p);
  const std::string masked_rest = outside_brackets(rest);  // an index's '-' separates nothing
  const size_t end = std::string_view(masked_rest).find_first_of(dwarf ? ".-" : ".");
  if (dwarf && end != std::string_view::npos && rest[end] == '-' && (end + 1 >= rest.size() || rest[end + 1] != '>'))
    return false;
  std::string_view primary = rest.substr(0, end);
  if (dwarf) {
    const size_t bracket = primary.find('[');
    if (bracket != std::string_view::npos) {
      if (!valid_groups(primary.substr(bracket))) return false;
      primary = primary.substr(0, bracket);
    }
  }
  trace("primary symbol : " + std::string(primary));
  symbol = out_of_line(find_symbol_by_name(primary, pc));
  if (!symbol) {
    trace_file("  ERROR - Symbol " + std::string(primary) + " not found");
    trace_window("  ERROR - Symbol(" + hex(static_cast<uint32_t>(primary.size()), 4) + ")" + std::string(primary) +
                 " not found");
    return false;
  }
  set_lookup_symbol_record(symbol);
  set_lookup_type_detail(symbol->more.get());
  set_lookup_address(symbol->address);
  set_lookup_class(symbol->attribute);
  trace_symbol(symbol);
  member_context c{pc, 0, get_large_pointer_byte_size()};
  bool implicit = false;  // "*p" of a pointer replaced by its object: that object
  if (!form_address(symbol, c)) {
    implicit = lookup_extra().implicit_pointer && pending > 0;
    // An object in part optimised away goes on to its type and members; it has no value of its own.
    if (!implicit && lookup_extra().nowhere.empty()) {
      if (lookup_extra().location_unavailable) trace("  Location unavailable");
      return false;
    }
  }
  if (!(symbol->attribute == 98 || symbol->attribute == 99)) c.address_size = get_large_pointer_byte_size();
  symbol_lookup_state.more_cursor = 0;
  set_lookup_type_number(symbol->type_number);
  set_lookup_storage(symbol->attribute);
  if (!resolve_lookup_type()) return false;
  if (implicit) {
    const uint32_t t = get_lookup_type_number();
    const debug_more_record* d = get_lookup_type_detail();
    if ((t != 79 && t != 80) || !d || !set_type(d->referenced_type)) return false;
    --pending;
    if (lookup_extra().value_held) set_lookup_symbol_kind(2);
  }
  if (dwarf) {
    if (!member_steps(std::string_view(s), c, pending)) return false;
  } else {
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    while (!tail.empty()) {
      if (tail[0] != '.') {
        trace("  ERROR - Invalid symbol ;");
        return false;
      }
      tail.remove_prefix(1);
      const size_t next = tail.find('.');
      const std::string_view member = tail.substr(0, next);
      trace("  Secondary symbol = " + std::string(member));
      if (!ieee_member_step(member)) return false;
      tail = next == std::string_view::npos ? std::string_view() : tail.substr(next);
    }
  }
  for (; pending > 0; --pending) {
    set_lookup_storage(0);
    if (!dereference_step()) return false;
  }
  return lookup_extra().nowhere.empty();
}

}  // namespace

void trace_lookup_result() {
  if (tracing()) trace_end();
}

bool lookup_symbol(std::string_view name, uint32_t pc, debug_symbol_record*& symbol) {
  lookup_extra() = lookup_result_extra{};
  io695_state.read_failed = false;
  set_lookup_symbol_kind(0);
  symbol = nullptr;
  const bool ok = run_lookup(name, pc, symbol);
  auto& x = lookup_extra();
  // A register or memory read that could not be made leaves no trustworthy address.
  if (io695_state.read_failed && !x.location_unavailable) {
    x.location_unavailable = true;
    trace("  Location unavailable");
  }
  if (!ok || x.location_unavailable) return false;
  trace_end();
  return true;
}

namespace {

struct saved_lookup_state {
  debug_symbol_record* symbol = get_lookup_symbol_record();
  debug_more_record* detail = get_lookup_type_detail();
  uint32_t address = get_lookup_address();
  uint8_t lookup_class = get_lookup_class();
  uint16_t cursor = symbol_lookup_state.more_cursor;
  uint32_t type_number = get_lookup_type_number();
  uint8_t storage = get_lookup_storage();
  debug_type_record* type_record = get_lookup_type_record();
  uint8_t kind = get_lookup_symbol_kind();
  uint8_t out_of_scope = get_symbol_out_of_scope();
  uint8_t expression_out_of_scope = get_expression_out_of_scope();
  uint8_t expression_unavailable = get_expression_unavailable();
  lookup_result_extra extra = lookup_extra();
  bool read_failed = io695_state.read_failed;

  void restore() const {
    set_lookup_symbol_record(symbol);
    set_lookup_type_detail(detail);
    set_lookup_address(address);
    set_lookup_class(lookup_class);
    symbol_lookup_state.more_cursor = cursor;
    set_lookup_type_number(type_number);
    set_lookup_storage(storage);
    set_lookup_type_record(type_record);
    set_lookup_symbol_kind(kind);
    set_symbol_out_of_scope(out_of_scope);
    set_expression_out_of_scope(expression_out_of_scope);
    set_expression_unavailable(expression_unavailable);
    lookup_extra() = extra;
    io695_state.read_failed = read_failed;
  }
};

}  // namespace

bool lookup_symbol_details(std::string_view name, uint32_t pc, symbol_details& out) {
  const saved_lookup_state saved;
  out = symbol_details{};
  set_lookup_type_record(nullptr);
  set_symbol_out_of_scope(0);
  const bool ok = lookup_symbol(name, pc, out.symbol);
  out.type_record = get_lookup_type_record();
  out.type_number = get_lookup_type_number();
  out.address = get_lookup_address();
  out.lookup_class = get_lookup_class();
  out.storage = get_lookup_storage();
  out.symbol_kind = get_lookup_symbol_kind();
  out.out_of_scope = get_symbol_out_of_scope();
  out.extra = lookup_extra();
  saved.restore();
  return ok;
}

bool find_type_record(uint32_t type_number, debug_type_record*& record) {
  if (!tracing()) {  // the same walk, without touching the lookup state (listings call this per symbol)
    type_resolution r;
    const bool ok = resolve_type_number(type_number, r);
    record = r.last;
    return ok;
  }
  debug_type_record* saved_record = get_lookup_type_record();
  const uint32_t saved_number = get_lookup_type_number();
  debug_more_record* saved_detail = get_lookup_type_detail();
  const uint16_t saved_cursor = symbol_lookup_state.more_cursor;
  set_lookup_type_record(nullptr);
  const bool ok = set_type(type_number);
  record = get_lookup_type_record();
  set_lookup_type_record(saved_record);
  set_lookup_type_number(saved_number);
  set_lookup_type_detail(saved_detail);
  symbol_lookup_state.more_cursor = saved_cursor;
  return ok;
}

std::vector<uint8_t> held_member_bytes(const std::vector<uint8_t>& whole, uint32_t whole_value, uint32_t whole_size,
                                       uint32_t offset, uint32_t size) {
  std::vector<uint8_t> all = whole;
  if (all.empty())
    for (uint32_t k = whole_size; k-- > 0;) all.push_back(k < 4 ? static_cast<uint8_t>(whole_value >> (8 * k)) : 0);
  std::vector<uint8_t> out;
  for (uint64_t k = offset; k < uint64_t{offset} + size && out.size() < 0x10000; ++k)
    out.push_back(k < all.size() ? all[k] : 0);
  return out;
}

uint32_t resolved_type_size(uint32_t type_number, const debug_type_record* record) {
  if (type_number < 256 && type_number != 83 && type_number != 85 && type_number != 90 && type_number != 79 &&
      type_number != 80 && type_number != 78)
    return builtin_size(type_number);
  if (!record || !record->more) return 0;
  return type_number == 90 ? record->more->total_size : record->more->byte_size;
}

uint32_t read_small_pointer(uint8_t& lookup_class, uint32_t address) {
  return read_pointer(lookup_class, address, get_small_pointer_byte_size());
}

uint32_t read_large_pointer(uint8_t& lookup_class, uint32_t address) {
  return read_pointer(lookup_class, address, get_large_pointer_byte_size());
}

bool apply_array_indexes(bool& ok, std::string_view word, uint32_t pc, int& pending) {
  ok = true;
  const uint32_t t = get_lookup_type_number();
  const bool open = word.find('[') != std::string_view::npos;
  const bool close = word.find(']') != std::string_view::npos;
  if (t == 90) {
    if (open && close) {
      ok = array_with_groups(word, pc);
      // An element; a row (an array itself) stands for its address, as a whole array does.
      if (!ok || get_lookup_type_number() != 90) return ok;
    } else if (open || close) {
      return ok = false;
    }
    if (pending == 0) {
      if (lookup_extra().value_held) return ok = false;
      set_lookup_symbol_kind(1);
      return true;
    }
    --pending;
    const debug_more_record* d = get_lookup_type_detail();
    ok = d && set_type(d->element_type);
    return ok;
  }
  if ((t == 79 || t == 80) && open && close) {
    ok = pointer_with_groups(word);
    return ok;
  }
  if (open) ok = false;
  return false;
}

bool apply_symbol_suffix(bool& ok, std::string_view suffix, uint32_t pc, int& pending, uint32_t& address,
                         uint8_t& lookup_class, uint8_t& storage, debug_type_record*& type_record,
                         uint32_t& type_number, uint8_t& symbol_kind) {
  if (!type_record) return ok = false;
  const saved_lookup_state saved;
  lookup_extra() = lookup_result_extra{};
  set_lookup_address(address);
  set_lookup_type_number(type_number);
  set_lookup_type_detail(type_record->more.get());
  set_lookup_class(lookup_class);
  set_lookup_storage(storage);
  set_lookup_type_record(nullptr);
  set_lookup_symbol_kind(symbol_kind);
  io695_state.read_failed = false;
  const bool applied = apply_array_indexes(ok, suffix, pc, pending);
  // A pointer on the way that could not be read leaves no element to show.
  if (io695_state.read_failed) ok = false;
  if (applied && ok) {
    address = get_lookup_address();
    symbol_kind = get_lookup_symbol_kind();
    if (get_lookup_type_number() != type_number) {
      type_number = get_lookup_type_number();
      if (get_lookup_type_record()) type_record = get_lookup_type_record();
    }
    lookup_class = get_lookup_class();
    storage = get_lookup_storage();
  }
  saved.restore();
  return applied && ok;
}

}  // namespace zdb::debuginfo
