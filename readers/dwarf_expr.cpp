/*
 * Evaluates DWARF location expressions against a target reached through the dwarf_target_access
 * service, producing a DwarfLocation that is an address, a value, an incomplete object or
 * unavailable. DwarfMachine::step runs the plain 32-bit stack and control operations. It hands
 * every other operation back as Step::other, and evaluate_dwarf_location_kind reads that operation
 * itself, tracking registers, stack values, implicit values and pieces. When a typed operation
 * appears, TypedMachine runs the rest of that piece on typed cells, starting from the stack built
 * so far, and skip_dwarf_operation finds where the piece ends. install_symbol_location_evaluator
 * installs the debuginfo-backed reads and registers the evaluator with debuginfo.
 */
#include "readers/dwarf_expr.h"

#include "readers/byte_reader.h"

#include <cmath>
#include <cstring>

#include "debuginfo/register_names.h"
#include "debuginfo/symbol_lookup.h"

namespace zdb::readers {

// Returns false at the end of the expression without moving pos_; the evaluator reads the
// operation byte that step() handed back through this.
bool DwarfMachine::read_u8(uint8_t& v) {
  if (pos_ >= length_) return false;
  v = bytes_[pos_++];
  return true;
}

// pos_ advances only when the reader reports ok, so a failed read leaves the position on the
// operand; only the low 32 bits are kept, so an 8-byte operand 0x100000002 yields 2.
bool DwarfMachine::read_fixed(unsigned size, uint32_t& v) {
  ByteReader r(bytes_, length_);
  r.seek(pos_);
  uint64_t x = r.sized(size);
  if (!r.ok()) return false;
  pos_ = r.pos();
  v = static_cast<uint32_t>(x);
  return true;
}

bool DwarfMachine::read_uleb(uint32_t& v) { return decode_uleb(bytes_, length_, pos_, v); }
bool DwarfMachine::read_sleb(int32_t& v) { return decode_sleb(bytes_, length_, pos_, v); }

bool DwarfMachine::pop(uint32_t& v) {
  if (stack_.empty()) return false;
  v = stack_.back();
  stack_.pop_back();
  return true;
}

// Widens a bytes-wide value by copying its top bit upward: for one byte, 0xFF becomes (0x7F -
// 0x80) = 0xFFFFFFFF and 0x7F stays 0x7F; four bytes are returned unchanged.
static uint32_t sign_extend(uint32_t v, unsigned bytes) {
  unsigned bits = bytes * 8;
  if (bits >= 32) return v;
  uint32_t sign = 1u << (bits - 1);
  return (v ^ sign) - sign;
}

// Pops the top, then the entry below it, and pushes second-op-top, so with 10 under 3 the
// subtraction gives 7; fewer than two entries or an opcode outside the list is a fault.
bool DwarfMachine::binary(uint8_t op) {
  uint32_t top, second;
  if (!pop(top) || !pop(second)) return false;
  int32_t st = static_cast<int32_t>(top), ss = static_cast<int32_t>(second);
  uint32_t r = 0;
  switch (op) {
  case 0x1a: r = second & top; break;
  case 0x1b:  // signed; the one overflowing quotient wraps
    // A zero divisor pushes 0 instead of trapping; -1 is answered by unsigned negation, so the
    // signed division never sees it.
    r = st == 0 ? 0 : (st == -1 ? 0u - second : static_cast<uint32_t>(ss / st));
    break;
  case 0x1c: r = second - top; break;
  // A divisor of -1 always leaves remainder 0, so it is answered without the signed % that could
  // overflow.
  case 0x1d: r = st == 0 || st == -1 ? 0 : static_cast<uint32_t>(ss % st); break;
  case 0x1e: r = second * top; break;
  case 0x21: r = second | top; break;
  case 0x22: r = second + top; break;
  // Counts are taken modulo 32, so a count of 33 shifts by 1 and the shift never exceeds the
  // width.
  case 0x24: r = second << (top & 31); break;
  case 0x25: r = second >> (top & 31); break;
  // Shifts the signed reading of the second entry, so the sign bit fills the vacated bits; the
  // count is cut to its low byte, then taken modulo 32.
  case 0x26: r = static_cast<uint32_t>(ss >> ((top & 0xFF) & 31)); break;
  case 0x27: r = second ^ top; break;
  // The six comparisons read both entries as signed and push 1 or 0, so 0xFFFFFFFF (-1) counts as
  // less than 1.
  case 0x29: r = ss == st; break;
  case 0x2a: r = ss >= st; break;
  case 0x2b: r = ss > st; break;
  case 0x2c: r = ss <= st; break;
  case 0x2d: r = ss < st; break;
  case 0x2e: r = ss != st; break;
  default: return false;
  }
  stack_.push_back(r);
  return true;
}

// The two-byte offset is read even when the branch is not taken, so execution continues after it.
// A taken branch counts from the byte after the offset and may land exactly on the end, which
// finishes the expression, but never before the start or past the end. Example: at position 10
// after the offset, 0xFFF6 (-10) jumps back to 0.
bool DwarfMachine::branch(bool taken) {
  uint32_t raw;
  if (!read_fixed(2, raw)) return false;
  if (!taken) return true;
  int64_t target = static_cast<int64_t>(pos_) + static_cast<int16_t>(raw);
  if (target < 0 || static_cast<uint64_t>(target) > length_) return false;
  pos_ = static_cast<size_t>(target);
  return true;
}

// Runs one operation. It returns done when the position has reached the end and ran after a stack
// or control operation. It returns fault on an exceeded step limit, a stack underflow or a bad
// operand. It returns other for anything it does not run, with the position put back on that
// operation's byte so the caller can read and handle it.
DwarfMachine::Step DwarfMachine::step() {
  if (pos_ >= length_) return Step::done;
  // Each executed operation counts toward max_steps, which bounds loops built from backward
  // branches.
  if (++steps_ > max_steps) return Step::fault;
  size_t at = pos_;
  uint8_t op = bytes_[pos_++];
  uint32_t v = 0, a = 0;
  int32_t s = 0;
  bool ok = true;
  auto push = [&](uint32_t x) { stack_.push_back(x); };
  switch (op) {
  // Only the low 32 bits of an address operand are kept, since the stack holds 32-bit values.
  case DW_OP_addr: ok = read_fixed(address_size_, v); if (ok) push(v); break;
  case 0x08: case 0x0a: case 0x0c: {
    unsigned size = op == 0x08 ? 1 : op == 0x0a ? 2 : 4;
    ok = read_fixed(size, v); if (ok) push(v); break;
  }
  // These constants are sign-extended from one or two bytes, so a one-byte 0xFE pushes 0xFFFFFFFE.
  case 0x09: case 0x0b: case 0x0d: {
    unsigned size = op == 0x09 ? 1 : op == 0x0b ? 2 : 4;
    ok = read_fixed(size, v); if (ok) push(sign_extend(v, size)); break;
  }
  // An eight-byte constant keeps only its low 32 bits.
  case 0x0e: case 0x0f: ok = read_fixed(8, v); if (ok) push(v); break;
  case 0x10: ok = read_uleb(v); if (ok) push(v); break;
  case 0x11: ok = read_sleb(s); if (ok) push(static_cast<uint32_t>(s)); break;
  case 0x12: ok = !stack_.empty(); if (ok) push(stack_.back()); break;
  case 0x13: ok = pop(v); break;
  case 0x14: ok = stack_.size() >= 2; if (ok) push(stack_[stack_.size() - 2]); break;
  case 0x15: {
    uint8_t n = 0;
    // The operand indexes from the top, 0 meaning the top itself; an index at or beyond the stack
    // size is a fault.
    ok = read_u8(n) && n < stack_.size();
    if (ok) push(stack_[stack_.size() - 1 - n]);
    break;
  }
  case 0x16: ok = stack_.size() >= 2; if (ok) std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]); break;
  case 0x17: {
    ok = stack_.size() >= 3;
    if (ok) {  // top goes third, the second and third move up
      size_t n = stack_.size();
      uint32_t t0 = stack_[n - 1], t1 = stack_[n - 2], t2 = stack_[n - 3];
      stack_[n - 1] = t1;
      stack_[n - 2] = t2;
      stack_[n - 3] = t0;
    }
    break;
  }
  // The top, read as signed, is negated when it is zero or below, giving its absolute value by
  // wrap-around.
  case 0x19: ok = !stack_.empty(); if (ok && static_cast<int32_t>(stack_.back()) <= 0) stack_.back() = 0u - stack_.back(); break;
  case 0x1f: ok = !stack_.empty(); if (ok) stack_.back() = 0u - stack_.back(); break;
  case 0x20: ok = !stack_.empty(); if (ok) stack_.back() = ~stack_.back(); break;
  // Pops a value and pushes it plus an unsigned LEB128 operand, wrapping modulo 2^32; the operand
  // is read first, so a bad operand faults before the stack is touched.
  case 0x23: ok = read_uleb(v) && pop(a); if (ok) push(a + v); break;
  case 0x1a: case 0x1b: case 0x1c: case 0x1d: case 0x1e: case 0x21: case 0x22: case 0x24: case 0x25:
  case 0x26: case 0x27: case 0x29: case 0x2a: case 0x2b: case 0x2c: case 0x2d: case 0x2e:
    ok = binary(op);
    break;
  // Pops the condition before reading the offset; any nonzero value takes the branch.
  case 0x28: ok = pop(v) && branch(v != 0); break;
  case 0x2f: ok = branch(true); break;
  case DW_OP_nop: break;
  default:
    // The literal operations push their distance from DW_OP_lit0, so the range's first pushes 0.
    if (op >= DW_OP_lit0 && op < DW_OP_reg0) {
      push(op - DW_OP_lit0);
      break;
    }
    // Rewinding here lets the evaluator's read_u8 see the operation byte again.
    pos_ = at;
    return Step::other;
  }
  return ok ? Step::ran : Step::fault;
}

