// Add and Modify: what Add makes of its fields, Modify's refusals (nothing written) and its writes by
// type, base and size, over the ELF fixture.
#include <gtest/gtest.h>

#include "../debuginfo/symbol_fixture.h"
#include "platform/dialogs.h"
#include "ppc/run_state.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "windows/variable_dialogs.h"
#include "windows/variable_expression.h"

namespace zdb::debuginfo::test {
namespace {

using namespace zdb::windows;

// Records each write as size, address and value, in call order. With refuse_all set, every write
// fails and nothing is recorded, as a target that takes no write would behave.
struct recording_writes : variable_target_writes {
  std::vector<std::tuple<int, uint32_t, uint32_t>> writes;  // size, address, value
  bool write_byte(uint32_t a, uint8_t v) override { return record(1, a, v); }
  bool write_word(uint32_t a, uint16_t v) override { return record(2, a, v); }
  bool write_long(uint32_t a, uint32_t v) override { return record(4, a, v); }
  bool refuse_all = false;  // the target takes no write
  bool record(int size, uint32_t a, uint32_t v) {
    if (refuse_all) return false;
    writes.emplace_back(size, a, v);
    return true;
  }
};

struct quiet_view : variables_window_view {
  bool window_visible() override { return true; }
  void show_window() override {}
  void lines_changed() override {}
};

struct VariableDialogsTest : SymbolTest {
  quiet_view view;
  recording_writes out;
  platform::ScriptedDialogs boxes;
  variables_window_record* w = nullptr;
  uint32_t initialised = 0;
  // The window under test reads the ELF fixture and starts with pc at main. `initialised` is the
  // address every write case below expects. The store resolver and the variable lookup are
  // installed, writes go to `out`, dialogs are scripted, and one variables window is created.
  void SetUp() override {
    SymbolTest::SetUp();
    load("app_ram.elf");
    const auto nm = nm_symbols(fixture("app_ram.elf"));
    target.pc = nm.at("main");
    initialised = nm.at("initialised");
    zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
    debuginfo::expression_lookup.install(variable_expression_lookup());
    reset_variables_windows();
    variable_writes.install(out);
    platform::set_dialogs(&boxes);
    w = &create_variables_window(&view, "");
  }
  // The store's expression lookup is put back, so later tests do not evaluate through the
  // variables window's lookup.
  void TearDown() override {
    platform::set_dialogs(nullptr);
    reset_variables_windows();
    variable_writes.uninstall();
    debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
    SymbolTest::TearDown();
  }
  TVariable& watch(const std::string& e, uint8_t type, uint8_t base = base_hex, uint8_t len = 1) {
    // The window is cleared first, so the new variable is always variables[0]. The defaults are
    // hex and a length of 1.
    clear_all_variables(*w);
    TVariable v;
    v.expression = e;
    v.display_type = type;
    v.base = base;
    v.string_length = len;
    add_watch_variable(*w, v);
    return *w->variables[0];
  }
  // Modify with a new value: true when accepted.
  bool modify(TVariable& v, const std::string& value) {
    // Writes are cleared so that the list holds only this call's writes. The value box is switched
    // on before the text is set; apply then validates and writes.
    out.writes.clear();
    EXPECT_TRUE(prepare_modify_variable(*w, &v));
    modify_value_box_click(true);
    modify_variable_dialog.value_text = value;
    return apply_variable_changes();
  }
};

TEST_F(VariableDialogsTest, AddTakesTheFieldsAndStringGetsTen) {
  // The dialog opens on the type index passed in.
  ASSERT_TRUE(begin_add_variable(vt_default));
  EXPECT_EQ(add_variable_dialog.type_index, vt_default);
  // Surrounding blanks are trimmed. Choosing the string type gives a length of 10 without one
  // being typed.
  add_variable_dialog.expression = "  initialised ";
  add_variable_dialog.type_index = vt_string;
  finish_add_variable(*w, true);
  EXPECT_EQ(w->variables[0]->expression, "initialised");
  EXPECT_EQ(w->variables[0]->string_length, 10);
  ASSERT_TRUE(begin_add_variable(vt_unsigned_word));
  add_variable_dialog.expression = "answer";
  finish_add_variable(*w, false);  // Cancel adds nothing
  EXPECT_EQ(w->variables.size(), 2u);
  // While the target runs, neither dialog opens.
  ppc::run_state().target_running = true;
  EXPECT_FALSE(begin_add_variable(vt_default));
  EXPECT_FALSE(prepare_modify_variable(*w, w->variables[0].get()));
  ppc::run_state().target_running = false;
  // Takes the text after " : " and drops the marks and blanks, so "x : @-'ab$%!c' " gives "-abc".
  EXPECT_EQ(current_value_text("x : @-'ab$%!c' "), "-abc");
}

TEST_F(VariableDialogsTest, WritesByTypeAndBase) {
  using W = std::vector<std::tuple<int, uint32_t, uint32_t>>;
  const uint32_t a = initialised;
  // Worked cases. "-101" in binary is -5, and 0xFFFFFFFB in 32 bits. "-17" in octal is -15, and
  // 0xFFF1 in 16 bits. A string goes out one byte per character. 1.5 as a float is 0x3FC00000.
  // -2.5 as a double is 0xC004000000000000, written as eight single bytes with the most
  // significant first. A default int is written at its type's 4 bytes.
  struct Case {
    uint8_t type, base, len;
    std::string value;
    W writes;
  } cases[] = {
      {vt_unsigned_long, base_binary, 4, "-101", {{4, a, 0xFFFFFFFB}}},
      {vt_unsigned_byte, base_hex, 1, "+1F", {{1, a, 0x1F}}},
      {vt_unsigned_word, base_octal, 2, "-17", {{2, a, 0xFFF1}}},
      {vt_signed_long, base_decimal, 4, "-2147483648", {{4, a, 0x80000000}}},
      {vt_unsigned_long, base_decimal, 4, "4294967295", {{4, a, 0xFFFFFFFF}}},
      {vt_boolean, base_hex, 1, "t", {{1, a, 1}}},
      {vt_boolean, base_hex, 1, "FALSE", {{1, a, 0}}},
      {vt_string, base_hex, 4, "abcd", {{1, a, 'a'}, {1, a + 1, 'b'}, {1, a + 2, 'c'}, {1, a + 3, 'd'}}},
      {vt_float, base_decimal, 4, "1.5", {{4, a, 0x3FC00000}}},
      {vt_double, base_decimal, 8, "-2.5",
       {{1, a, 0xC0}, {1, a + 1, 0x04}, {1, a + 2, 0}, {1, a + 3, 0}, {1, a + 4, 0}, {1, a + 5, 0}, {1, a + 6, 0},
        {1, a + 7, 0}}},
      {vt_default, base_hex, 1, "2A", {{4, a, 0x2A}}},  // an int: by its type's size
  };
  for (const auto& c : cases) {
    TVariable& v = watch("initialised", c.type, c.base, c.len);
    EXPECT_TRUE(modify(v, c.value)) << c.value << " " << modify_variable_dialog.error_text;
    EXPECT_EQ(out.writes, c.writes) << c.value;
    // A target that takes no write: said in the error box, the dialog stays, nothing after the first.
    out.refuse_all = true;
    // The same value is applied again with writes refused. It must be refused and leave no
    // recorded write.
    EXPECT_FALSE(modify(v, c.value)) << c.value;
    EXPECT_EQ(modify_variable_dialog.error_text, "Bus Error occurred during write.") << c.value;
    EXPECT_TRUE(out.writes.empty()) << c.value;
    out.refuse_all = false;
  }
}

// Worked refusals. "0x1F" has an x. 123456789 has nine hex digits, over 32 bits. 4294967296 is
// 2^32. -2147483649 is one below the lowest 32-bit int. 77777777777 is 11 octal digits, which is
// 33 bits. 33 ones is 33 bits. "abc" has 3 characters for a length of 4. 1E39 is beyond the
// largest float.
TEST_F(VariableDialogsTest, RefusalsWriteNothing) {
  struct Case {
    uint8_t type, base, len;
    std::string value, text;
  } cases[] = {
      {vt_unsigned_byte, base_hex, 1, "0x1F",
       "Use only the following characters for hexadecimal values: \n\n\r+ - 0 1 2 3 4 5 6 7 8 9 A B C D E F"},
      {vt_unsigned_long, base_hex, 4, "123456789", "Error processing hexadecimal input"},
      {vt_unsigned_long, base_decimal, 4, "4294967296", "Error processing decimal input"},
      {vt_signed_long, base_decimal, 4, "-2147483649", "Error processing decimal input"},
      {vt_unsigned_long, base_decimal, 4, "12a",
       "Use only the following characters for decimal integer values: \n\n\r+ - 0 1 2 3 4 5 6 7 8 9"},
      {vt_unsigned_long, base_octal, 4, "1-2", "Error processing octal input"},
      {vt_unsigned_long, base_octal, 4, "77777777777", "Error processing octal input"},
      {vt_unsigned_long, base_binary, 4, "2", "Use only the following characters for binary values: \n\n\r+ - 0 1"},
      {vt_unsigned_long, base_binary, 4, std::string(33, '1'), "Error processing binary input"},
      {vt_boolean, base_hex, 1, "yes", "For boolean types, use ''True'' or ''False''"},
      {vt_string, base_hex, 4, "abc", "Number of input characters does not match string length field"},
      {vt_float, base_decimal, 4, "1,5",
       "For real types, use a format such as \n\n\r12.345\n\r-67.89\n\r1.23E+045\n\r6.789E-01"},
      {vt_float, base_decimal, 4, "1E39", "Real overflow error"},
  };
  for (const auto& c : cases) {
    TVariable& v = watch("initialised", c.type, c.base, c.len);
    EXPECT_FALSE(modify(v, c.value)) << c.value;
    EXPECT_EQ(modify_variable_dialog.error_text, c.text) << c.value;
    EXPECT_TRUE(out.writes.empty()) << c.value;
  }
  // The last refusal's text also went to a message box, not only to the dialog's error field.
  EXPECT_EQ(boxes.shown.back().text, cases[std::size(cases) - 1].text);
  // The string length of the display properties.
  for (const char* len : {"31", "1x", "0", ""}) {
    TVariable& v = watch("initialised", vt_unsigned_byte);
    ASSERT_TRUE(prepare_modify_variable(*w, &v));
    modify_display_box_click(true);
    modify_type_click(vt_string);
    modify_variable_dialog.length_text = len;
    EXPECT_FALSE(apply_variable_changes()) << len;
    EXPECT_EQ(modify_variable_dialog.error_text, "Enter a string length (1-30)");
    EXPECT_EQ(modify_variable_dialog.error_focus, "StrLenEdit");
  }
}

// A register variable is written by its register's command, never at its register number as an address.
TEST_F(VariableDialogsTest, RegisterVariablesGoThroughTheRegisterCommand) {
  // The pairs show the mapping: 0 to 31 name general registers; 34 names FR2; 64, 65 and 66 name
  // CR, FPSCR and MSR; 372 gives SPR $0110, which is 272; 1205 gives R5H. 99 and 70 have no
  // command.
  for (const auto& [dwarf, command] : std::vector<std::pair<uint32_t, std::string>>{
           {0, "R0"}, {30, "R30"}, {34, "FR2"}, {64, "CR"}, {65, "FPSCR"}, {66, "MSR"}, {372, "SPR $0110"},
           {1205, "R5H"}, {99, ""}, {70, ""}})
    EXPECT_EQ(register_write_command(dwarf), command) << dwarf;

  target.pc = nm_symbols(fixture("app_ram.elf")).at("use_register") + 8;  // r lives in r30 there
  target.gprs[30] = 0x2A;
  struct Case {
    uint8_t type, base, len;
    std::string value, command_or_refusal;
  } cases[] = {
      {vt_default, base_hex, 1, "2B", ">\x01R30 0000002B"},
      {vt_unsigned_word, base_decimal, 2, "-1", ">\x01R30 FFFFFFFF"},
      {vt_boolean, base_hex, 1, "t", ">\x01R30 00000001"},
      {vt_float, base_decimal, 4, "1.5", ">\x01R30 3FC00000"},
      {vt_double, base_decimal, 8, "1.5", "Can not modify a register variable with this display type"},
  };
  for (const auto& c : cases) {
    TVariable& v = watch("r", c.type, c.base, c.len);
    // Output is cleared, so lines[0] is this case's command.
    shell::output_state.output.clear();
    const bool accepted = modify(v, c.value);
    // In every case memory writes stay empty: an accepted value goes through the register command
    // only.
    EXPECT_TRUE(out.writes.empty()) << c.value;
    if (c.command_or_refusal[0] == '>') {
      EXPECT_TRUE(accepted) << c.value << " " << modify_variable_dialog.error_text;
      const auto lines = shell::output_state.output.lines();
      EXPECT_FALSE(lines.empty()) << c.value;
      if (!lines.empty()) {
        EXPECT_EQ(lines[0], c.command_or_refusal) << c.value;
      }
    } else {
      EXPECT_FALSE(accepted) << c.value;
      EXPECT_EQ(modify_variable_dialog.error_text, c.command_or_refusal) << c.value;
    }
  }
}

TEST_F(VariableDialogsTest, DisplayPropertiesAndControls) {
  TVariable& v = watch("initialised", vt_unsigned_byte, base_binary);
  // The type box stays off until the display box is clicked. A byte shown in binary has eight
  // digits.
  ASSERT_TRUE(prepare_modify_variable(*w, &v));
  const auto& d = modify_variable_dialog;
  EXPECT_FALSE(d.type_enabled);
  EXPECT_EQ(d.value_text, "00000000");
  EXPECT_TRUE(d.value_box_enabled);
  modify_display_box_click(true);
  EXPECT_TRUE(d.type_enabled);
  modify_type_click(vt_string);
  // Switching to string gives a length of 1 and turns on its field; switching to double turns the
  // field off again.
  EXPECT_EQ(d.length_text, "1");
  EXPECT_TRUE(d.length_enabled);
  modify_type_click(vt_double);
  EXPECT_FALSE(d.length_enabled);
  EXPECT_TRUE(apply_variable_changes());
  EXPECT_EQ(v.display_type, vt_double);
  EXPECT_EQ(v.base, base_decimal);  // reals are decimal whatever the base
  // An address has no value box: "&" lines are never modified, a pointer marker keeps the box off.
  TVariable& p = watch("&initialised", vt_default);
  ASSERT_TRUE(prepare_modify_variable(*w, &p));
  EXPECT_FALSE(modify_variable_dialog.value_box_enabled);
}

}  // namespace
}  // namespace zdb::debuginfo::test
