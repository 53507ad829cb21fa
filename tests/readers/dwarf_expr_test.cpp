/*
 * Checks the DWARF location-expression evaluator against a fake stopped target built from the
 * fixture's register and memory maps. SetUp installs the fixture's access object before each test,
 * so every register or memory read during evaluation comes from regs and memory, which a test body
 * may change first. The first test runs evaluate_dwarf_location through eval and compares one
 * 32-bit result per row. The others call evaluate_dwarf_location_kind and check the returned kind,
 * the assembled object bytes, the known and missing bytes of pieced objects, and the
 * implicit-pointer fields, tagging each row with its own name.
 */
#include "readers/dwarf_expr.h"

#include <gtest/gtest.h>

#include <map>

using namespace zdb::readers;

namespace {

// A test can edit regs or memory in its body after SetUp has installed access, and the reads see
// the change because target holds a reference to the fixture, not a copy of its maps.
class DwarfExpr : public testing::Test {
protected:
  // The fixture's registers and memory as the stopped target.
  struct target : dwarf_target_access_service {
    // The reference back to the owning fixture means reads always see the maps as they are at
    // evaluation time.
    DwarfExpr& t;
    explicit target(DwarfExpr& test) : t(test) {}
    // A register absent from regs reads as 0xDEAD0000 plus its number rather than 0, so a case
    // that reads the wrong register fails visibly; register 2, for example, reads 0xDEAD0002.
    uint32_t read_register(uint32_t r) override { return t.regs.count(r) ? t.regs[r] : 0xDEAD0000u + r; }
    // Byte and word reads take the top 8 or 16 bits of the word stored at that exact address. With
    // memory[0x4000] = 0xA1B2C3D4, a byte read at 0x4000 gives 0xA1 and a word read gives 0xA1B2,
    // while a byte read at 0x4001 sees memory[0x4001], which is 0 unless a test stores one.
    uint8_t read_byte(uint32_t at) override { return static_cast<uint8_t>(t.mem(at) >> 24); }
    uint16_t read_word(uint32_t at) override { return static_cast<uint16_t>(t.mem(at) >> 16); }
    uint32_t read_long(uint32_t at) override { return t.mem(at); }
  } access{*this};
  // The evaluator reads through whatever was installed, so installing here makes each test use its
  // own fixture's maps.
  void SetUp() override { dwarf_target_access.install(access); }
  // Any address without an entry reads as 0.
  uint32_t mem(uint32_t at) { return memory.count(at) ? memory[at] : 0; }
  // The vector's size is cast to uint16_t and the third argument is always 4. Push with initial
  // lets a row start with a value on the stack: plus_uconst 12 on 0x1000 gives 0x100C, and an
  // empty expression with push returns the initial 0x55 unchanged.
  uint32_t eval(std::vector<uint8_t> e, uint32_t frame_base = 0, uint8_t push = 0, uint32_t initial = 0) {
    return evaluate_dwarf_location(e.data(), static_cast<uint16_t>(e.size()), 4, frame_base, push, initial);
  }
  // Register 1 is the breg1 base and register 3 holds 0x1234 for reg3 and bregx. Register 70 can
  // only be reached through regx, since reg0..reg31 name just 32 registers.
  std::map<uint32_t, uint32_t> regs{{1, 0x40001000}, {3, 0x1234}, {70, 0x77}};
  // This is the one word that the addr rows push and then dereference.
  std::map<uint32_t, uint32_t> memory{{0x4000, 0xA1B2C3D4}};
};

}  // namespace