// Picks out the operations that need the typed stack; when the evaluator meets one, it hands the
// rest of the piece to TypedMachine.
bool is_typed_operation(uint8_t op) {
  switch (op) {
    case DW_OP_const_type:
    case DW_OP_regval_type:
    case DW_OP_deref_type:
    case DW_OP_convert:
    case DW_OP_reinterpret:
    case DW_OP_GNU_const_type:
    case DW_OP_GNU_regval_type:
    case DW_OP_GNU_deref_type:
    case DW_OP_GNU_convert:
    case DW_OP_GNU_reinterpret: return true;
    default: return false;
  }
}

// Packs a class and a size into a type code: typed_base, the class shifted left by three, and the
// size's base-two logarithm in the low two bits. A 4-byte class-c type is typed_base | c << 3 | 2.
// Sizes other than 1, 2, 4 and 8 give typed_unknown. cell_size and cell_class undo this packing.
uint8_t typed_code(TypedClass c, uint32_t byte_size) {
  switch (byte_size) {
    case 1: return static_cast<uint8_t>(typed_base | c << 3);
    case 2: return static_cast<uint8_t>(typed_base | c << 3 | 1);
    case 4: return static_cast<uint8_t>(typed_base | c << 3 | 2);
    case 8: return static_cast<uint8_t>(typed_base | c << 3 | 3);
    default: return typed_unknown;
  }
}

