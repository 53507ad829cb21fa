// The structured variable examiner's tree: a structure's members, an array's elements and the object a
// pointer points to, each evaluated from its parent's operand. Expressions and lines are composed on
// demand from the parent chain, so a deep list costs linear time and memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows/variable_expression.h"

namespace zdb::windows {

constexpr size_t max_examined_nodes = 100000;

struct examine_node {
  int parent = -1;
  std::string step;   // ".name", "[1][2]" or "*"; the root's is its expression
  std::string value;  // the value part of its line
  std::vector<int> children;
};

struct examination_record {
  int window = 0;
  std::vector<examine_node> nodes;  // [0] is the root
  std::string error;                // the limit or abort text; empty for a silent failure
};

// False when the tree could not be built (error says why when it is to be shown).
bool build_examination(const std::string& expression, examination_record& out);
std::string node_expression(const examination_record& e, int node);
std::string node_text(const examination_record& e, int node);  // the root's is its expression
// "&Add to Variables Window": the node's expression as a Default, hexadecimal variable of the window.
void add_examined_variable(const examination_record& e, int node);

}  // namespace zdb::windows