// Worked example: fbreg with operand byte 0x78, which is -8 as a signed LEB, on frame base 0x4000
// gives 0x3FF8, and bregx 3 -4 gives 0x1234 - 4 = 0x1230. In "signed div", 0x79 is -7, so -7 / 2
// truncates to -3, 0xFFFFFFFD. The rows after the malformed marker expect 0, the result eval gives
// for an expression it cannot finish.
TEST_F(DwarfExpr, Operations) {
  struct Case {
    const char* what;
    std::vector<uint8_t> expr;
    uint32_t frame_base;
    uint8_t push;
    uint32_t initial;
    uint32_t result;
  } cases[] = {
      {"fbreg -8", {0x91, 0x78}, 0x4000, 0, 0, 0x3FF8},
      {"plus_uconst on the initial value", {0x23, 12}, 0, 1, 0x1000, 0x100C},
      {"fbreg with no frame base for a member", {0x91, 0x08}, 0, 1, 0x1000, 0},
      {"reg3 ends the expression", {0x53, 0x30, 0x31}, 0, 0, 0, 0x1234},
      {"regx 70", {0x90, 70}, 0, 0, 0, 0x77},
      {"breg1 +8", {0x71, 0x08}, 0, 0, 0, 0x40001008},
      {"bregx 3 -4", {0x92, 3, 0x7C}, 0, 0, 0, 0x1230},
      {"lit5 lit3 minus", {0x35, 0x33, 0x1c}, 0, 0, 0, 2},
      {"lit3 lit5 lt", {0x33, 0x35, 0x2d}, 0, 0, 0, 1},
      {"lit5 lit3 lt", {0x35, 0x33, 0x2d}, 0, 0, 0, 0},
      {"signed compare", {0x11, 0x7F, 0x30, 0x2d}, 0, 0, 0, 1},  // -1 < 0
      {"lit7 lit0 div", {0x37, 0x30, 0x1b}, 0, 0, 0, 0},
      {"signed div", {0x11, 0x79, 0x32, 0x1b}, 0, 0, 0, 0xFFFFFFFD},  // -7 / 2 = -3
      {"mod", {0x37, 0x33, 0x1d}, 0, 0, 0, 1},
      {"user operation ends with 0", {0x35, 0xE0}, 0, 0, 0, 0},
      {"empty", {}, 0, 0, 0, 0},
      {"empty with initial value", {}, 0, 1, 0x55, 0x55},
      {"addr", {0x03, 0x00, 0x00, 0x40, 0x00}, 0, 0, 0, 0x4000},
      {"addr deref", {0x03, 0x00, 0x00, 0x40, 0x00, 0x06}, 0, 0, 0, 0xA1B2C3D4},
      {"deref_size 2", {0x03, 0x00, 0x00, 0x40, 0x00, 0x94, 2}, 0, 0, 0, 0xA1B2},
      {"deref_size 1", {0x03, 0x00, 0x00, 0x40, 0x00, 0x94, 1}, 0, 0, 0, 0xA1},
      {"const1s", {0x09, 0xFF}, 0, 0, 0, 0xFFFFFFFF},
      {"const2u", {0x0a, 0xFF, 0xFE}, 0, 0, 0, 0xFFFE},
      {"const2s", {0x0b, 0xFF, 0xFE}, 0, 0, 0, 0xFFFFFFFE},
      {"const8u keeps the low word", {0x0e, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, 0, 0x05060708},
      {"dup plus", {0x33, 0x12, 0x22}, 0, 0, 0, 6},
      {"over", {0x31, 0x32, 0x14}, 0, 0, 0, 1},
      {"pick 2", {0x31, 0x32, 0x33, 0x15, 2}, 0, 0, 0, 1},
      {"swap minus", {0x31, 0x35, 0x16, 0x1c}, 0, 0, 0, 4},
      {"rot", {0x31, 0x32, 0x33, 0x17, 0x13, 0x13}, 0, 0, 0, 3},  // 1 2 3 -> 3 1 2; drop twice
      {"rot top", {0x31, 0x32, 0x33, 0x17}, 0, 0, 0, 2},
      {"abs", {0x11, 0x7B, 0x19}, 0, 0, 0, 5},
      {"neg", {0x35, 0x1f}, 0, 0, 0, 0xFFFFFFFB},
      {"not", {0x30, 0x20}, 0, 0, 0, 0xFFFFFFFF},
      {"shl", {0x31, 0x34, 0x24}, 0, 0, 0, 16},
      {"shr is logical", {0x11, 0x70, 0x34, 0x25}, 0, 0, 0, 0x0FFFFFFF},
      {"shra is arithmetic", {0x11, 0x70, 0x34, 0x26}, 0, 0, 0, 0xFFFFFFFF},
      {"bra taken", {0x31, 0x28, 0x00, 0x01, 0x35, 0x37}, 0, 0, 0, 7},
      {"bra not taken", {0x30, 0x28, 0x00, 0x01, 0x35, 0x37}, 0, 0, 0, 7},
      {"skip", {0x2f, 0x00, 0x01, 0x35, 0x36}, 0, 0, 0, 6},
      {"nop", {0x34, 0x96, 0x96}, 0, 0, 0, 4},
      // malformed expressions end with 0
      {"underflow", {0x22}, 0, 0, 0, 0},
      {"pick past the stack", {0x31, 0x15, 3}, 0, 0, 0, 0},
      {"operand past the end", {0x03, 0x00, 0x40}, 0, 0, 0, 0},
      {"branch out of the expression", {0x2f, 0x7F, 0x00}, 0, 0, 0, 0},
      {"endless loop", {0x2f, 0xFF, 0xFD}, 0, 0, 0, 0},
      {"unterminated LEB", {0x10, 0x80}, 0, 0, 0, 0},
  };
  // EXPECT_EQ keeps running later rows after a failure, and the streamed name tells the failing
  // row apart.
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr, c.frame_base, c.push, c.initial), c.result) << c.what;
}