// Steps pos past one operation and its operands without evaluating it, checking only that each
// operand fits before length. It returns false for an unlisted operation, a truncated operand or a
// position already at the end. typed_piece uses it to find where a piece ends.
bool skip_dwarf_operation(const uint8_t* bytes, size_t length, uint8_t address_size, size_t& pos) {
  if (pos >= length) return false;
  const uint8_t op = bytes[pos++];
  uint32_t n = 0;
  int32_t s = 0;
  // Compares the remaining length with k before moving, so a large block length cannot carry pos
  // past length.
  auto fixed = [&](size_t k) {
    if (length - pos < k) return false;
    pos += k;
    return true;
  };
  auto uleb = [&] { return decode_uleb(bytes, length, pos, n); };
  auto sleb = [&] { return decode_sleb(bytes, length, pos, s); };
  // A block is an unsigned LEB128 byte count followed by that many bytes.
  auto block = [&] { return uleb() && fixed(n); };
  // These ranges carry no operands, so the opcode byte alone is the whole operation.
  if ((op >= 0x12 && op <= 0x14) || (op >= 0x16 && op <= 0x22) || (op >= 0x24 && op <= 0x27) ||
      (op >= 0x29 && op <= 0x2e) || (op >= 0x30 && op <= 0x6f))
    return true;
  if (op >= DW_OP_breg0 && op <= DW_OP_breg31) return sleb();
  switch (op) {
    case DW_OP_addr: return fixed(address_size);
    case DW_OP_deref:
    case DW_OP_xderef:
    case DW_OP_nop:
    case 0x97:
    case 0x9b:
    case DW_OP_call_frame_cfa:
    case DW_OP_stack_value:
    case 0xe0:
    case 0xf0: return true;
    case 0x08:
    case 0x09:
    case 0x15:
    case DW_OP_deref_size:
    case DW_OP_xderef_size: return fixed(1);
    case 0x0a:
    case 0x0b:
    case 0x28:
    case 0x2f:
    case 0x98: return fixed(2);
    case 0x0c:
    case 0x0d:
    case 0x99:
    case 0x9a:
    case 0xfa:
    case 0xfd: return fixed(4);
    case 0x0e:
    case 0x0f: return fixed(8);
    case 0x10:
    case 0x23:
    case DW_OP_regx:
    case DW_OP_piece:
    case 0xa1:
    case 0xa2:
    case DW_OP_convert:
    case DW_OP_reinterpret:
    case DW_OP_GNU_convert:
    case DW_OP_GNU_reinterpret:
    case 0xfb:
    case 0xfc: return uleb();
    case 0x11:
    case DW_OP_fbreg: return sleb();
    case DW_OP_bregx: return uleb() && sleb();
    case 0x9d:
    case DW_OP_regval_type:
    case DW_OP_GNU_regval_type: return uleb() && uleb();
    case DW_OP_implicit_value:
    case 0xa3:
    case 0xf3: return block();
    case DW_OP_implicit_pointer:
    case DW_OP_GNU_implicit_pointer: return fixed(4) && sleb();
    case DW_OP_const_type:
    case DW_OP_GNU_const_type: {
      // The type operand comes first, then a one-byte size giving how many value bytes follow.
      if (!uleb() || pos >= length) return false;
      const uint8_t size = bytes[pos++];
      return fixed(size);
    }
    case DW_OP_deref_type:
    case 0xa7:
    case DW_OP_GNU_deref_type: return fixed(1) && uleb();
    case op_pointer_to: return block() && sleb();
    default: return false;
  }
}

// Every register and memory read in the evaluator goes through this target access;
// install_symbol_location_evaluator installs its implementation.
platform::service<dwarf_target_access_service> dwarf_target_access("readers::dwarf_target_access",
                                                                   "the DWARF evaluator's target access");

namespace {

uint32_t read_register(uint32_t reg) { return dwarf_target_access().read_register(reg); }

// A memory value of 1, 2 or 4 bytes, zero-extended; false for other sizes.
bool read_memory(uint32_t address, unsigned size, uint32_t& v) {
  dwarf_target_access_service& t = dwarf_target_access();
  switch (size) {
  case 1: v = t.read_byte(address); return true;
  case 2: v = t.read_word(address); return true;
  case 4: v = t.read_long(address); return true;
  default: return false;
  }
}

}  // namespace

