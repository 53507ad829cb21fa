// Variables, parameters and constants: their symbols and locations, frame bases, location lists.
#include "readers/dwarf_convert_internal.h"

namespace zdb::readers::dwarf_conversion {

// What nearly every location is: one operation that is not typed (a frame or register offset, an
// address, a register).
[[gnu::always_inline]] static inline bool one_untyped_operation(Span expr, uint8_t address_size) {
  if (expr.empty()) return false;
  const uint8_t op = expr[0];
  if (op == DW_OP_fbreg || (op >= DW_OP_breg0 && op <= DW_OP_breg31)) {
    size_t k = 1;
    while (k < expr.size() && (expr[k] & 0x80)) ++k;
    return k + 1 == expr.size();
  }
  return (op == DW_OP_addr && expr.size() == size_t{1} + address_size) ||
         (op >= DW_OP_reg0 && op <= DW_OP_reg31 && expr.size() == 1);
}

Span Converter::constant_expression(Ref r, const Val& v) {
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

void Converter::data_entry(Ref r) {
  // Every attribute read here is by the entry's one plan.
  const DebugInformationUnit& x = unit(r.unit);
  const DebugInformationEntry& e = x.entries[r.entry];
  const Plan& plan = plan_of(x, e);
  const Followed f = followed(r, x, e, plan);
  const std::string_view vname = f.name;
  const int external = f.external;
  uint32_t d = e.depth;
  if (d >= 2 && in_dropped_code(r)) return;
  if (!implicit_storage_.empty()) implicit_storage_.clear();  // a clear costs even when empty
  uint8_t base = d == 1 ? (external >= 0 && external != 1 ? 1 : 8) : (external > 0 ? 8 : 1);
  auto [lo, hi] = scope_bounds(r, e);
  const Val start_scope = planned(x, e, plan, AT_start_scope);
  if (start_scope) lo += num(r, start_scope);
  // External data is reachable from every file, so it stays in scope wherever the program stops.
  if (d == 1 && external > 0) std::tie(lo, hi) = program_range();
  if (d >= 2) {
    find_frame_base(r);
    function_entry_ = entry_of_function(r);
  } else {
    function_entry_ = 0;
    frame_base_.clear();  // no enclosing function: no frame ranges from an earlier one
    ++frame_generation_;
    frame_extra_at_.clear();
    frame_base_of_ = {};
  }
  Val loc = planned(x, e, plan, AT_location);
  Span block;  // the one expression for the whole scope, when there is no list
  if (loc) {
    if (!is_block(loc->form) && !is_constant(loc->form) && !is_reference(loc->form))
      return;  // a form we cannot read: no symbol rather than a wrong location
    if (is_block(loc->form)) block = bytes(r, loc);
  } else if (Val cv = planned(x, e, plan, AT_const_value)) {
    block = constant_expression(r, cv);
    if (block.empty()) return;
  } else if (d < 2 || planned(x, e, plan, AT_declaration) || !parent_has_code(r)) {
    return;  // a declaration, or a local of an abstract instance: its copies have the locations
  }
  // A local with neither a location nor a constant was optimised away: it is still the local.
  const bool list = loc && !is_block(loc->form);
  // A block whose code is several runs (the optimiser's): the name is visible in each run only.
  const std::vector<CodeRange>* runs = d == 1 && external > 0 ? nullptr : code_ranges(r);
  uint8_t address_size = x.address_size;
  // Most locals: one frame offset over their scope's code, split by the function's frame bases as
  // the local before them was.
  const bool in_frame = d >= 2 && !list && !runs && !block.empty() && block[0] == DW_OP_fbreg &&
                        one_untyped_operation(block, address_size);
  if (in_frame) {
    const FramePieces& c = frame_pieces_;
    if (c.valid && c.lo == lo && c.hi == hi && c.frame == frame_generation_ && c.unit == r.unit && c.base == base &&
        !hides_some(r, vname)) {
      for (size_t k = 0; k < c.n; ++k) pieces_[k].location.expression = block;
      if (!dbg::put_debug_symbols(f.type ? f.type + 1000 : 0, vname, std::span(pieces_.data(), c.n))) failed();
      return;
    }
  }
  LocationList& locations = locations_;
  locations.n = 0;
  const CodeRange whole{lo, hi};
  for (size_t k = 0, n = runs ? runs->size() : 1; k < n; ++k) {
    CodeRange scope = runs ? (*runs)[k] : whole;
    if (runs && k == 0)
      if (start_scope) scope.first += num(r, start_scope);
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
  const bool hidden = hide_redeclared(r, vname, locations);
  put_pieces(r, f, base, in_frame && !hidden, lo, hi);
}

// The store's symbols of a data entry, one by location. `reusable`: its pieces may serve the next
// local of the scope (lo to hi) when they all are frame locations.
void Converter::put_pieces(Ref r, const Followed& f, uint8_t base, bool reusable, uint32_t lo, uint32_t hi) {
  const LocationList& locations = locations_;
  const uint8_t address_size = unit(r.unit).address_size;
  uint32_t type = f.type ? f.type + 1000 : 0;
  pieces_.resize(std::max(pieces_.size(), locations.n));
  reusable = reusable && locations.n > 0;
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
        const uint32_t at = l.frame_index;
        p.extra = at < frame_extra_at_.size() && frame_extra_at_[at] ? frame_extra_at_[at] : frame_extra(l);
        reusable = reusable && p.extra;
        continue;
      }
    }
    reusable = false;
  }
  frame_pieces_ = {reusable, r.unit, frame_generation_, lo, hi, base, locations.n};
  if (!dbg::put_debug_symbols(type, f.name, std::span(pieces_.data(), locations.n))) failed();
}