// An object in pieces (a 64-bit value or a double in two registers, part in memory, part a constant) is
// assembled in order, most significant first; a piece that is nowhere leaves no value to show.
TEST_F(DwarfExpr, PiecesAndImplicitValuesAreTheObjectsBytes) {
  // Registers 8 and 6 hold the two halves of a 64-bit value. In "two registers" the register-8
  // piece comes first, so CB F2 9C E4 lead the bytes, and value is those first four bytes.
  regs[8] = 0xCBF29CE4;
  regs[6] = 0x84222325;
  memory[0x4001] = 0xB2000000;  // the fixture's byte reads take the top byte of the word kept there
  // With 0xA1 from the top of memory[0x4000], these make a four-byte read at 0x4000 give A1 B2 C3
  // D4, whether it is done as one word or byte by byte.
  memory[0x4002] = 0xC3000000;
  memory[0x4003] = 0xD4000000;
  using K = DwarfLocationKind;
  // bytes is empty where the result is a single value of at most four bytes, as in the stack-value
  // and four-byte implicit-value rows; value then carries it alone.
  struct Case {
    const char* what;
    std::vector<uint8_t> expr;
    K kind;
    std::vector<uint8_t> bytes;
    uint32_t value;
  } cases[] = {
      {"two registers",
       {0x58, 0x93, 4, 0x56, 0x93, 4},
       K::value,
       {0xCB, 0xF2, 0x9C, 0xE4, 0x84, 0x22, 0x23, 0x25},
       0xCBF29CE4},
      {"regx and a register's low half",
       {0x90, 8, 0x93, 4, 0x53, 0x93, 2},
       K::value,
       {0xCB, 0xF2, 0x9C, 0xE4, 0x12, 0x34},
       0xCBF29CE4},
      {"memory then a register",
       {0x03, 0, 0, 0x40, 0, 0x93, 4, 0x53, 0x93, 4},
       K::value,
       {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0x12, 0x34},
       0xA1B2C3D4},
      {"a stack value then a register",
       {0x35, 0x9f, 0x93, 4, 0x56, 0x93, 4},
       K::value,
       {0, 0, 0, 5, 0x84, 0x22, 0x23, 0x25},
       5},
      {"a piece that is nowhere", {0x93, 4, 0x56, 0x93, 4}, K::incomplete, {}, 0},
      {"the last piece nowhere", {0x56, 0x93, 4, 0x93, 4}, K::incomplete, {}, 0},
      {"an eight-byte implicit value (a double constant)",
       {0x9e, 8, 0xBF, 0xE4, 0x1B, 0x2F, 0x76, 0x9C, 0xF0, 0xE0},
       K::value,
       {0xBF, 0xE4, 0x1B, 0x2F, 0x76, 0x9C, 0xF0, 0xE0},
       0xBFE41B2F},
      {"a four-byte implicit value", {0x9e, 4, 0, 0, 1, 2}, K::value, {}, 0x102},
      {"a stack value", {0x35, 0x9f}, K::value, {}, 5},
      {"a register followed by another operation ends there", {0x53, 0x35}, K::address, {}, 0x1234},
      {"pieces followed by another operation", {0x53, 0x93, 4, 0x56, 0x35}, K::unavailable, {}, 0},
      {"an implicit value past the end", {0x9e, 8, 1, 2}, K::unavailable, {}, 0},
      // A pointer replaced by the object it points to has no value: never the object's as its own.
      {"an implicit pointer", {0xf2, 0, 0, 0x03, 0x0a, 0}, K::incomplete, {}, 0},
      {"an implicit pointer (DWARF 5's)", {0xa0, 0, 0, 0x03, 0x0a, 4}, K::incomplete, {}, 0},
      {"an implicit pointer in an object", {0x56, 0x93, 4, 0xf2, 0, 0, 0x03, 0x0a, 0, 0x93, 4}, K::incomplete, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row passes frame base 0, push 0 and initial 0, so a result can come only from
    // registers, memory and the expression's own operands.
    const DwarfLocation r = evaluate_dwarf_location_kind(c.expr.data(), static_cast<uint16_t>(c.expr.size()), 4, 0, 0, 0);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.value, c.value);
  }
}