namespace {

// Where an object, or one piece of it, is: memory at an address, a register, a value computed on the
// stack, the bytes of an implicit value, or nowhere (optimised away).
struct LocationPart {
  enum Kind : uint8_t { nowhere, memory, reg, value, implicit } kind = nowhere;
  uint32_t number = 0;  // the address, the register or the value
  std::vector<uint8_t> bytes;
};

// Appends a piece's bytes as the object holds them, most significant first: memory as it lies, the
// low-order bytes of a register or a stack value (a big-endian target's), an implicit value's first.
bool append_piece(const LocationPart& p, uint32_t size, std::vector<uint8_t>& out) {
  // A nowhere part appends nothing and returns false, so PieceList marks the piece missing.
  switch (p.kind) {
  case LocationPart::memory:
    for (uint32_t i = 0; i < size; ++i) out.push_back(dwarf_target_access().read_byte(p.number + i));
    return true;
  case LocationPart::reg:
  case LocationPart::value: {
    const uint32_t v = p.kind == LocationPart::reg ? read_register(p.number) : p.number;
    // Emits byte i of the 32-bit value from i = size - 1 down to 0, zero above the fourth byte:
    // size 2 of 0x12345678 gives 56 78, size 6 gives 00 00 12 34 56 78.
    for (uint32_t i = size; i-- > 0;) out.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    return true;
  }
  case LocationPart::implicit:
    // A piece longer than the implicit value is padded with zero bytes; a shorter one takes its
    // first bytes.
    for (uint32_t i = 0; i < size; ++i) out.push_back(i < p.bytes.size() ? p.bytes[i] : 0);
    return true;
  default:
    return false;
  }
}

// ---- Typed values (GCC's typed stack operations) ----

// A cell of the typed stack: its bits, low-order, and its type code (0: the generic 32-bit type).
struct Cell {
  uint64_t bits = 0;
  uint8_t type = 0;
};

// A code's low two bits give its size as a power of two and the next three its class; the generic
// code 0 is a 4-byte unsigned value.
unsigned cell_size(uint8_t t) { return t == 0 ? 4 : 1u << (t & 3); }
unsigned cell_class(uint8_t t) { return t == 0 ? typed_unsigned : (t >> 3) & 7; }
bool cell_float(uint8_t t) { return t != 0 && cell_class(t) == typed_float; }
// A size's bytes as a mask: 2 gives 0xFFFF, 8 or more all ones.
uint64_t size_mask(unsigned size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }
// Accepted types are the generic one and codes from typed_base up to, not including, typed_unknown
// whose class is at most typed_float, excluding 1- and 2-byte floats.
bool known_type(uint8_t t) {
  return t == 0 ||
         (t >= typed_base && t < typed_unknown && cell_class(t) <= typed_float && !(cell_float(t) && cell_size(t) < 4));
}

// Masks the bits to the cell's size and copies its top bit upward, whatever the class: a 1-byte
// cell holding 0x80 reads as -128.
int64_t signed_value(const Cell& c) {
  const unsigned n = cell_size(c.type);
  uint64_t v = c.bits & size_mask(n);
  if (n < 8 && ((v >> (8 * n - 1)) & 1)) v |= ~size_mask(n);
  return static_cast<int64_t>(v);
}

// Reinterprets the stored bits as a float for 4-byte cells and as a double otherwise; memcpy
// copies the bit pattern without aliasing the integer.
double float_value(const Cell& c) {
  if (cell_size(c.type) == 4) {
    const uint32_t u = static_cast<uint32_t>(c.bits);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  double d;
  std::memcpy(&d, &c.bits, 8);
  return d;
}

// Stores a double in the type's width, narrowing to float for 4-byte types and keeping the
// double's bits for 8-byte ones.
Cell float_cell(double d, uint8_t t) {
  Cell c{0, t};
  if (cell_size(t) == 4) {
    const float f = static_cast<float>(d);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    c.bits = u;
  } else {
    std::memcpy(&c.bits, &d, 8);
  }
  return c;
}

// The value as the other type: a conversion, as C makes it (the generic type counts as unsigned).
bool convert_cell(Cell& c, uint8_t to) {
  // An unknown target fails and the same type is left alone; otherwise a float goes through a
  // double, either to the other float size or, truncated toward zero, to an integer.
  if (!known_type(to)) return false;
  if (c.type == to) return true;
  const bool from_signed = cell_class(c.type) == typed_signed;
  if (cell_float(c.type)) {
    const double d = float_value(c);
    if (cell_float(to)) {
      c = float_cell(d, to);
      return true;
    }
    // NaN and values outside the bound fail the conversion; -1.5 converts to an unsigned 1-byte
    // type as -1, masked to 0xFF.
    if (!(d > -9.3e18 && d < 9.3e18)) return false;  // NaN or past any integer
    c = Cell{static_cast<uint64_t>(static_cast<int64_t>(d)) & size_mask(cell_size(to)), to};
    return true;
  }
  if (cell_float(to)) {
    // An integer source becomes a double from its signed reading when its class is signed, and
    // from its masked bits otherwise.
    const double d =
        from_signed ? static_cast<double>(signed_value(c)) : static_cast<double>(c.bits & size_mask(cell_size(c.type)));
    c = float_cell(d, to);
    return true;
  }
  // Integers are sign-extended only when the source class is signed, then masked to the target
  // size: a signed 1-byte 0xFF becomes 0xFFFFFFFF in a 4-byte type, an unsigned one becomes
  // 0x000000FF.
  const uint64_t v = from_signed ? static_cast<uint64_t>(signed_value(c)) : c.bits & size_mask(cell_size(c.type));
  c = Cell{v & size_mask(cell_size(to)), to};
  return true;
}

// Two operands of one type (a generic one takes the other's), as the operation needs them.
bool binary_cells(uint8_t op, Cell a, Cell b, Cell& r) {
  // A generic operand is converted to the other's type first; two different non-generic types
  // fail, so a 4-byte signed value never meets an 8-byte one.
  if (a.type != b.type) {
    if (a.type == 0 && !convert_cell(a, b.type)) return false;
    if (b.type == 0 && !convert_cell(b, a.type)) return false;
    if (a.type != b.type) return false;
  }
  const uint8_t t = a.type;
  // Floats accept four arithmetic cases and the six comparisons; every other operation, including
  // the bitwise ones, the remainder and the shifts, fails.
  if (cell_float(t)) {
    const double x = float_value(a), y = float_value(b);
    switch (op) {
      case 0x1b: r = float_cell(x / y, t); return true;
      case 0x1c: r = float_cell(x - y, t); return true;
      case 0x1e: r = float_cell(x * y, t); return true;
      case 0x22: r = float_cell(x + y, t); return true;
      // Comparisons give a generic 1 or 0, whatever the operands' type.
      case 0x29: r = Cell{x == y, 0}; return true;
      case 0x2a: r = Cell{x >= y, 0}; return true;
      case 0x2b: r = Cell{x > y, 0}; return true;
      case 0x2c: r = Cell{x <= y, 0}; return true;
      case 0x2d: r = Cell{x < y, 0}; return true;
      case 0x2e: r = Cell{x != y, 0}; return true;
      default: return false;
    }
  }
  const unsigned n = cell_size(t);
  const uint64_t m = size_mask(n);
  // The generic type divides, shifts right arithmetically and compares signed, as the plain machine does.
  const bool is_signed = t == 0 || cell_class(t) == typed_signed;
  const uint64_t x = a.bits & m, y = b.bits & m;
  const int64_t sx = signed_value(a), sy = signed_value(b);
  // Shift counts are taken modulo 64 for 8-byte cells and modulo 32 otherwise.
  const unsigned shift = static_cast<unsigned>(y & (n == 8 ? 63 : 31));
  uint64_t v = 0;
  switch (op) {
    case 0x1a: v = x & y; break;
    case 0x1b:
      // Division mirrors the plain machine: a zero divisor gives 0, a signed -1 divisor negates by
      // wrap-around, and only other divisors reach the C++ division.
      if (y == 0)
        v = 0;
      else if (is_signed)
        v = sy == -1 ? 0 - x : static_cast<uint64_t>(sx / sy);
      else
        v = x / y;
      break;
    case 0x1c: v = x - y; break;
    case 0x1d:
      // A signed -1 divisor always leaves remainder 0, so it is answered without %.
      if (y == 0 || (is_signed && sy == -1))
        v = 0;
      else
        v = is_signed ? static_cast<uint64_t>(sx % sy) : x % y;
      break;
    case 0x1e: v = x * y; break;
    case 0x21: v = x | y; break;
    case 0x22: v = x + y; break;
    case 0x24: v = x << shift; break;
    case 0x25: v = x >> shift; break;
    // The generic type cuts the count to its low byte and then to 31, as the plain machine does;
    // sized types use the shift count computed above.
    case 0x26: v = static_cast<uint64_t>(sx >> (t == 0 ? (y & 0xFF) & 31 : shift)); break;
    case 0x27: v = x ^ y; break;
    case 0x29: r = Cell{x == y, 0}; return true;
    // Ordering compares signed readings for signed and generic types and masked bits otherwise;
    // equality compares masked bits.
    case 0x2a: r = Cell{is_signed ? sx >= sy : x >= y, 0}; return true;
    case 0x2b: r = Cell{is_signed ? sx > sy : x > y, 0}; return true;
    case 0x2c: r = Cell{is_signed ? sx <= sy : x <= y, 0}; return true;
    case 0x2d: r = Cell{is_signed ? sx < sy : x < y, 0}; return true;
    case 0x2e: r = Cell{x != y, 0}; return true;
    default: return false;
  }
  // Results are masked to the operands' size, so a 1-byte 0xFF plus 1 gives 0x00 of the same type.
  r = Cell{v & m, t};
  return true;
}

// Runs one piece (or the whole) of an object whose expression uses typed operations, from its first
// operation to the end of the piece, on the stack the plain machine left: a value (the top's bytes in
// its type's size, most significant first), or memory at the top's address. Nowhere when malformed.
class TypedMachine {
 public:
  // The plain machine's stack entries start as generic cells; pos_ counts from the first typed
  // operation, since bytes starts there.
  TypedMachine(const uint8_t* bytes, size_t length, uint8_t address_size, uint32_t frame_base,
               const std::vector<uint32_t>& start)
      : bytes_(bytes), length_(length), address_size_(address_size), frame_base_(frame_base) {
    for (uint32_t v : start) st_.push_back(Cell{v, 0});
  }

  // Each operation is offered to constant, stack, target and typed in turn. One for which all four
  // return false ends the run as nowhere, as does going past max_steps.
  LocationPart run() {
    for (unsigned steps = 0; pos_ < length_; ++steps) {
      if (steps > DwarfMachine::max_steps) return {};
      const uint8_t op = bytes_[pos_++];
      // DW_OP_stack_value must be the slice's last byte; the popped cell becomes an implicit value
      // in its type's size, most significant first, so a 2-byte cell 0x1234 gives 12 34.
      if (op == DW_OP_stack_value) {
        Cell a;
        if (!pop(a) || pos_ != length_) return {};
        LocationPart p{LocationPart::implicit, 0, {}};
        for (unsigned i = cell_size(a.type); i-- > 0;) p.bytes.push_back(static_cast<uint8_t>(a.bits >> (8 * i)));
        return p;
      }
      if (!constant(op) && !stack(op) && !target(op) && !typed(op)) return {};
    }
    Cell a;
    // Without DW_OP_stack_value the top must be generic and is taken as a memory address; a typed
    // top gives nowhere.
    if (!pop(a) || a.type != 0) return {};
    return LocationPart{LocationPart::memory, static_cast<uint32_t>(a.bits), {}};
  }

 private:
  bool pop(Cell& c) {
    if (st_.empty()) return false;
    c = st_.back();
    st_.pop_back();
    return true;
  }
  // Reads k operand bytes most significant first, after checking that k remain.
  bool fixed(unsigned k, uint64_t& v) {
    if (length_ - pos_ < k) return false;
    v = 0;
    for (unsigned i = 0; i < k; ++i) v = (v << 8) | bytes_[pos_++];
    return true;
  }
  bool uleb(uint32_t& v) { return decode_uleb(bytes_, length_, pos_, v); }
  bool sleb(int32_t& v) { return decode_sleb(bytes_, length_, pos_, v); }
  bool byte(uint8_t& v) { return pos_ < length_ && (v = bytes_[pos_++], true); }
  // The operand is itself the type code; it must be below 0x80 and a known type.
  bool type_operand(uint8_t& t) {
    uint32_t u = 0;
    return uleb(u) && u < 0x80 && known_type(t = static_cast<uint8_t>(u));
  }
  // Assembles n target bytes from address upward, the first byte most significant.
  static uint64_t read_bytes(uint32_t address, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | dwarf_target_access().read_byte(address + i);
    return v;
  }
  void push(uint64_t bits, uint8_t type = 0) { st_.push_back(Cell{bits, type}); }

  // Literals and constants: generic values, as the plain machine makes them.
  bool constant(uint8_t op) {
    uint64_t v = 0;
    uint32_t u = 0;
    int32_t s = 0;
    if (op >= DW_OP_lit0 && op < DW_OP_reg0) return push(op - DW_OP_lit0), true;
    switch (op) {
      case DW_OP_addr: return fixed(address_size_, v) && (push(v & 0xFFFFFFFFu), true);
      case 0x08:
      case 0x09:
      case 0x0a:
      case 0x0b:
      case 0x0c:
      case 0x0d:
      case 0x0e:
      case 0x0f: {
        const unsigned k = op <= 0x09 ? 1 : op <= 0x0b ? 2 : op <= 0x0d ? 4 : 8;
        if (!fixed(k, v)) return false;
        // Odd opcodes with operands under four bytes are sign-extended through a signed type of
        // that size: a one-byte 0xFE under 0x09 becomes 0xFFFFFFFE.
        if ((op & 1) && k < 4) v = static_cast<uint64_t>(signed_value(Cell{v, typed_code(typed_signed, k)}));
        return push(v & 0xFFFFFFFFu), true;
      }
      case 0x10: return uleb(u) && (push(u), true);
      case 0x11: return sleb(s) && (push(static_cast<uint32_t>(s)), true);
      case DW_OP_nop: return true;
      default: return false;
    }
  }

  // Stack shuffles, arithmetic, comparisons and branches, in the operands' type.
  bool stack(uint8_t op) {
    Cell a, b, r;
    uint32_t u = 0;
    uint8_t n = 0;
    uint64_t v = 0;
    const size_t k = st_.size();
    switch (op) {
      case 0x12: return k >= 1 && (st_.push_back(st_.back()), true);
      case 0x13: return pop(a);
      case 0x14: return k >= 2 && (st_.push_back(st_[k - 2]), true);
      case 0x15: return byte(n) && n < k && (st_.push_back(st_[k - 1 - n]), true);
      case 0x16: return k >= 2 && (std::swap(st_[k - 1], st_[k - 2]), true);
      // With x, y, z from bottom to top, the first swap gives x, z, y and the second gives z, x,
      // y.
      case 0x17:
        if (k < 3) return false;
        std::swap(st_[k - 1], st_[k - 2]);  // top goes third, the second and third move up
        std::swap(st_[k - 2], st_[k - 3]);
        return true;
      case 0x19:
      case 0x1f:
      case 0x20: return pop(a) && unary(op, a) && (st_.push_back(a), true);
      case 0x23:
        // Adding an unsigned operand is refused on floats and wraps within the cell's size.
        if (!uleb(u) || !pop(a) || cell_float(a.type)) return false;
        return push((a.bits + u) & size_mask(cell_size(a.type)), a.type), true;
      case 0x1a:
      case 0x1b:
      case 0x1c:
      case 0x1d:
      case 0x1e:
      case 0x21:
      case 0x22:
      case 0x24:
      case 0x25:
      case 0x26:
      case 0x27:
      case 0x29:
      case 0x2a:
      case 0x2b:
      case 0x2c:
      case 0x2d:
      // The top is popped as b, the right operand, and the entry below as a, so a - b and a < b
      // follow stack order.
      case 0x2e: return pop(b) && pop(a) && binary_cells(op, a, b, r) && (st_.push_back(r), true);
      case 0x28:
      case 0x2f: {
        bool taken = true;
        if (op == 0x28 && !pop(a)) return false;
        // Only the bits within the cell's size decide the branch.
        if (op == 0x28) taken = (a.bits & size_mask(cell_size(a.type))) != 0;
        if (!fixed(2, v)) return false;
        if (!taken) return true;
        // As in DwarfMachine::branch, the offset counts from the byte after it and may land on the
        // end, but not before the start or past the end.
        const int64_t to = static_cast<int64_t>(pos_) + static_cast<int16_t>(v);
        if (to < 0 || static_cast<uint64_t>(to) > length_) return false;
        pos_ = static_cast<size_t>(to);
        return true;
      }
      default: return false;
    }
  }

  // On floats the bitwise complement fails, and the other two take the absolute value or negate.
  static bool unary(uint8_t op, Cell& a) {
    if (cell_float(a.type)) {
      if (op == 0x20) return false;
      const double d = float_value(a);
      a = float_cell(op == 0x19 ? std::fabs(d) : -d, a.type);
      return true;
    }
    // Integers keep a positive signed reading for the absolute value and are negated otherwise,
    // then masked: a 2-byte cell 0xFFFE reads as -2 and becomes 0x0002.
    const uint64_t r = op == 0x20 ? ~a.bits : (op == 0x19 && signed_value(a) > 0) ? a.bits : 0 - a.bits;
    a.bits = r & size_mask(cell_size(a.type));
    return true;
  }

  // Registers, the frame base and memory, as addresses (generic values).
  bool target(uint8_t op) {
    uint32_t reg = 0;
    int32_t s = 0;
    // DW_OP_deref reads address_size bytes and DW_OP_deref_size reads its operand's count; both
    // accept 1 to 4 bytes only and push a generic value.
    uint8_t n = address_size_;
    Cell a;
    if (op >= DW_OP_breg0 && op <= DW_OP_breg31)
      return sleb(s) && (push(static_cast<uint32_t>(read_register(op - DW_OP_breg0) + static_cast<uint32_t>(s))), true);
    switch (op) {
      case DW_OP_bregx:
        return uleb(reg) && sleb(s) &&
               (push(static_cast<uint32_t>(read_register(reg) + static_cast<uint32_t>(s))), true);
      case DW_OP_fbreg: return sleb(s) && (push(static_cast<uint32_t>(frame_base_ + static_cast<uint32_t>(s))), true);
      case DW_OP_deref:
      case DW_OP_deref_size:
        if (op == DW_OP_deref_size && !byte(n)) return false;
        if (n == 0 || n > 4 || !pop(a)) return false;
        return push(read_bytes(static_cast<uint32_t>(a.bits), n)), true;
      default: return false;
    }
  }

  // The typed operations themselves.
  bool typed(uint8_t op) {
    uint32_t reg = 0;
    uint8_t t = 0, n = 0;
    uint64_t v = 0;
    Cell a;
    switch (op) {
      case DW_OP_deref_type:
      case DW_OP_GNU_deref_type:
        // The size byte must equal the type's size and the generic type is refused; memory is read
        // most significant byte first.
        if (!byte(n) || !type_operand(t) || t == 0 || n != cell_size(t) || !pop(a)) return false;
        return push(read_bytes(static_cast<uint32_t>(a.bits), n), t), true;
      case DW_OP_regval_type:
      case DW_OP_GNU_regval_type:
        // An eight-byte value lives in a register pair, the most significant word in the first.
        if (!uleb(reg) || !type_operand(t) || t == 0) return false;
        v = read_register(reg);
        if (cell_size(t) == 8) v = (v << 32) | read_register(reg + 1);
        return push(v & size_mask(cell_size(t)), t), true;
      case DW_OP_const_type:
      case DW_OP_GNU_const_type:
        // The operand order is type, size byte, then the value's bytes, whose count must match the
        // type's size.
        if (!type_operand(t) || t == 0 || !byte(n) || n != cell_size(t) || !fixed(n, v)) return false;
        return push(v, t), true;
      case DW_OP_convert:
      // Conversion follows convert_cell, so an unknown target type or an out-of-range float fails.
      case DW_OP_GNU_convert: return type_operand(t) && pop(a) && convert_cell(a, t) && (st_.push_back(a), true);
      case DW_OP_reinterpret:
      case DW_OP_GNU_reinterpret:
        // Reinterpretation keeps the bits and only changes the type, so the sizes must match; the
        // generic type counts as 4 bytes.
        if (!type_operand(t) || !pop(a) || cell_size(t) != cell_size(a.type)) return false;
        return push(a.bits, t), true;
      default: return false;
    }
  }

  // The slice runs from the first typed operation to the piece's end; positions and branch targets
  // are relative to its start.
  const uint8_t* bytes_;
  size_t length_;
  size_t pos_ = 0;
  uint8_t address_size_;
  uint32_t frame_base_;
  std::vector<Cell> st_;
};

// The rest of the piece the machine stands in, from its typed operation on; the machine then stands
// at the piece's end.
LocationPart typed_piece(DwarfMachine& m, const uint8_t* bytes, size_t length, uint8_t address_size,
                         uint32_t frame_base, std::vector<uint32_t>& stack) {
  // The evaluator has already read the typed operation's byte, so from is one byte back. The scan
  // stops at the first DW_OP_piece on an operation boundary, or at the end. An operation that
  // skip_dwarf_operation cannot step over makes the piece nowhere.
  const size_t from = m.position() - 1;
  size_t to = from;
  while (to < length && bytes[to] != DW_OP_piece)
    if (!skip_dwarf_operation(bytes, length, address_size, to)) return {};
  LocationPart part = TypedMachine(bytes + from, to - from, address_size, frame_base, stack).run();
  // The typed machine has taken over the stack's values, so the stack is emptied before the
  // evaluator goes on.
  stack.clear();
  // Leaves the machine on the DW_OP_piece, which its next step hands back, or at the end, where it
  // reports done.
  m.seek(to);
  return part;
}

// The value holds the first four bytes, most significant first: 01 02 03 04 05 gives 0x01020304,
// with all five bytes kept.
DwarfLocation object_bytes(std::vector<uint8_t> bytes) {
  DwarfLocation r{DwarfLocationKind::value, 0, {}};
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) r.value = (r.value << 8) | bytes[i];
  r.bytes = std::move(bytes);
  return r;
}

// The pieces of an object, gathered in order.
struct PieceList {
  bool any = false;
  bool missing = false;      // a piece of it is nowhere
  bool implicit_in = false;  // a piece is a pointer replaced by its object
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> absent;  // per byte: 1 where a piece is nowhere