// The store's extra record of a frame base: a function's locals all use its few.
// Each range's is kept by its index (data_entry looks there first); ranges that share a base share
// its record. They come in the order of the function's ranges, so the one after the last found is tried first.
dbg::debug_extra_record* Converter::frame_extra(const LocationEntry& l) {
  const uint32_t at = l.frame_index;
  const Span base = l.frame_base;
  dbg::debug_extra_record* extra = nullptr;
  const size_t n = frame_extras_.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = next_frame_extra_ + k < n ? next_frame_extra_ + k : next_frame_extra_ + k - n;
    const auto& [bytes, frame_extra] = frame_extras_[i];
    if (bytes.data() == base.data() && bytes.size() == base.size()) {
      next_frame_extra_ = i + 1 < n ? i + 1 : 0;
      extra = frame_extra;
      break;
    }
  }
  if (!extra) {
    extra = dbg::share_debug_extra(0, base);
    if (extra) frame_extras_.emplace_back(base, extra);
    next_frame_extra_ = 0;
  }
  if (at < frame_base_.size()) {
    if (frame_extra_at_.size() < frame_base_.size()) frame_extra_at_.resize(frame_base_.size());
    frame_extra_at_[at] = extra;
  }
  return extra;
}

// Where a scope inside a local's own (a block, an inlined copy) declares its name again, the name is
// the inner one's, with or without a location there: the outer local's ranges leave that code out.
bool Converter::hidden_in(Ref r, std::string_view name) {
  const int scope = entry(r).parent;
  // Siblings share their function.
  if (scope != redeclared_parent_.entry || r.unit != redeclared_parent_.unit) {
    redeclared_parent_ = Ref{r.unit, scope};
    Ref fn = r;
    while (depth(fn) > 1 && entry(fn).parent >= 0) fn = Ref{r.unit, entry(fn).parent};
    in_function_ = tag(fn) == TAG_subprogram;
    if (in_function_ && (fn.unit != redeclared_in_.unit || fn.entry != redeclared_in_.entry)) gather_redeclared(fn);
    // Whether any name is declared inside this scope, for each of its locals.
    redeclared_here_ = false;
    redeclared_end_ = subtree_end(Ref{r.unit, scope});
    if (in_function_)
      for (const Redeclared& d : redeclared_)
        redeclared_here_ = redeclared_here_ || (d.scope > scope && d.scope < redeclared_end_);
  }
  if (!redeclared_here_) return false;
  const int end = redeclared_end_;
  std::vector<CodeRange>& hidden = hidden_;
  hidden.clear();
  for (const Redeclared& d : redeclared_) {
    if (d.name != name || d.scope <= scope || d.scope >= end) continue;
    const Ref holder{r.unit, d.scope};
    if (const uint32_t high = num(holder, AT_high_pc)) {
      hidden.emplace_back(num(holder, AT_low_pc), high - 1);
    } else if (const Val v = attr(holder, AT_ranges); v && is_constant(v->form) && in_.ranges_section) {
      read_ranges(r.unit, num(holder, v), ranges_read_);
      hidden.insert(hidden.end(), ranges_read_.begin(), ranges_read_.end());
    }
  }
  return !hidden.empty();
}

