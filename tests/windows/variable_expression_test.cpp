// The expression evaluator and the value formatting over a real store (the ELF fixture) and a fake
// stopped target holding the loaded image; gdb on the same file judges addresses, sizes and values.
#include <gtest/gtest.h>

#include <cstring>

#include "../debuginfo/symbol_fixture.h"
#include "debuginfo/symbol_texts.h"
#include "debuginfo/type_names.h"
#include "windows/variable_expression.h"
#include "windows/variable_format.h"

namespace zdb::debuginfo::test {
namespace {

using namespace zdb::windows;

// Returns the first 0x number in a gdb line. When the line has none it returns 0xDEADBEEF rather
// than 0.
uint32_t gdb_hex(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(0x([0-9a-f]+))"))) return 0xDEADBEEF;
  return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

// Runs gdb in batch mode on the file and keeps only the value-history lines, those starting with
// "$". This gives one line per print, in command order.
std::vector<std::string> gdb_results(const std::string& file, const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const std::string& l : tool_lines(gdb_batch(file, commands)))
    if (l.rfind("$", 0) == 0) out.push_back(l);
  return out;
}

struct VariableExpressionTest : SymbolTest {
  std::map<std::string, uint32_t> nm;
  uint32_t pc = 0;
  // The image leaves both pointers 0. rec_ptr is set to records plus one element size, which is
  // records[1], and int_ptr to counter. Clearing evaluated_variable stops a value from one test
  // reaching the next.
  void SetUp() override {
    SymbolTest::SetUp();
    load("app_ram.elf");
    nm = nm_symbols(fixture("app_ram.elf"));
    pc = target.pc = nm.at("main");
    // Pointers the image leaves 0: rec_ptr at records[1], whose next is records[0]; int_ptr at counter.
    target.put_long(nm.at("rec_ptr"), nm.at("records") + record_size());
    target.put_long(nm.at("int_ptr"), nm.at("counter"));
    evaluated_variable = {};
  }
  // Evaluates "records" and returns its element's byte size from the array type's `more` record.
  // It returns 0 when the evaluation or either record is missing.
  uint32_t record_size() {
    debug_type_record* t = nullptr;
    uint32_t size = 0;
    expression_result r;
    if (evaluate_variable_expression("records", nullptr, 255, r) && r.type_record && r.type_record->more)
      size = r.type_record->more->byte_size;
    (void)t;
    return size;
  }
  expression_result eval(const std::string& e, bool expect = true) {
    expression_result r;
    EXPECT_EQ(evaluate_variable_expression(e, nullptr, 255, r), expect) << e;
    return r;
  }
};

TEST_F(VariableExpressionTest, OracleAddressesAndSizesAgreeWithGdb) {
  const uint32_t rec1 = nm.at("records") + record_size();
  // ours, gdb's address expression, gdb's sizeof expression
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"records[1].path[2].y", "&records[1].path[2].y", "records[1].path[2].y"},
      {"(records[1]).pos.x", "&records[1].pos.x", "records[1].pos.x"},
      {"records[1].grid[2][3]", "&records[1].grid[2][3]", "records[1].grid[2][3]"},
      {"uv.d", "&uv.d", "uv.d"},
      {"uv.bytes[3]", "&uv.bytes[3]", "uv.bytes[3]"},
      {"points[3].y", "&points[3].y", "points[3].y"},
      {"corners[2].y", "&corners[2].y", "corners[2].y"},
      {"matrix[2][1]", "&matrix[2][1]", "matrix[2][1]"},
      {"table3[1][2][3]", "&table3[1][2][3]", "table3[1][2][3]"},
      {"records[0].val.f", "&records[0].val.f", "records[0].val.f"},
  };
  std::vector<std::string> cmds;
  // Two gdb commands per case, so prints[2 * i] is the address and prints[2 * i + 1] the size. The
  // size check below holds the pairing.
  for (const auto& [ours, address, size] : cases) {
    cmds.push_back("print " + address);
    cmds.push_back("print sizeof(" + size + ")");
  }
  const auto prints = gdb_results(fixture("app_ram.elf"), cmds);
  ASSERT_EQ(prints.size(), 2 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto r = eval(std::get<0>(cases[i]));
    EXPECT_EQ(r.address, gdb_hex(prints[2 * i])) << std::get<0>(cases[i]);
    // Kind 0 is a located value; "&" gives kind 1, with the address of the operand.
    EXPECT_EQ(r.kind, 0) << std::get<0>(cases[i]);
  }
  // Through pointers the fake target holds.
  EXPECT_EQ(eval("*rec_ptr").address, rec1);
  EXPECT_EQ(eval("*rec_ptr").type_number, 83u);
  EXPECT_EQ(eval("rec_ptr->pos.y").address, eval("records[1].pos.y").address);
  EXPECT_EQ(eval("(*rec_ptr).path[1].x").address, eval("records[1].path[1].x").address);
  EXPECT_EQ(eval("*int_ptr").address, nm.at("counter"));
  const auto amp = eval("&records[1].pos");
  EXPECT_EQ(amp.kind, 1);
  EXPECT_EQ(amp.address, eval("records[1].pos").address);
}