  // A replaced pointer, or a piece that cannot be read, is filled with size zero bytes marked
  // absent. After each call absent is as long as bytes, with 0 for the pieces that were read.
  void add(const LocationPart& part, uint32_t size, bool replaced_pointer) {
    any = true;
    const size_t before = bytes.size();
    if (replaced_pointer || !append_piece(part, size, bytes)) {
      missing = true;
      implicit_in = implicit_in || replaced_pointer;
      bytes.resize(before + size, 0);
      absent.resize(before + size, 1);
    }
    absent.resize(bytes.size(), 0);
  }

  // Some pieces nowhere: no whole value, but the members that lie in the other pieces can be shown
  // (not those of a piece that is a pointer replaced by its object).
  DwarfLocation result() {
    if (!missing) return object_bytes(std::move(bytes));
    DwarfLocation r{DwarfLocationKind::incomplete, 0, {}};
    if (implicit_in) return r;
    r.known_bytes = std::move(bytes);
    r.nowhere = std::move(absent);
    return r;
  }
};

// A location without pieces that ended in a register, a stack value or an implicit value.
DwarfLocation whole_part(const LocationPart& p) {
  using K = DwarfLocationKind;
  // A register location reports the register's current contents as an address-kind result.
  switch (p.kind) {
  case LocationPart::reg: return {K::address, read_register(p.number), {}};  // callers read the register
  case LocationPart::value: return {K::value, p.number, {}};
  case LocationPart::memory: return {K::address, p.number, {}};
  case LocationPart::implicit:
    // Implicit values of up to four bytes fold into the value, first byte most significant: 12 34
    // gives 0x1234; longer ones go through object_bytes.
    if (p.bytes.size() <= 4) {
      uint32_t v = 0;
      for (uint8_t b : p.bytes) v = (v << 8) | b;
      return {K::value, v, {}};
    }
    return object_bytes(p.bytes);
  default: return {K::unavailable, 0, {}};
  }
}

}  // namespace

