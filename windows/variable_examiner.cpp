/*
 * Builds a tree of an expression's contents for examination: node 0 is the expression itself, and
 * each kind that expandable accepts is opened into children reached by ".name", "[i]..." or "*"
 * steps, each child keeping its step and value text. examiner_build walks a work stack depth first
 * and evaluates each child from its parent's operand. The build stops and fails on an evaluation
 * error, when the node count reaches max_examined_nodes, or when a key is pressed. node_expression
 * rebuilds a node's full expression by walking the parent links back to the root, and
 * add_examined_variable adds that expression to a variables window.
 */
#include "windows/variable_examiner.h"

#include <algorithm>

#include "debuginfo/register_names.h"
#include "platform/events.h"
#include "shell/hr_timer.h"
#include "windows/variables_window.h"

namespace zdb::windows {

namespace {

bool expandable(uint32_t kind) { return kind == 79 || kind == 80 || kind == 83 || kind == 90; }

struct pending_node {
  int node;
  expression_operand operand;
};

class examiner_build {
 public:
  explicit examiner_build(examination_record& e) : e_(e) {}

  bool run(const expression_operand& root) {
    std::vector<pending_node> work{{0, root}};
    while (!work.empty()) {
      // A stack is used, so a deep chain of nested members takes no call depth.
      pending_node p = std::move(work.back());
      work.pop_back();
      if (!expand(p, work)) return false;
    }
    return true;
  }

 private:
  examination_record& e_;
  size_t since_pump_ = 0;

  bool aborted() {
    // Events are pumped and the keyboard checked only on every 512th node; the key is consumed and
    // the error set.
    if (++since_pump_ < 512) return false;
    since_pump_ = 0;
    platform::pump_events();
    if (!shell::key_pressed()) return false;
    shell::read_key();
    e_.error = "Aborted by user.";
    return true;
  }

  // One child; its operand goes on the work list when it opens further.
  void add_child(int parent, const std::string& step, const expression_result& r, std::vector<pending_node>& later) {
    examine_node n;
    n.parent = parent;
    n.step = step;
    n.value = expression_value_text(r);
    // The new node's index is the count before the push, and it goes onto the parent's child list.
    const int index = static_cast<int>(e_.nodes.size());
    e_.nodes.push_back(std::move(n));
    e_.nodes[static_cast<size_t>(parent)].children.push_back(index);
    // The child's operand is built with an empty name, since its place is kept by the step.
    if (expandable(r.type_number)) later.push_back({index, operand_of(r, std::string())});
  }

  bool limit(const char* text) {
    // Once the node count reaches max_examined_nodes, the error is set and the caller abandons the
    // build.
    if (e_.nodes.size() < max_examined_nodes) return false;
    e_.error = text;
    return true;
  }

  bool expand(pending_node& p, std::vector<pending_node>& work) {
    if (aborted()) return false;
    const expression_operand& op = p.operand;
    const auto* d = op.type_record ? op.type_record->more.get() : nullptr;
    std::vector<pending_node> later;
    switch (op.type_number) {
      case 83:
        if (!d) return false;
        for (const std::string& name : d->names) {
          if (limit("Structure size exceeds maximum number of members")) return false;
          expression_result r;
          if (!evaluate_from_operand(op, "." + name, r) || !r.symbol_record) return false;
          add_child(p.node, "." + name, r, later);
        }
        break;
      case 90:
        if (!expand_array(p, d, later)) return false;
        break;
      case 79: case 80: {
        if (limit("Structure size exceeds maximum number of members")) return false;
        expression_result r;
        // A NULL pointer, or one whose target cannot be read, has nothing to show.
        if (!evaluate_from_operand(op, "*", r) || r.address == 0 || !readable(r)) break;
        add_child(p.node, "*", r, later);
        break;
      }
      default: break;
    }
    // Depth first, children in order.
    for (auto it = later.rbegin(); it != later.rend(); ++it) work.push_back(std::move(*it));
    return true;
  }

  static bool readable(const expression_result& r) {
    // Reads one byte at the address and reports whether that read set the failure flag.
    debuginfo::clear_read_failed();
    debuginfo::symbol_read_byte(r.address);
    return !debuginfo::io695_state.read_failed;
  }

  bool expand_array(pending_node& p, const debuginfo::debug_more_record* d, std::vector<pending_node>& later) {
    // member_types is taken as one bound per dimension; any set flag makes the array fail.
    if (!d || d->member_types.empty()) return false;
    if (std::any_of(d->flags.begin(), d->flags.end(), [](bool f) { return f; })) return false;
    const std::vector<uint32_t> bounds(d->member_types.begin(), d->member_types.end());
    std::vector<uint32_t> index(bounds.size(), 0);
    // A zero bound in any dimension yields no elements, and this is not a failure.
    if (std::any_of(bounds.begin(), bounds.end(), [](uint32_t b) { return b == 0; })) return true;
    for (;;) {
      if (limit("Array size exceeds maximum number of elements")) return false;
      std::string step;
      for (uint32_t i : index) step += "[" + std::to_string(i) + "]";
      expression_result r;
      if (!evaluate_from_operand(p.operand, step, r) || !r.symbol_record) return false;
      add_child(p.node, step, r, later);
      size_t k = bounds.size();
      while (k > 0 && ++index[k - 1] == bounds[k - 1]) index[--k] = 0;
      if (k == 0) return true;
    }
  }
};

}  // namespace

std::string node_expression(const examination_record& e, int node) {
  std::vector<const examine_node*> chain;
  // Collects the chain from the node up to the root, whose parent is negative.
  for (int n = node; n >= 0; n = e.nodes[static_cast<size_t>(n)].parent) chain.push_back(&e.nodes[static_cast<size_t>(n)]);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string& s = (*it)->step;
    if (s == "*") text = "*" + text;
    else if (s[0] == '.' && text.rfind('*', 0) == 0) text = "(" + text + ")" + s;
    else text += s;
  }
  return text;
}

std::string node_text(const examination_record& e, int node) {
  // The root shows only its expression; the other nodes show "expression : value".
  if (node == 0) return e.nodes[0].step;
  return node_expression(e, node) + " : " + e.nodes[static_cast<size_t>(node)].value;
}

bool build_examination(const std::string& expression, examination_record& out) {
  out.nodes.clear();
  out.error.clear();
  expression_result root;
  if (!evaluate_variable_expression(expression, nullptr, max_short_string, root)) return false;
  examine_node n;
  n.step = expression;
  out.nodes.push_back(std::move(n));
  if (!expandable(root.type_number)) return true;
  examiner_build build(out);
  if (build.run(operand_of(root, expression))) return true;
  // A failed build leaves no nodes, but the error text stays for the caller.
  out.nodes.clear();
  return false;
}

void add_examined_variable(const examination_record& e, int node) {
  // An out-of-range node or a missing window adds nothing.
  if (node < 0 || static_cast<size_t>(node) >= e.nodes.size()) return;
  variables_window_record* w = variables_window(e.window);
  if (!w) return;
  TVariable v;
  v.expression = node_expression(e, node);
  v.display_type = vt_default;
  v.base = base_hex;
  v.string_length = 1;
  add_watch_variable(*w, v);
}

}  // namespace zdb::windows