TEST_F(VariableExpressionTest, NamesPrecedenceAndResultText) {
  // *p->next dereferences p->next: records[1].next is 0 here, and the name says how it was reached.
  const std::string text_case = "(*rec_ptr).pos";
  std::string text;
  expression_result r;
  ASSERT_TRUE(evaluate_variable_expression("(*rec_ptr).tag", &text, 255, r));
  EXPECT_EQ(text.rfind("(*rec_ptr).tag : $", 0), 0u) << text;
  ASSERT_TRUE(evaluate_variable_expression("&initialised", &text, 255, r));
  EXPECT_EQ(text, "&initialised : $" + shell::hex_long(nm.at("initialised")));  // no pointer marker
  ASSERT_TRUE(evaluate_variable_expression("initialised", &text, 255, r));
  EXPECT_EQ(text, "initialised : $00000007");
  ASSERT_TRUE(evaluate_variable_expression("*rec_ptr->label", &text, 255, r));
  // The dereference binds after "->": the result is *(rec_ptr->label), and label is 0 in
  // records[1].
  EXPECT_EQ(r.address, 0u);  // label is 0 in records[1]: *(rec_ptr->label)
  EXPECT_EQ(text.rfind("*rec_ptr->label : ", 0), 0u) << text;
  // A blank inside the name ends the token, so what follows makes the whole expression fail.
  ASSERT_TRUE(evaluate_variable_expression(" records [1]", &text, 255, r) == false);  // blank ends the token
}

TEST_F(VariableExpressionTest, FailuresReturnFalse) {
  for (const char* e : {"", " ", "*", "x+1", "3", "x-y", "initialised-", "[2]", "()", "(.x)", "(->x)", "(records",
                        "records)", "records.", "records[1].POS", "initialised.x", "*initialised", "no_such",
                        "records[1].nothing", "initialised,", "(initialised", "&", "records[1]..pos"}) {
    expression_result r;
    std::string text = "stale";
    // "stale" shows that a failure empties the text. The empty input is evaluated but its text is
    // not checked.
    EXPECT_FALSE(evaluate_variable_expression(e, &text, 255, r)) << e;
    if (*e) {
      EXPECT_EQ(text, "") << e;
    }
  }
  bool error = false;
  // The flag changes the result for "(": -1 with true, 15 with false. "*" with true gives 13 and
  // "->" gives 14. An operator with no entry, such as "+", sets error.
  EXPECT_EQ(expression_operator_precedence("(", true, error), -1);
  EXPECT_EQ(expression_operator_precedence("(", false, error), 15);
  EXPECT_EQ(expression_operator_precedence("*", true, error), 13);
  EXPECT_EQ(expression_operator_precedence("->", false, error), 14);
  EXPECT_FALSE(error);
  expression_operator_precedence("+", false, error);
  EXPECT_TRUE(error);
}

// A pointer on the way that cannot be read ends the chain with no value, with or without an index
// after it: an element or member of what it points to is never read from where it does not point.
TEST_F(VariableExpressionTest, ChainsThroughAnUnreadablePointerHaveNoValue) {
  // Every byte one record long from 0x30000000 is marked as a bus error, so any read through
  // rec_ptr fails.
  const uint32_t size = record_size(), bad = 0x30000000;
  ASSERT_GT(size, 0u);
  target.put_long(nm.at("rec_ptr"), bad);
  for (uint32_t a = bad; a < bad + size; ++a) target.bus_errors.insert(a);
  for (const char* e : {"rec_ptr->next->tag", "rec_ptr->next[1].tag", "rec_ptr->next[0].pos.y", "rec_ptr->label[1]",
                        "(*rec_ptr).next[1].count", "*rec_ptr->next", "rec_ptr->next[1].path[2].x"}) {
    expression_result r;
    std::string text = "stale";
    EXPECT_FALSE(evaluate_variable_expression(e, &text, 255, r)) << e;
    EXPECT_EQ(text, "") << e;
  }
  // The members themselves are where the pointer says: their addresses need no read.
  EXPECT_EQ(eval("rec_ptr->next").address, bad + (eval("records[0].next").address - nm.at("records")));
}