// The object an implicit pointer points to, `offset` bytes in: an address, or the value of an
// object held in a register or given by the debug information.
static DwarfLocation pointed_object(const std::vector<uint8_t>& target, uint8_t address_size, uint32_t frame_base,
                                    int32_t offset) {
  // The result is always incomplete; implicit_pointer stays set when there is something to point
  // into and is cleared otherwise.
  DwarfLocation r{DwarfLocationKind::incomplete, 0, {}};
  r.implicit_pointer = true;
  const bool in_register =
      !target.empty() && ((target[0] >= DW_OP_reg0 && target[0] <= DW_OP_reg31) || target[0] == DW_OP_regx);
  // The target expression is evaluated on its own, with no initial value.
  DwarfLocation t =
      evaluate_dwarf_location_kind(target.data(), static_cast<uint16_t>(target.size()), address_size, frame_base, 0, 0);
  // A memory-located target gives the pointed-to address: the object's address plus the offset.
  if (t.kind == DwarfLocationKind::address && !in_register) {
    r.value = t.value + static_cast<uint32_t>(offset);
    return r;
  }
  // A register-located target comes back from whole_part as the register's contents, so it is
  // treated like a value.
  if (t.kind != DwarfLocationKind::value && !(t.kind == DwarfLocationKind::address && in_register)) {
    r.implicit_pointer = false;  // nothing to point into
    return r;
  }
  std::vector<uint8_t> bytes = t.bytes;
  // A value with no byte vector is spelled out as its four bytes, most significant first.
  if (bytes.empty())
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(t.value >> (8 * k)));
  // The offset may equal the size, leaving no bytes: with 0x11223344, an offset of 1 gives 22 33
  // 44 and value 0x223344, and an offset of 4 gives an empty vector and value 0.
  if (offset < 0 || static_cast<size_t>(offset) > bytes.size()) {
    r.implicit_pointer = false;
    return r;
  }
  r.target_held = true;
  r.bytes.assign(bytes.begin() + offset, bytes.end());
  for (size_t i = 0; i < r.bytes.size() && i < 4; ++i) r.value = (r.value << 8) | r.bytes[i];
  return r;
}