// The store's form of an implicit pointer: the pointer has no value, but locates its object (an
// address, or the value of an object in a register), `offset` bytes in.
TEST_F(DwarfExpr, ImplicitPointersLocateTheirObject) {
  // The rows read as 0xff, a length byte, a sub-expression of that length, then an offset byte.
  // Addr 0x4000 with offset 4 gives 0x4004, and breg1 +8 gives 0x40001008. For reg3, held is set
  // and bytes are 0 0 0x12 0x34, and offset 1 drops the first byte. A length of 0, or one running
  // past the end, leaves nothing located.
  struct Case {
    const char* what;
    std::vector<uint8_t> expr;
    bool located, held;
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"an object in memory, 4 bytes in", {0xff, 5, 0x03, 0, 0, 0x40, 0, 4}, true, false, 0x4004, {}},
      {"an object on the frame", {0xff, 2, 0x71, 8, 0}, true, false, 0x40001008, {}},
      {"an object in a register", {0xff, 1, 0x53, 0}, true, true, 0x1234, {0, 0, 0x12, 0x34}},
      {"one byte into an object in a register", {0xff, 1, 0x53, 1}, true, true, 0x1234, {0, 0x12, 0x34}},
      {"an object optimised away", {0xff, 0, 0}, false, false, 0, {}},
      {"an object past the expression", {0xff, 9, 0x53, 0}, false, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DwarfLocation r =
        evaluate_dwarf_location_kind(c.expr.data(), static_cast<uint16_t>(c.expr.size()), 4, 0, 0, 0);
    EXPECT_NE(r.kind, DwarfLocationKind::address);  // never the object's location as the pointer's value
    EXPECT_NE(r.kind, DwarfLocationKind::value);
    EXPECT_EQ(r.implicit_pointer, c.located);
    // For an unlocated pointer, the remaining fields are not checked.
    if (!c.located) continue;
    EXPECT_EQ(r.target_held, c.held);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.bytes, c.bytes);
  }
}