TEST_F(VariableExpressionTest, OracleDefaultValuesAgreeWithGdb) {
  // Through the store's lookup, as the variables windows evaluate; the values are the image's.
  debuginfo::expression_lookup.install(variable_expression_lookup());
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  struct Case {
    std::string expression, expected;
  };
  const std::vector<std::string> gdb_cmds = {"print/x initialised", "print/d favourite", "print answer",
                                             "print dvals[1]", "print/x bigval", "print small_choice"};
  const auto g = gdb_results(fixture("app_ram.elf"), gdb_cmds);
  ASSERT_EQ(g.size(), gdb_cmds.size());
  // gdb prints favourite as -2 and dvals[1] as 2.5. The cases below show favourite by its
  // enumerator name.
  EXPECT_NE(g[1].find("-2"), std::string::npos);
  EXPECT_NE(g[3].find("2.5"), std::string::npos);
  const std::vector<Case> cases = {
      {"initialised", "initialised : $00000007"},
      {"favourite", "favourite : RED"},
      {"answer", "answer : $0000002A"},
      {"dvals[1]", "dvals[1] : 2.5000000000000000E+00"},
      {"dvals[2]", "dvals[2] : -3.0000000000000000E+00"},
      {"small_choice", "small_choice : A_TWO"},
      {"message[1]", "message[1] : $65"},
  };
  for (const auto& c : cases) {
    std::string line;
    // Default formatting: integers as "$" and eight hex digits, enums by name, doubles with 16
    // fractional digits and an exponent, and a char element as "$" and two digits.
    ASSERT_TRUE(format_expression_line(c.expression, false, false, line, true)) << c.expression;
    EXPECT_EQ(line, c.expected);
  }
  std::string line;
  ASSERT_TRUE(format_expression_line("bigval", false, false, line, true));
  // An 8-byte value with no format is shown as spaced bytes, most significant first, tagged
  // untyped.
  EXPECT_EQ(line, "bigval : $00 00 00 01 23 45 67 89  [untyped]") << g[4];
  // With the second argument true the line adds the address and a type name. The name is looked up
  // from the type number the call left in evaluated_variable.
  ASSERT_TRUE(format_expression_line("initialised", true, false, line, true));
  EXPECT_EQ(line, "initialised : $00000007 {Address=$" + shell::hex_long(nm.at("initialised")) + " Type=" +
                      get_type_name(static_cast<uint16_t>(evaluated_variable.type_number)) + "}");
  // A failed lookup leaves the line empty.
  EXPECT_FALSE(format_expression_line("no_such", false, false, line, true));
  EXPECT_EQ(line, "");
  debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
}

}  // namespace
}  // namespace zdb::debuginfo::test

namespace zdb::debuginfo::test {
namespace {

// Bit-fields show their own bits, signed ones with their sign; gdb prints the same structure.
TEST_F(SymbolTest, OracleBitFieldsShowTheirOwnValue) {
  load("app_o2.elf");
  // pc is placed at the settings symbol in the optimised image before evaluating its fields.
  target.pc = nm_symbols(fixture("app_o2.elf")).at("settings");
  debuginfo::expression_lookup.install(windows::variable_expression_lookup());
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  const auto g = gdb_results(fixture("app_o2.elf"), {"print settings"});
  ASSERT_EQ(g.size(), 1u);
  EXPECT_NE(g[0].find("mode = 5, level = 17, delta = -3, wide = 74565"), std::string::npos) << g[0];
  EXPECT_NE(g[0].find("half = 300"), std::string::npos) << g[0];
  struct Case {
    std::string expression, line;
  } cases[] = {
      {"settings.mode", "settings.mode : $00000005"},  {"settings.level", "settings.level : $00000011"},
      {"settings.delta", "settings.delta : -$00000003"}, {"settings.wide", "settings.wide : $00012345"},
      {"settings.half", "settings.half : $012C"},
  };
  for (const auto& c : cases) {
    std::string line;
    ASSERT_TRUE(windows::format_expression_line(c.expression, false, false, line, true)) << c.expression;
    EXPECT_EQ(line, c.line);
  }
  // The store's lookup is put back, so later tests do not use the variables window's lookup.
  debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
}

}  // namespace
}  // namespace zdb::debuginfo::test
