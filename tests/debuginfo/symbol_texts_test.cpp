/*
 * Checks the debugger's symbol texts: names of type numbers, attribute names, formatted
 * symbol-listing lines, register names and register reads, and register enumerations loaded from
 * an IEEE695.INI file. All tests share the SymbolTest fixture. Several of them set the debug
 * format first, because attribute names, listing lines and register names and reads answer
 * differently under formats 1, 2 and 3. The local symbol helper stores a record and hands back the
 * last one stored, so each test formats a record right after creating it. The INI test points the
 * program folder and ZDB_DATA at a scratch folder, then puts the folder back and unsets ZDB_DATA
 * at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "debuginfo/symbol_texts.h"
#include "debuginfo/type_names.h"
#include "shell/app_state.h"
#include "symbol_fixture.h"

namespace zdb::debuginfo::test {
namespace {

namespace fs = std::filesystem;

TEST_F(SymbolTest, TypeNames) {
  // The cases sit on band edges: 26, 31, 58 and 198 to 65535 give "reserved/unknown", while 32 has
  // its own text. A pointer type is its base type plus 32: int 16 becomes int * 48, BCD float 25
  // becomes 57, and boolean 150 becomes 182.
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "untyped"},        {16, "int"},           {25, "BCD float"},    {26, "reserved/unknown"},
      {31, "reserved/unknown"}, {32, "UNKNOWN TYPE"}, {33, "void *"},      {48, "int *"},
      {51, "char *"},        {57, "BCD float *"},   {58, "reserved/unknown"}, {83, "data structure"},
      {'g', "bitfield type"}, {150, "boolean"},     {182, "boolean *"},   {198, "reserved/unknown"},
      {199, "untyped"},      {200, "reserved/unknown"}, {65535, "reserved/unknown"}};
  // Streaming n into the expectation prints the failing type number.
  for (auto& [n, name] : cases) EXPECT_EQ(get_type_name(n), name) << n;
}

TEST_F(SymbolTest, AttributeNamesFollowTheDebugFormat) {
  // The same attribute number means different things by format: 3 is a static variable under
  // format 2, but unsupported under format 3, where 0 gives an empty name.
  set_debug_format(2);
  EXPECT_EQ(get_attribute_name(3), "Static Variable");
  EXPECT_EQ(get_attribute_name(0), "No Attribute");
  EXPECT_EQ(get_attribute_name(10), "Locked Register Variable");
  set_debug_format(3);
  EXPECT_EQ(get_attribute_name(3), "Warning - Unsupported Attribute");
  EXPECT_EQ(get_attribute_name(0), "");
  EXPECT_EQ(get_attribute_name(98), "Local Stack Variable");
  EXPECT_EQ(get_attribute_name(99), "Local Variable");
}

// The default range 0 to 0xFFFFFFFF puts the symbol in scope at every address. The record is
// fetched as the last one stored, so each call must format it before another symbol is put.
debug_symbol_record* symbol(uint8_t attribute, uint32_t type, uint32_t address, const std::string& name,
                            uint32_t low = 0, uint32_t high = 0xFFFFFFFF) {
  EXPECT_TRUE(put_debug_symbol(attribute, type, nullptr, low, high, address, name, nullptr));
  return get_last_symbol_record();
}

TEST_F(SymbolTest, SymbolLines) {
  set_debug_format(3);
  type_detail int_detail;
  int_detail.byte_size = 4;
  // Type 0x100 is registered as "int" of 4 bytes, so symbols given type 0x100 print "int" in the
  // type column.
  ASSERT_TRUE(put_debug_type_more("int", 0x100, 16, int_detail));
  // The expected layout: the name padded to 22 columns ("counter" plus 15 blanks), three blanks,
  // the low bound as $ and 8 hex digits, three blanks, the high bound, three blanks, the type
  // padded to 20, two blanks, the attribute in parentheses, then "   $", the address and six
  // trailing blanks.
  const std::string counter = "counter" + std::string(15, ' ') + " " + "  " + "$00000000" + "   " + "$FFFFFFFF" +
                              "   " + "int" + std::string(17, ' ') + "  " + "(Global Variable)" + "   $" +
                              "40000010" + std::string(6, ' ');
  EXPECT_EQ(format_symbol_line(symbol(8, 0x100, 0x40000010, "counter")), counter);
  const std::string reg = format_symbol_line(symbol(2, 0x100, 5, "held"));
  EXPECT_EQ(reg.substr(reg.size() - 19), "(Register Variable)");
  // A 22-character name fills the column exactly, so index 22 is the separating blank.
  EXPECT_EQ(format_symbol_line(symbol(8, 0x100, 0, std::string(22, 'a')))[22], ' ');
  const std::string long_line = format_symbol_line(symbol(8, 0x100, 0, std::string(23, 'b')));
  // A 23-character name keeps 22 characters, and byte 4 stands in place of the separating blank.
  EXPECT_EQ(long_line.substr(0, 23), std::string(22, 'b') + '\x04');
  EXPECT_EQ(format_symbol_line(nullptr), "");
  // IEEE-695: stack frame offsets and register numbers.
  set_debug_format(2);
  // Under format 2, compiler register 7 is mapped to R5, which the "r5v" line below relies on.
  io695_state.register_enumeration[7] = 5;
  // The frame offset -8 travels in the unsigned address field and is printed back as signed.
  EXPECT_EQ(format_symbol_line(symbol(1, 16, static_cast<uint32_t>(-8), "autov")),
            shell::pad_right("autov", 22) + "   STK FRM - -8   int  (Automatic Variable)");
  EXPECT_EQ(format_symbol_line(symbol(2, 16, 7, "r5v")),
            shell::pad_right("r5v", 22) + "      Reg R5   int  (Living Register Variable)");
  // Register number 300 prints as "Reg Unknown" in the same column.
  EXPECT_EQ(format_symbol_line(symbol(2, 16, 300, "lost")),
            shell::pad_right("lost", 22) + "   Reg Unknown int  (Living Register Variable)");
  set_debug_format(1);
  // Format 1 cuts the 15-character name to 12 characters and prints a shorter line with the
  // address as $ and 8 digits.
  EXPECT_EQ(format_symbol_line(symbol(8, 16, 0x1234, "fifteen_chars__")), "fifteen_char     $00001234     ");
}

TEST_F(SymbolTest, DwarfRegisterNamesAndReads) {
  set_debug_format(3);
  // Numbers 0 to 31 are GPRs and 32 to 63 are FPRs. 100 onward is SPR n-100, so 409 is SPR309 and
  // 1123 is SPR1023. 1200 onward is the MSB half of GPR n-1200, so 1223 is GPR23. Gaps such as 67,
  // 400 and 1232 give an empty name.
  const std::pair<uint32_t, const char*> names[] = {
      {0, "GPR0"},   {31, "GPR31"}, {32, "FPR0"},    {63, "FPR31"},  {64, "CCR"},         {65, "FPSCR"},
      {66, "MSR"},   {99, "ACC"},   {100, "SPR0"},   {409, "SPR309"}, {400, ""},          {1123, "SPR1023"},
      {1223, "MSB GPR23"}, {1232, ""}, {67, ""}};
  for (auto& [n, name] : names) EXPECT_EQ(get_register_name(static_cast<int32_t>(n)), name) << n;
  // The fake target holds GPR5, SPR309 and the high half of GPR23. Then each number from the name
  // table reads its own store.
  target.gprs = {{5, 0x55}};
  target.sprs = {{309, 0x309}};
  target.high_halves = {{23, 0xAB}};
  // CCR (64) and MSR (66) read 0x22 and 0x8000, which are not set in this test.
  const std::pair<uint32_t, uint32_t> readable[] = {{5, 0x55}, {409, 0x309}, {1223, 0xAB}, {64, 0x22}, {66, 0x8000}};
  for (auto& [n, v] : readable) {
    // The flag is cleared before each read, so a failure left by an earlier read cannot satisfy or
    // spoil this one.
    io695_state.read_failed = false;
    EXPECT_EQ(read_debug_register(n), v) << n;
    EXPECT_FALSE(io695_state.read_failed) << n;
  }
  // No such register on these cores, or none the debugger can read: unavailable, never 0 as a value.
  for (uint32_t n : {400u, 40u, 65u, 99u, 1224u, 6u}) {
    // Each refused number must return 0 and set read_failed. The flag, not the zero, tells a
    // caller that the value is missing.
    io695_state.read_failed = false;
    EXPECT_EQ(read_debug_register(n), 0u) << n;
    EXPECT_TRUE(io695_state.read_failed) << n;
  }
  // The same number on an IEEE-695 store names the compiler's register (low 8 bits).
  set_debug_format(2);
  // Under format 2, 300 is taken by its low 8 bits, 300 - 256 = 44. Slot 44 maps to register 7, so
  // the name is R7 and the read returns GPR7's 0x77.
  io695_state.register_enumeration[44] = 7;
  target.gprs[7] = 0x77;
  EXPECT_EQ(get_register_name(300), "R7");
  EXPECT_EQ(read_debug_register(300), 0x77u);
  EXPECT_EQ(get_register_name(45), "Unknown");
}

TEST_F(SymbolTest, RegisterEnumerationsFromIeee695Ini) {
  // The scratch folder is wiped first, so no INI file left by an earlier run is found there.
  const fs::path folder = fs::path(ZDB_BINARY_DIR) / "symbols_ini";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string saved = shell::app_state.program_folder;
  shell::app_state.program_folder = folder.string();
  // The shipped file: PowerPC numbering, register n is GPR n.
  setenv("ZDB_DATA", (fs::path(ZDB_SOURCE_DIR) / "data").c_str(), 1);
  // The data file shipped with the sources must load and give the identity mapping below.
  EXPECT_TRUE(load_register_enumerations());
  for (int n = 0; n < 32; ++n) EXPECT_EQ(io695_state.register_enumeration[size_t(n)], n) << n;
  EXPECT_EQ(io695_state.register_enumeration[32], 32);
  // Pointers of the 32-bit MPC55xx, small and large alike.
  EXPECT_EQ(get_small_pointer_byte_size(), 4);
  EXPECT_EQ(get_large_pointer_byte_size(), 4);
  // Neither in the settings folder nor with the data.
  setenv("ZDB_DATA", folder.c_str(), 1);
  // With no INI file in either folder, the load fails and leaves these values: slot 255 holds 31,
  // slot 0 holds 32, and pointers are 2 bytes small and 4 bytes large.
  EXPECT_FALSE(load_register_enumerations());
  EXPECT_EQ(io695_state.register_enumeration[255], 31);
  EXPECT_EQ(io695_state.register_enumeration[0], 32);
  EXPECT_EQ(get_small_pointer_byte_size(), 2);
  EXPECT_EQ(get_large_pointer_byte_size(), 4);
  // R2=300 and R3=-1 are written alongside the valid keys.
  std::ofstream(folder / "IEEE695.INI") << "[powerpc]\nRO=10\nR1=11\nR5=11\nR2=300\nR3=-1\nsmall_pointer_byte_size=1\n";
  EXPECT_TRUE(load_register_enumerations());
  EXPECT_EQ(io695_state.register_enumeration[10], 0);
  EXPECT_EQ(io695_state.register_enumeration[11], 5);   // two keys, one number: the higher register
  EXPECT_EQ(io695_state.register_enumeration[255], 31);  // the keys left out
  // No slot receives register 2, so the R2=300 key sets nothing.
  EXPECT_EQ(std::count(io695_state.register_enumeration.begin(), io695_state.register_enumeration.end(), 2), 0);
  // The small_pointer_byte_size key replaces the small size only; the large size stays 4.
  EXPECT_EQ(get_small_pointer_byte_size(), 1);
  EXPECT_EQ(get_large_pointer_byte_size(), 4);
  // The program folder and environment are restored so later tests see the normal settings.
  shell::app_state.program_folder = saved;
  unsetenv("ZDB_DATA");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zdb::debuginfo::test
