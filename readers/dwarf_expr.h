#pragma once
// DWARF 2 location expressions: the stack machine shared by the load-time folding and the debug-time
// evaluator, and `evaluate_dwarf_location`, which reads registers and memory of the stopped target.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/service.h"

namespace zdb::readers {

// Operations the machine leaves to its caller.
enum DwOp : uint8_t {
  DW_OP_addr = 0x03,
  DW_OP_deref = 0x06,
  DW_OP_xderef = 0x18,
  DW_OP_lit0 = 0x30,
  DW_OP_reg0 = 0x50,
  DW_OP_reg31 = 0x6f,
  DW_OP_breg0 = 0x70,
  DW_OP_breg31 = 0x8f,
  DW_OP_regx = 0x90,
  DW_OP_fbreg = 0x91,
  DW_OP_bregx = 0x92,
  DW_OP_piece = 0x93,
  DW_OP_deref_size = 0x94,
  DW_OP_xderef_size = 0x95,
  DW_OP_nop = 0x96,
  DW_OP_call_frame_cfa = 0x9c,
  DW_OP_implicit_value = 0x9e,
  DW_OP_stack_value = 0x9f,
  DW_OP_implicit_pointer = 0xa0,
  DW_OP_GNU_implicit_pointer = 0xf2,
  // The store's form of an implicit pointer, made at load time: a ULEB128 length, the location
  // expression of the object pointed to, the SLEB128 offset into it.
  op_pointer_to = 0xff,
  DW_OP_plus_uconst = 0x23,
  // Operations on typed values (GCC's, then DWARF 5's names); their type operand names a base type.
  DW_OP_const_type = 0xa4,
  DW_OP_regval_type = 0xa5,
  DW_OP_deref_type = 0xa6,
  DW_OP_convert = 0xa8,
  DW_OP_reinterpret = 0xa9,
  DW_OP_GNU_const_type = 0xf4,
  DW_OP_GNU_regval_type = 0xf5,
  DW_OP_GNU_deref_type = 0xf6,
  DW_OP_GNU_convert = 0xf7,
  DW_OP_GNU_reinterpret = 0xf9,
};

// The position after the operation at `pos` (its operands included); false when the bytes end inside
// it or the operation's length is not known.
bool skip_dwarf_operation(const uint8_t* bytes, size_t length, uint8_t address_size, size_t& pos);
bool is_typed_operation(uint8_t op);

// The store's form of a typed operation's base type, written in place of the type entry's offset
// (a ULEB128 padded to the same length, so branches keep their targets): 0 the generic type, else
// typed_base | class << 3 | log2(byte size); typed_unknown for a type that is not a base type of
// 1, 2, 4 or 8 bytes.
enum TypedClass : uint8_t { typed_unsigned = 0, typed_signed = 1, typed_float = 2 };
constexpr uint8_t typed_base = 0x40;
constexpr uint8_t typed_unknown = 0x7f;
uint8_t typed_code(TypedClass c, uint32_t byte_size);

// Runs the operations that need neither registers nor memory. Expressions come from the file, so every
// operand, pop, pick and branch is checked and the number of steps is bounded.
class DwarfMachine {
public:
  enum class Step { done, ran, other, fault };
  static constexpr unsigned max_steps = 100000;

  DwarfMachine(const uint8_t* bytes, size_t length, uint8_t address_size, std::vector<uint32_t>& stack)
      : bytes_(bytes), length_(length), address_size_(address_size), stack_(stack) {}

  // done: no bytes left; ran: one operation executed; other: the next operation is not one of the
  // machine's (position left at its opcode); fault: malformed (underflow, operand past the end, loop).
  Step step();

  // Operand readers for callers handling `other` operations; false when past the end.
  bool read_u8(uint8_t& v);
  bool read_fixed(unsigned size, uint32_t& v);
  bool read_uleb(uint32_t& v);
  bool read_sleb(int32_t& v);
  bool pop(uint32_t& v);
  uint32_t top() const { return stack_.empty() ? 0 : stack_.back(); }
  bool next_is(uint8_t op) const { return pos_ < length_ && bytes_[pos_] == op; }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos < length_ ? pos : length_; }

 private:
  bool binary(uint8_t op);
  bool branch(bool taken);

  const uint8_t* bytes_;
  size_t length_;
  size_t pos_ = 0;
  uint8_t address_size_;
  std::vector<uint32_t>& stack_;
  unsigned steps_ = 0;
};

// How the debug-time evaluator reaches the stopped target (registers by DWARF number, memory by size).
class dwarf_target_access_service {
 public:
  virtual ~dwarf_target_access_service() = default;
  virtual uint32_t read_register(uint32_t reg) = 0;
  virtual uint8_t read_byte(uint32_t address) = 0;
  virtual uint16_t read_word(uint32_t address) = 0;
  virtual uint32_t read_long(uint32_t address) = 0;
};
extern platform::service<dwarf_target_access_service> dwarf_target_access;

// No stopped target to read: every register and memory value reads as 0.
class no_dwarf_target final : public dwarf_target_access_service {
 public:
  uint32_t read_register(uint32_t) override { return 0; }
  uint8_t read_byte(uint32_t) override { return 0; }
  uint16_t read_word(uint32_t) override { return 0; }
  uint32_t read_long(uint32_t) override { return 0; }
};
// The evaluator reading through symbol lookup's register and memory reads (which say when a value
// cannot be had).
dwarf_target_access_service& symbol_dwarf_target();
// Symbol lookup evaluates locations through this evaluator, which reads the target as above.
void install_symbol_location_evaluator();

// How an evaluation ended: the object's address; its value (the object lives nowhere, DW_OP_stack_value
// or DW_OP_implicit_value, or in pieces of registers and memory); unavailable (empty or malformed
// expression, an entry value, an operation not supported); or incomplete (pieces, some of which are
// nowhere: the object cannot be assembled).
enum class DwarfLocationKind : uint8_t { address, value, unavailable, incomplete };
struct DwarfLocation {
  DwarfLocationKind kind = DwarfLocationKind::unavailable;
  uint32_t value = 0;
  // A value of its own bytes (pieces, an implicit value): the object as it would lie in memory, most
  // significant byte first; `value` then holds its first four bytes (all of them when fewer).
  std::vector<uint8_t> bytes;
  // Kind incomplete for a pointer the compiler replaced by the object it points to; value and bytes
  // then locate that object: its address, or (target_held) its value.
  bool implicit_pointer = false;
  bool target_held = false;
  // Kind incomplete for an object in pieces some of which are nowhere: its bytes as far as they are
  // known (0 where not), and per byte 1 where the compiler kept nothing; empty when not known.
  std::vector<uint8_t> known_bytes;
  std::vector<uint8_t> nowhere;
};
DwarfLocation evaluate_dwarf_location_kind(const uint8_t* bytes, uint16_t length, uint8_t address_size,
                                           uint32_t frame_base, uint8_t push_initial, uint32_t initial_value);

// Evaluates a location expression on the stopped target; the result is the top of the stack, 0 when
// the stack is empty, the expression is malformed or an operation is not supported.
uint32_t evaluate_dwarf_location(const uint8_t* bytes, uint16_t length, uint8_t address_size, uint32_t frame_base,
                                 uint8_t push_initial, uint32_t initial_value);

}  // namespace zdb::readers
