// The examiner's tree over the ELF fixture: member, element and pointer children, their expressions
// and lines, NULL pointers as leaves, the node limit on a cyclic list, and adding a node to the window.
#include <gtest/gtest.h>

#include "../debuginfo/symbol_fixture.h"
#include "windows/variable_examiner.h"
#include "windows/variables_window.h"

namespace zdb::debuginfo::test {
namespace {

using namespace zdb::windows;

struct quiet_view : variables_window_view {
  // View that reports itself visible and ignores change notices, so the windows can fill without a
  // real display.
  bool window_visible() override { return true; }
  void show_window() override {}
  void lines_changed() override {}
};

struct VariableExaminerTest : SymbolTest {
  std::map<std::string, uint32_t> nm;
  quiet_view view;
  uint32_t rec0 = 0, rec1 = 0;
  // rec1 is found by evaluating records[1] and rec0 is the array's own address. rec_ptr is then
  // pointed at rec1 on the fake target, so a pointer node has an object to open.
  void SetUp() override {
    SymbolTest::SetUp();
    load("app_ram.elf");
    nm = nm_symbols(fixture("app_ram.elf"));
    target.pc = nm.at("main");
    zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
    debuginfo::expression_lookup.install(variable_expression_lookup());
    reset_variables_windows();
    create_variables_window(&view, "");
    expression_result r;
    ASSERT_TRUE(evaluate_variable_expression("records[1]", nullptr, 255, r));
    rec1 = r.address;
    rec0 = nm.at("records");
    target.put_long(nm.at("rec_ptr"), rec1);
  }
  void TearDown() override {
    reset_variables_windows();
    debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
    SymbolTest::TearDown();
  }
  // Returns the expression of each child of `node`, in the order the tree stores them.
  std::vector<std::string> child_expressions(const examination_record& e, int node) {
    std::vector<std::string> out;
    for (int c : e.nodes[static_cast<size_t>(node)].children) out.push_back(node_expression(e, c));
    return out;
  }
  // Evaluates the expression and returns its address, failing the test if it does not evaluate.
  uint32_t member_address(const std::string& e) {
    expression_result r;
    EXPECT_TRUE(evaluate_variable_expression(e, nullptr, 255, r)) << e;
    return r.address;
  }
};

TEST_F(VariableExaminerTest, MembersElementsAndPointers) {
  examination_record e;
  ASSERT_TRUE(build_examination("records[1].pos", e));
  EXPECT_EQ(child_expressions(e, 0), (std::vector<std::string>{"records[1].pos.x", "records[1].pos.y"}));
  EXPECT_EQ(node_text(e, 0), "records[1].pos");

  ASSERT_TRUE(build_examination("matrix", e));
  std::vector<std::string> cells;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) cells.push_back("matrix[" + std::to_string(i) + "][" + std::to_string(j) + "]");
  EXPECT_EQ(child_expressions(e, 0), cells);  // one level, row-major

  // A pointer opens to its object, whose members are named through it; each line is the evaluator's.
  ASSERT_TRUE(build_examination("rec_ptr", e));
  ASSERT_EQ(child_expressions(e, 0), std::vector<std::string>{"*rec_ptr"});
  const int object = e.nodes[0].children[0];
  const auto members = child_expressions(e, object);
  // The record type has 13 members; the fourth index is path.
  ASSERT_EQ(members.size(), 13u);
  EXPECT_EQ(members[0], "(*rec_ptr).tag");
  EXPECT_EQ(members[4], "(*rec_ptr).path");
  // Each member's node text must equal the line the evaluator gives for that member's expression.
  for (int c : e.nodes[static_cast<size_t>(object)].children) {
    std::string line;
    expression_result r;
    ASSERT_TRUE(evaluate_variable_expression(node_expression(e, c), &line, 255, r));
    EXPECT_EQ(node_text(e, c), line);
  }
  // records[1].next is NULL: a leaf.
  const int next = e.nodes[static_cast<size_t>(object)].children[9];
  EXPECT_EQ(node_expression(e, next), "(*rec_ptr).next");
  EXPECT_TRUE(e.nodes[static_cast<size_t>(next)].children.empty());
  // The grid member: 15 children of one level.
  const int grid = e.nodes[static_cast<size_t>(object)].children[5];
  // A 3 by 5 grid flattens to 15 children, so child 14 is [2][4].
  EXPECT_EQ(e.nodes[static_cast<size_t>(grid)].children.size(), 15u);
  EXPECT_EQ(node_expression(e, e.nodes[static_cast<size_t>(grid)].children[14]), "(*rec_ptr).grid[2][4]");
  // Not something to examine.
  ASSERT_TRUE(build_examination("initialised", e));
  EXPECT_EQ(e.nodes.size(), 1u);
  EXPECT_FALSE(build_examination("no_such", e));
}

TEST_F(VariableExaminerTest, ACyclicListStopsAtTheLimitAndShowsNothing) {
  // records[0] and records[1] now point at each other, so following next never ends. The build
  // stops at the node limit, fails with the error text, and clears its nodes.
  target.put_long(member_address("records[0].next"), rec1);
  target.put_long(member_address("records[1].next"), rec0);
  examination_record e;
  EXPECT_FALSE(build_examination("rec_ptr", e));
  EXPECT_EQ(e.error, "Structure size exceeds maximum number of members");
  EXPECT_TRUE(e.nodes.empty());
}

TEST_F(VariableExaminerTest, AddToVariablesWindow) {
  examination_record e;
  // Child 1 of pos is y. The added variable takes the child's expression, the default type, and a
  // line from the evaluator.
  e.window = 1;
  ASSERT_TRUE(build_examination("records[1].pos", e));
  add_examined_variable(e, e.nodes[0].children[1]);
  const auto& v = *variables_window(1)->variables[0];
  EXPECT_EQ(v.expression, "records[1].pos.y");
  EXPECT_EQ(v.display_type, vt_default);
  EXPECT_EQ(v.display_line.rfind("records[1].pos.y : $", 0), 0u) << v.display_line;
}

}  // namespace
}  // namespace zdb::debuginfo::test