void Converter::hide_in(LocationList& locations) {
  const std::vector<CodeRange>& hidden = hidden_;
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
void Converter::gather_redeclared(Ref fn) {
  redeclared_in_ = fn;
  redeclared_.clear();
  const auto& e = unit(fn.unit).entries;
  for (int j = fn.entry + 1, end = subtree_end(fn); j < end; ++j) {
    const Ref d{fn.unit, j};
    const uint16_t t = tag(d);
    if ((t != TAG_variable && t != TAG_formal_parameter) || e[j].parent == fn.entry || e[j].parent < 0) continue;
    const uint16_t holder = tag(Ref{fn.unit, e[j].parent});
    if (holder != TAG_lexical_block && holder != TAG_inlined_subroutine) continue;
    // Not followed_name: the data entry being converted may hold its figures.
    if (const std::string_view n = own_name(d); !n.empty()) redeclared_.push_back({e[j].parent, n});
  }
}

// An expression with typed operations, their type operands (unit-relative offsets of base types)
// replaced by the store's codes, which the stopped target's evaluator reads without the unit; the
// expression as it is otherwise.
Span Converter::typed_operands(int u, Span expr) {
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
uint8_t Converter::base_type_code(int u, uint32_t offset) {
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

void Converter::evaluate(int u, Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out) {
  if (!one_untyped_operation(expr, unit(u).address_size)) expr = typed_operands(u, expr);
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
    if (op == DW_OP_deref || op == DW_OP_deref_size || (op >= DW_OP_breg0 && op <= DW_OP_breg31) || op == DW_OP_bregx) {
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
bool Converter::implicit_pointer(Span expr, uint32_t lo, uint32_t hi, LocationList& out) {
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
    if (o.kind == location_frame) {
      e.frame_base = o.frame_base;
      e.frame_index = o.frame_index;
    }
  }
  return true;
}

LocationEntry& Converter::stopped(LocationEntry& l, Span expr) {
  l.kind = location_stopped;
  l.address = 0;
  l.expression = expr;
  return l;
}

// Adds an entry with no location (optimised away) over each part of the scope the entries from
// `from` on leave uncovered: the name stays the local's there, not another object's.
void Converter::fill_gaps(LocationList& out, size_t from, uint32_t lo, uint32_t hi) {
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

void Converter::frame_split(Span expr, uint32_t lo, uint32_t hi, bool list_entry, LocationList& out) {
  auto frame = [&](uint32_t from, uint32_t to, size_t at) {
    LocationEntry& l = out.add(from, to);
    l.kind = location_frame;
    l.expression = expr;
    l.frame_base = frame_base_[at].frame_base;
    l.frame_index = static_cast<uint32_t>(at);
  };
  if (list_entry && frame_base_.size() == 1) return frame(lo, hi, 0);
  const size_t before = out.n;
  for (size_t k = 0; k < frame_base_.size(); ++k) {
    const LocationEntry& fb = frame_base_[k];
    if (fb.scope_end >= lo && fb.scope_start <= hi) frame(std::max(lo, fb.scope_start), std::min(hi, fb.scope_end), k);
  }
  if (out.n == before) out.add(lo, hi);
}

uint32_t Converter::find_section_base(uint32_t address) {
  const ElfImage& im = in_.image;
  if (!im.has_section_table) return 0;
  for (uint32_t i : im.allocatable_sections) {
    const ElfSectionHeader& s = im.section_headers[i];
    if (s.sh_addr <= address && uint64_t{address} < uint64_t{s.sh_addr} + s.sh_size) return s.sh_addr;
  }
  return 0;
}

void Converter::read_location_list(int u, uint32_t offset, uint32_t lo, uint32_t hi, LocationList& out) {
  const std::vector<uint8_t>& sec = in_.location_section;
  const DebugInformationUnit& x = unit(u);
  unsigned as = x.address_size;
  uint32_t max_address = as >= 4 ? 0xFFFFFFFFu : (1u << (8 * as)) - 1;
  // Read in place: a function's frame bases are such a list, one per function.
  const uint8_t* data = sec.data();
  const size_t size = sec.size();
  size_t pos = offset;
  // A big-endian number of n bytes (1, 2, 4 or 8: others fail), its low 32 bits.
  auto read = [&](unsigned n, uint32_t& v) {
    if ((n != 1 && n != 2 && n != 4 && n != 8) || size - pos < n) return false;
    if (n == 4) {
      v = uint32_t{data[pos]} << 24 | uint32_t{data[pos + 1]} << 16 | uint32_t{data[pos + 2]} << 8 | data[pos + 3];
    } else {
      uint64_t x = 0;
      for (unsigned i = 0; i < n; ++i) x = x << 8 | data[pos + i];
      v = static_cast<uint32_t>(x);
    }
    pos += n;
    return true;
  };
  const size_t before = out.n;
  bool terminated = false;
  if (offset <= size) {
    while (size >= 1 && pos < size - 1) {
      uint32_t begin = 0, end = 0, length = 0;
      if (!read(as, begin) || !read(as, end)) break;
      if (begin == 0 && end == 0) {
        terminated = true;
        break;
      }
      if (!read(2, length) || size - pos < length) break;
      const uint8_t* expr = data + pos;
      pos += length;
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
uint32_t Converter::entry_of_function_of(Ref r) {
  const int parent = entry(r).parent;
  function_entry_parent_ = Ref{r.unit, parent};
  parent_function_entry_ = 0;
  for (int j = parent; j >= 0; j = unit(r.unit).entries[j].parent) {
    const Ref a{r.unit, j};
    if (tag(a) == TAG_subprogram) return parent_function_entry_ = num(a, AT_low_pc);
  }
  return 0;
}

// The frame-base ranges of the function that encloses a data entry. An inlined subroutine has no
// frame of its own: DW_OP_fbreg in it is relative to the frame base of the function it sits in.
// Siblings (a function's parameters and locals) share the walk up to their function.
void Converter::find_frame_base_of(Ref r) {
  const int parent = entry(r).parent;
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
  ++frame_generation_;
  frame_extras_.clear();
  frame_extra_at_.clear();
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
bool Converter::cfa_frame_bases(uint32_t lo, uint32_t hi) {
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

}  // namespace zdb::readers::dwarf_conversion