// GCC's typed stack operations (and their DWARF 5 names), their type operands in the store's codes:
// values computed in their own type, float arithmetic included, a double in a register pair.
TEST_F(DwarfExpr, TypedOperationsComputeInTheirType) {
  // Type operands are built with typed_code from a kind and a size, so the rows do not depend on
  // how the store numbers its types; the non-base-type row uses typed_unknown.
  const uint8_t flt = typed_code(typed_float, 4), dbl = typed_code(typed_float, 8);
  const uint8_t s32 = typed_code(typed_signed, 4), u32 = typed_code(typed_unsigned, 4);
  regs[9] = 0x3F800000;  // 1.0f
  // This replaces the fixture's 0x1234 for this test. Read as signed it converts to -2.0f
  // (0xC0000000). Read as unsigned, 4294967294 rounds to the float 2^32 (0x4F800000). As the last
  // piece, its bytes are ff ff ff fe.
  regs[3] = 0xFFFFFFFE;  // -2
  // Registers 4 and 5 form a double's high and low words, so its eight bytes are 40 09 00 00 00 00
  // 00 00 and value is the high word.
  regs[4] = 0x40090000;
  regs[5] = 0;
  // These give byte reads at 0x4001..0x4003 the same bytes as memory[0x4000], as in the pieces
  // test.
  memory[0x4001] = 0xB2000000;
  memory[0x4002] = 0xC3000000;
  memory[0x4003] = 0xD4000000;
  using K = DwarfLocationKind;
  struct Case {
    const char* what;
    std::vector<uint8_t> expr;
    // Mixing operand types, or using a type that is not a base type, gives unavailable with value
    // 0 and no bytes.
    K kind;
    // More worked floats: 1.0 / 4.0 gives 0.25 (0x3E800000), and the float 0xC0400000 converted
    // back to the generic type gives -3, 0xFFFFFFFD. In the signed type, -2 / 2 gives -1,
    // 0xFFFFFFFF.
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a float register times a float constant",
       {0xf5, 9, flt, 0xf4, flt, 4, 0x3f, 0xed, 0x0e, 0x56, 0x1e, 0x9f},
       K::value,
       0x3FED0E56,
       {}},
      {"the same in DWARF 5's names",
       {0xa5, 9, flt, 0xa4, flt, 4, 0x3f, 0xed, 0x0e, 0x56, 0x1e, 0x9f},
       K::value,
       0x3FED0E56,
       {}},
      {"a signed register converted to float", {0xf5, 3, s32, 0xf7, flt, 0x9f}, K::value, 0xC0000000, {}},
      {"an unsigned one", {0xf5, 3, u32, 0xa8, flt, 0x9f}, K::value, 0x4F800000, {}},
      {"float division",
       {0xf4, flt, 4, 0x3f, 0x80, 0, 0, 0xf4, flt, 4, 0x40, 0x80, 0, 0, 0x1b, 0x9f},
       K::value,
       0x3E800000,
       {}},
      {"a float back to the generic type", {0xf4, flt, 4, 0xc0, 0x40, 0, 0, 0xf7, 0, 0x9f}, K::value, 0xFFFFFFFD, {}},
      {"memory read in its type", {0x03, 0, 0, 0x40, 0, 0xf6, 4, u32, 0x9f}, K::value, 0xA1B2C3D4, {}},
      {"a double in a register pair", {0xf5, 4, dbl, 0x9f}, K::value, 0x40090000, {0x40, 9, 0, 0, 0, 0, 0, 0}},
      {"signed division in its type", {0xf5, 3, s32, 0x32, 0xf7, s32, 0x1b, 0xf7, 0, 0x9f}, K::value, 0xFFFFFFFF, {}},
      {"a typed piece then a register piece",
       {0xf5, 9, flt, 0x9f, 0x93, 4, 0x53, 0x93, 4},
       K::value,
       0x3F800000,
       {0x3f, 0x80, 0, 0, 0xff, 0xff, 0xff, 0xfe}},
      {"a type that is not a base type", {0xf5, 9, typed_unknown, 0x9f}, K::unavailable, 0, {}},
      {"operands of two types", {0xf5, 9, flt, 0xf5, 3, s32, 0x22, 0x9f}, K::unavailable, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DwarfLocation r =
        evaluate_dwarf_location_kind(c.expr.data(), static_cast<uint16_t>(c.expr.size()), 4, 0, 0, 0);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.bytes, c.bytes);
  }
}

// An object of which some pieces are nowhere has no value, but keeps the bytes of the others (for
// its members), and says which are missing.
TEST_F(DwarfExpr, PiecesNowhereKeepTheOthersBytes) {
  // There are three pieces: register 3 for four bytes, four bytes with no location, and the stack
  // value 5 for two bytes, ten bytes in all. The two-byte piece keeps the low end of 5, that is 0
  // 5.
  const std::vector<uint8_t> e = {0x53, 0x93, 4, 0x93, 4, 0x35, 0x9f, 0x93, 2};
  const DwarfLocation r = evaluate_dwarf_location_kind(e.data(), static_cast<uint16_t>(e.size()), 4, 0, 0, 0);
  // Because a piece is missing, bytes stays empty. known_bytes keeps the located bytes with zeros
  // in the gap, and nowhere marks each byte of the gap with 1.
  EXPECT_EQ(r.kind, DwarfLocationKind::incomplete);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(r.known_bytes, (std::vector<uint8_t>{0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(r.nowhere, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0}));
  // A piece that is a pointer replaced by its object leaves nothing to show.
  const std::vector<uint8_t> p = {0x53, 0x93, 4, 0xf2, 0, 0, 3, 0x0a, 0, 0x93, 4};
  EXPECT_TRUE(evaluate_dwarf_location_kind(p.data(), static_cast<uint16_t>(p.size()), 4, 0, 0, 0).nowhere.empty());
}
