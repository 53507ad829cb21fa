#include "readers/dwarf_expr.h"

#include "readers/byte_reader.h"

#include "debuginfo/register_names.h"
#include "debuginfo/symbol_lookup.h"

namespace zdb::readers {

bool DwarfMachine::read_u8(uint8_t& v) {
  if (pos_ >= length_) return false;
  v = bytes_[pos_++];
  return true;
}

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

static uint32_t sign_extend(uint32_t v, unsigned bytes) {
  unsigned bits = bytes * 8;
  if (bits >= 32) return v;
  uint32_t sign = 1u << (bits - 1);
  return (v ^ sign) - sign;
}

bool DwarfMachine::binary(uint8_t op) {
  uint32_t top, second;
  if (!pop(top) || !pop(second)) return false;
  int32_t st = static_cast<int32_t>(top), ss = static_cast<int32_t>(second);
  uint32_t r = 0;
  switch (op) {
  case 0x1a: r = second & top; break;
  case 0x1b:  // signed; the one overflowing quotient wraps
    r = st == 0 ? 0 : (st == -1 ? 0u - second : static_cast<uint32_t>(ss / st));
    break;
  case 0x1c: r = second - top; break;
  case 0x1d: r = st == 0 || st == -1 ? 0 : static_cast<uint32_t>(ss % st); break;
  case 0x1e: r = second * top; break;
  case 0x21: r = second | top; break;
  case 0x22: r = second + top; break;
  case 0x24: r = second << (top & 31); break;
  case 0x25: r = second >> (top & 31); break;
  case 0x26: r = static_cast<uint32_t>(ss >> ((top & 0xFF) & 31)); break;
  case 0x27: r = second ^ top; break;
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

bool DwarfMachine::branch(bool taken) {
  uint32_t raw;
  if (!read_fixed(2, raw)) return false;
  if (!taken) return true;
  int64_t target = static_cast<int64_t>(pos_) + static_cast<int16_t>(raw);
  if (target < 0 || static_cast<uint64_t>(target) > length_) return false;
  pos_ = static_cast<size_t>(target);
  return true;
}

DwarfMachine::Step DwarfMachine::step() {
  if (pos_ >= length_) return Step::done;
  if (++steps_ > max_steps) return Step::fault;
  size_t at = pos_;
  uint8_t op = bytes_[pos_++];
  uint32_t v = 0, a = 0;
  int32_t s = 0;
  bool ok = true;
  auto push = [&](uint32_t x) { stack_.push_back(x); };
  switch (op) {
  case DW_OP_addr: ok = read_fixed(address_size_, v); if (ok) push(v); break;
  case 0x08: case 0x0a: case 0x0c: {
    unsigned size = op == 0x08 ? 1 : op == 0x0a ? 2 : 4;
    ok = read_fixed(size, v); if (ok) push(v); break;
  }
  case 0x09: case 0x0b: case 0x0d: {
    unsigned size = op == 0x09 ? 1 : op == 0x0b ? 2 : 4;
    ok = read_fixed(size, v); if (ok) push(sign_extend(v, size)); break;
  }
  case 0x0e: case 0x0f: ok = read_fixed(8, v); if (ok) push(v); break;
  case 0x10: ok = read_uleb(v); if (ok) push(v); break;
  case 0x11: ok = read_sleb(s); if (ok) push(static_cast<uint32_t>(s)); break;
  case 0x12: ok = !stack_.empty(); if (ok) push(stack_.back()); break;
  case 0x13: ok = pop(v); break;
  case 0x14: ok = stack_.size() >= 2; if (ok) push(stack_[stack_.size() - 2]); break;
  case 0x15: {
    uint8_t n = 0;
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
  case 0x19: ok = !stack_.empty(); if (ok && static_cast<int32_t>(stack_.back()) <= 0) stack_.back() = 0u - stack_.back(); break;
  case 0x1f: ok = !stack_.empty(); if (ok) stack_.back() = 0u - stack_.back(); break;
  case 0x20: ok = !stack_.empty(); if (ok) stack_.back() = ~stack_.back(); break;
  case 0x23: ok = read_uleb(v) && pop(a); if (ok) push(a + v); break;
  case 0x1a: case 0x1b: case 0x1c: case 0x1d: case 0x1e: case 0x21: case 0x22: case 0x24: case 0x25:
  case 0x26: case 0x27: case 0x29: case 0x2a: case 0x2b: case 0x2c: case 0x2d: case 0x2e:
    ok = binary(op);
    break;
  case 0x28: ok = pop(v) && branch(v != 0); break;
  case 0x2f: ok = branch(true); break;
  case DW_OP_nop: break;
  default:
    if (op >= DW_OP_lit0 && op < DW_OP_reg0) {
      push(op - DW_OP_lit0);
      break;
    }
    pos_ = at;
    return Step::other;
  }
  return ok ? Step::ran : Step::fault;
}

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
  switch (p.kind) {
  case LocationPart::memory:
    for (uint32_t i = 0; i < size; ++i) out.push_back(dwarf_target_access().read_byte(p.number + i));
    return true;
  case LocationPart::reg:
  case LocationPart::value: {
    const uint32_t v = p.kind == LocationPart::reg ? read_register(p.number) : p.number;
    for (uint32_t i = size; i-- > 0;) out.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    return true;
  }
  case LocationPart::implicit:
    for (uint32_t i = 0; i < size; ++i) out.push_back(i < p.bytes.size() ? p.bytes[i] : 0);
    return true;
  default:
    return false;
  }
}

DwarfLocation object_bytes(std::vector<uint8_t> bytes) {
  DwarfLocation r{DwarfLocationKind::value, 0, {}};
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) r.value = (r.value << 8) | bytes[i];
  r.bytes = std::move(bytes);
  return r;
}

// A location without pieces that ended in a register, a stack value or an implicit value.
DwarfLocation whole_part(const LocationPart& p) {
  using K = DwarfLocationKind;
  switch (p.kind) {
  case LocationPart::reg: return {K::address, read_register(p.number), {}};  // callers read the register
  case LocationPart::value: return {K::value, p.number, {}};
  case LocationPart::implicit:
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
  DwarfLocation r{DwarfLocationKind::incomplete, 0, {}};
  r.implicit_pointer = true;
  const bool in_register =
      !target.empty() && ((target[0] >= DW_OP_reg0 && target[0] <= DW_OP_reg31) || target[0] == DW_OP_regx);
  DwarfLocation t =
      evaluate_dwarf_location_kind(target.data(), static_cast<uint16_t>(target.size()), address_size, frame_base, 0, 0);
  if (t.kind == DwarfLocationKind::address && !in_register) {
    r.value = t.value + static_cast<uint32_t>(offset);
    return r;
  }
  if (t.kind != DwarfLocationKind::value && !(t.kind == DwarfLocationKind::address && in_register)) {
    r.implicit_pointer = false;  // nothing to point into
    return r;
  }
  std::vector<uint8_t> bytes = t.bytes;
  if (bytes.empty())
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(t.value >> (8 * k)));
  if (offset < 0 || static_cast<size_t>(offset) > bytes.size()) {
    r.implicit_pointer = false;
    return r;
  }
  r.target_held = true;
  r.bytes.assign(bytes.begin() + offset, bytes.end());
  for (size_t i = 0; i < r.bytes.size() && i < 4; ++i) r.value = (r.value << 8) | r.bytes[i];
  return r;
}

DwarfLocation evaluate_dwarf_location_kind(const uint8_t* bytes, uint16_t length, uint8_t address_size,
                                           uint32_t frame_base, uint8_t push_initial, uint32_t initial_value) {
  using K = DwarfLocationKind;
  const DwarfLocation unavailable{K::unavailable, 0, {}};
  std::vector<uint32_t> stack;
  if (push_initial == 1) stack.push_back(initial_value);
  DwarfMachine m(bytes, length, address_size, stack);
  LocationPart part;     // set by an operation that names the location itself (a register, a value)
  bool pieces = false;   // the object comes in pieces, gathered in `object`
  bool missing = false;  // a piece of it is nowhere
  bool missing_next = false;  // the next DW_OP_piece has no value (an implicit pointer)
  std::vector<uint8_t> object;
  while (true) {
    DwarfMachine::Step s = m.step();
    if (s == DwarfMachine::Step::done) {
      if (pieces) return missing ? DwarfLocation{K::incomplete, 0, {}} : object_bytes(std::move(object));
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
    m.read_u8(op);
    if (op == DW_OP_piece) {
      if (!m.read_uleb(v) || v == 0 || v > 64) return unavailable;
      if (part.kind == LocationPart::nowhere && !stack.empty()) part = {LocationPart::memory, stack.back(), {}};
      pieces = true;
      if (missing_next || !append_piece(part, v, object)) missing = true;
      missing_next = false;
      part = {};
      stack.clear();
      continue;
    }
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
      if (push_initial == 1 && frame_base == 0) return unavailable;
      if (!m.read_sleb(offset)) return unavailable;
      stack.push_back(frame_base + static_cast<uint32_t>(offset));
    } else if (op == DW_OP_deref || op == DW_OP_deref_size) {
      unsigned n = address_size;
      if (op == DW_OP_deref_size && !m.read_u8(size)) return unavailable;
      if (op == DW_OP_deref_size) n = size;
      if (!m.pop(v) || !read_memory(v, n, v)) return unavailable;
      stack.push_back(v);
    } else if (op == DW_OP_stack_value) {
      if (!m.pop(v)) return unavailable;
      part = {LocationPart::value, v, {}};
    } else if (op == op_pointer_to && !pieces) {
      uint32_t n = 0;
      if (!m.read_uleb(n) || n > length) return unavailable;
      std::vector<uint8_t> target(n);
      for (uint32_t i = 0; i < n; ++i)
        if (!m.read_u8(target[i])) return unavailable;
      if (!m.read_sleb(offset) || m.next_is(DW_OP_piece)) return unavailable;
      return pointed_object(target, address_size, frame_base, offset);
    } else if (op == DW_OP_implicit_pointer || op == DW_OP_GNU_implicit_pointer) {
      // A pointer the compiler replaced by the object it points to: there is a pointer, but no
      // value of it to show (nor, here, the object's).
      uint32_t target = 0;
      if (!m.read_fixed(4, target) || !m.read_sleb(offset)) return unavailable;
      if (!m.next_is(DW_OP_piece)) return pieces ? unavailable : DwarfLocation{K::incomplete, 0, {}};
      part = {};
      missing_next = true;
    } else if (op == DW_OP_implicit_value) {
      // The value's bytes in target order.
      uint32_t n = 0;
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

uint32_t evaluate_dwarf_location(const uint8_t* bytes, uint16_t length, uint8_t address_size, uint32_t frame_base,
                                 uint8_t push_initial, uint32_t initial_value) {
  DwarfLocation r = evaluate_dwarf_location_kind(bytes, length, address_size, frame_base, push_initial, initial_value);
  return r.kind == DwarfLocationKind::unavailable ? 0 : r.value;
}

namespace {
class symbol_reads final : public dwarf_target_access_service {
 public:
  uint32_t read_register(uint32_t reg) override { return debuginfo::read_debug_register(reg); }
  uint8_t read_byte(uint32_t address) override { return static_cast<uint8_t>(debuginfo::symbol_read_byte(address)); }
  uint16_t read_word(uint32_t address) override { return debuginfo::symbol_read_word(address); }
  uint32_t read_long(uint32_t address) override { return debuginfo::symbol_read_long(address); }
};
}  // namespace

dwarf_target_access_service& symbol_dwarf_target() {
  static symbol_reads reads;  // no state of its own
  return reads;
}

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