// Alternates between the plain machine and the operations it hands back, building either one whole
// location or a list of pieces; a malformed operand, an underflow or an unsupported operation
// gives unavailable.
DwarfLocation evaluate_dwarf_location_kind(const uint8_t* bytes, uint16_t length, uint8_t address_size,
                                           uint32_t frame_base, uint8_t push_initial, uint32_t initial_value) {
  using K = DwarfLocationKind;
  const DwarfLocation unavailable{K::unavailable, 0, {}};
  std::vector<uint32_t> stack;
  // Only a push_initial of exactly 1 seeds the stack.
  if (push_initial == 1) stack.push_back(initial_value);
  DwarfMachine m(bytes, length, address_size, stack);
  LocationPart part;     // set by an operation that names the location itself (a register, a value)
  PieceList object;
  bool& pieces = object.any;
  bool missing_next = false;  // the next DW_OP_piece has no value (an implicit pointer)
  while (true) {
    DwarfMachine::Step s = m.step();
    // At the end, gathered pieces come first, then a named location, then the top of the stack as
    // a memory address; an empty stack is unavailable.
    if (s == DwarfMachine::Step::done) {
      if (pieces) return object.result();
      if (part.kind != LocationPart::nowhere) return whole_part(part);
      return stack.empty() ? unavailable : DwarfLocation{K::address, m.top(), {}};
    }
    if (s == DwarfMachine::Step::fault) return unavailable;
    if (s == DwarfMachine::Step::ran) {
      // A location that is not followed by a piece ends the expression (the rest is not read).
      if (part.kind != LocationPart::nowhere) return pieces ? unavailable : whole_part(part);
      continue;
    }
    uint8_t op = 0, size = 0;
    uint32_t v = 0, reg = 0;
    int32_t offset = 0;
    // step() handed this operation back only after seeing its byte, so this read succeeds.
    m.read_u8(op);
    if (op == DW_OP_piece) {
      // Piece sizes must lie from 1 to 64 bytes.
      if (!m.read_uleb(v) || v == 0 || v > 64) return unavailable;
      // A piece with no named location is memory at the stack top; with an empty stack it stays
      // nowhere and is recorded missing.
      if (part.kind == LocationPart::nowhere && !stack.empty()) part = {LocationPart::memory, stack.back(), {}};
      object.add(part, v, missing_next);
      missing_next = false;
      // Each piece starts with a fresh location and an empty stack.
      part = {};
      stack.clear();
      continue;
    }
    // A location followed by something other than a piece ends the expression here.
    if (part.kind != LocationPart::nowhere) return pieces ? unavailable : whole_part(part);
    if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      part = {LocationPart::reg, static_cast<uint32_t>(op - DW_OP_reg0), {}};
    } else if (op == DW_OP_regx) {
      if (!m.read_uleb(reg)) return unavailable;
      part = {LocationPart::reg, reg, {}};
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      if (!m.read_sleb(offset)) return unavailable;
      stack.push_back(read_register(op - DW_OP_breg0) + static_cast<uint32_t>(offset));
    } else if (op == DW_OP_bregx) {
      if (!m.read_uleb(reg) || !m.read_sleb(offset)) return unavailable;
      stack.push_back(read_register(reg) + static_cast<uint32_t>(offset));
    } else if (op == DW_OP_fbreg) {
      // With an initial value pushed, a zero frame base counts as none.
      if (push_initial == 1 && frame_base == 0) return unavailable;
      if (!m.read_sleb(offset)) return unavailable;
      stack.push_back(frame_base + static_cast<uint32_t>(offset));
    } else if (op == DW_OP_deref || op == DW_OP_deref_size) {
      // DW_OP_deref reads address_size bytes and DW_OP_deref_size reads its operand's count;
      // read_memory accepts only 1, 2 and 4, so any other size is unavailable.
      unsigned n = address_size;
      if (op == DW_OP_deref_size && !m.read_u8(size)) return unavailable;
      if (op == DW_OP_deref_size) n = size;
      if (!m.pop(v) || !read_memory(v, n, v)) return unavailable;
      stack.push_back(v);
    } else if (op == DW_OP_stack_value) {
      if (!m.pop(v)) return unavailable;
      // The popped value becomes the location itself rather than an address.
      part = {LocationPart::value, v, {}};
    } else if (op == op_pointer_to && !pieces) {
      uint32_t n = 0;
      // The embedded expression may not be longer than the whole expression, which caps the
      // allocation below.
      if (!m.read_uleb(n) || n > length) return unavailable;
      std::vector<uint8_t> target(n);
      for (uint32_t i = 0; i < n; ++i)
        if (!m.read_u8(target[i])) return unavailable;
      // This form stands only for a whole object, so a following piece makes it unavailable;
      // nothing after the offset is read.
      if (!m.read_sleb(offset) || m.next_is(DW_OP_piece)) return unavailable;
      return pointed_object(target, address_size, frame_base, offset);
    } else if (op == DW_OP_implicit_pointer || op == DW_OP_GNU_implicit_pointer) {
      // A pointer the compiler replaced by the object it points to: there is a pointer, but no
      // value of it to show (nor, here, the object's).
      uint32_t target = 0;
      if (!m.read_fixed(4, target) || !m.read_sleb(offset)) return unavailable;
      // Without a following piece, the whole object is an implicit pointer, reported incomplete
      // with nothing known; with one, the next piece is recorded missing.
      if (!m.next_is(DW_OP_piece)) return pieces ? unavailable : DwarfLocation{K::incomplete, 0, {}};
      part = {};
      missing_next = true;
    } else if (is_typed_operation(op)) {
      // typed_piece runs the rest of this piece and leaves the machine at its end, so the next
      // step sees the DW_OP_piece or finishes.
      part = typed_piece(m, bytes, length, address_size, frame_base, stack);
      if (part.kind == LocationPart::nowhere) return unavailable;
    } else if (op == DW_OP_implicit_value) {
      // The value's bytes in target order.
      uint32_t n = 0;
      // Implicit values are limited to 1 to 64 bytes.
      if (!m.read_uleb(n) || n == 0 || n > 64) return unavailable;
      part = {LocationPart::implicit, 0, {}};
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (!m.read_u8(b)) return unavailable;
        part.bytes.push_back(b);
      }
    } else {
      return unavailable;  // entry values, xderef, user and undefined operations
    }
  }
}

