// Functions, inlined copies and blocks: their symbols, the code they cover, code the linker dropped.
#include "readers/dwarf_convert_internal.h"

namespace zdb::readers::dwarf_conversion {

void Converter::symbol_entry(int u, int& i) {
  Ref r{u, i};
  switch (tag(r)) {
    case TAG_formal_parameter:
    case TAG_constant:
    case TAG_variable:
      data_entry(r);
      i = subtree_end(r);
      break;
    case TAG_label:
    case TAG_lexical_block: ++i; break;
    case TAG_compile_unit:
      unit(u).low_pc = num(r, AT_low_pc);
      if (uint32_t high = num(r, AT_high_pc)) unit(u).last_pc = high - 1;
      ++i;
      break;
    case TAG_inlined_subroutine:
    case TAG_subprogram:
      function_entry(r);
      ++i;
      break;
    default: i = subtree_end(r); break;
  }
}

std::pair<uint32_t, uint32_t> Converter::program_range() {
  return {in_.image.code_low_address, in_.image.code_high_address};
}

std::pair<uint32_t, uint32_t> Converter::scope_of(Ref r) {
  auto [lo, hi] = scope_bounds_of(r);
  if (Val s = attr(r, AT_start_scope)) lo += num(r, s);
  return {lo, hi};
}

std::pair<uint32_t, uint32_t> Converter::scope_bounds_of(Ref r) {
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
      if (parent_low_ == 0 && parent_last_ == 0) {
        parent_low_ = x.low_pc;
        parent_last_ = x.last_pc;
      }
      if (parent_low_ == 0 && parent_last_ == 0) std::tie(parent_low_, parent_last_) = program_range();
    }
    return {parent_low_, parent_last_};
  }
  if (d == 0 || (lo == 0 && hi == 0)) std::tie(lo, hi) = program_range();
  return {lo, hi};
}

void Converter::function_entry(Ref r) {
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
bool Converter::inlined_copy_entry(Ref r, uint32_t& address) {
  if (tag(r) != TAG_inlined_subroutine || !in_.ranges_section) return false;
  const Val v = attr(r, AT_ranges);
  if (!v || !is_constant(v->form)) return false;
  read_ranges(r.unit, num(r, v), ranges_read_);
  if (ranges_read_.empty()) return false;
  address = ranges_read_.front().first;
  return address != 0 || !nothing_at_zero();
}

// A scope whose code the linker dropped (--gc-sections) keeps its entry, with a range at 0 where
// the program has nothing, or an empty one.
bool Converter::dropped_code(Ref s) {
  Val low = attr(s, AT_low_pc);
  if (!low) return false;
  const uint32_t lo = num(s, low);
  if (lo == 0 && nothing_at_zero()) return true;
  Val high = attr(s, AT_high_pc);
  return high && num(s, high) <= lo;  // 0..0 too: firmware in flash has code at 0
}

// True when a function, inlined copy or block around the entry was dropped: the entry belongs to
// no code. Siblings share the answer.
bool Converter::dropped_code_around(Ref r) {
  const int parent = entry(r).parent;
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
bool Converter::parent_has_code(Ref r) {
  const int parent = entry(r).parent;
  if (parent < 0) return false;
  const Ref p{r.unit, parent};
  return attr(p, AT_low_pc) || attr(p, AT_ranges);
}

// The runs of code of the scope that holds an entry (its block, inlined copy or unit) when that
// scope gives them as a range list rather than one low and high pc; none otherwise. Siblings share
// their parent's list, read once.
const std::vector<Converter::CodeRange>* Converter::code_ranges_of(Ref holder) {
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
void Converter::read_ranges(int u, uint32_t offset, std::vector<CodeRange>& out) {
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

}  // namespace zdb::readers::dwarf_conversion