// Unavailable maps to 0; every other kind returns its value, such as the pointed-to address of an
// incomplete result.
uint32_t evaluate_dwarf_location(const uint8_t* bytes, uint16_t length, uint8_t address_size, uint32_t frame_base,
                                 uint8_t push_initial, uint32_t initial_value) {
  DwarfLocation r = evaluate_dwarf_location_kind(bytes, length, address_size, frame_base, push_initial, initial_value);
  return r.kind == DwarfLocationKind::unavailable ? 0 : r.value;
}

namespace {
// Forwards each register and memory read to the debuginfo readers; a byte read keeps the low 8
// bits of what symbol_read_byte returns.
class symbol_reads final : public dwarf_target_access_service {
 public:
  uint32_t read_register(uint32_t reg) override { return debuginfo::read_debug_register(reg); }
  uint8_t read_byte(uint32_t address) override { return static_cast<uint8_t>(debuginfo::symbol_read_byte(address)); }
  uint16_t read_word(uint32_t address) override { return debuginfo::symbol_read_word(address); }
  uint32_t read_long(uint32_t address) override { return debuginfo::symbol_read_long(address); }
};
}  // namespace

// A function-local static, built on first use and shared by every caller.
dwarf_target_access_service& symbol_dwarf_target() {
  static symbol_reads reads;  // no state of its own
  return reads;
}

// The target access is installed before the evaluator is registered, so evaluations started
// through debuginfo read through the symbol readers.
void install_symbol_location_evaluator() {
  namespace dbg = zdb::debuginfo;
  dwarf_target_access.install(symbol_dwarf_target());
  dbg::set_location_evaluator([](const uint8_t* bytes, uint16_t length, uint8_t address_size, uint32_t frame_base,
                                 uint8_t push_initial, uint32_t initial) {
    DwarfLocation r = evaluate_dwarf_location_kind(bytes, length, address_size, frame_base, push_initial, initial);
    dbg::location_result out;
    out.value = r.value;
    out.bytes = std::move(r.bytes);
    out.implicit_pointer = r.implicit_pointer;
    out.target_held = r.target_held;
    out.known_bytes = std::move(r.known_bytes);
    out.nowhere = std::move(r.nowhere);
    // Each kind maps to debuginfo's kind of the same name, and anything else becomes unavailable.
    switch (r.kind) {
      case DwarfLocationKind::address: out.kind = dbg::location_kind::address; break;
      case DwarfLocationKind::value: out.kind = dbg::location_kind::value; break;
      case DwarfLocationKind::incomplete: out.kind = dbg::location_kind::incomplete; break;
      default: out.kind = dbg::location_kind::unavailable; break;
    }
    return out;
  });
}

} // namespace zdb::readers
