#include "windows/variable_expression.h"

#include <algorithm>

#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "windows/variable_format.h"

namespace zdb::windows {

namespace dbg = zdb::debuginfo;

namespace {

using operand_stack = std::vector<expression_operand>;
using operator_stack = std::vector<std::string>;

bool is_pointer(uint32_t t) { return t == 79 || t == 80; }
bool is_aggregate(uint32_t t) { return t == 83 || t == 85; }

std::string cut(std::string s) {
  if (s.size() > max_short_string) s.resize(max_short_string);
  return s;
}

void take_details(expression_operand& op, const dbg::symbol_details& d);

bool resolve(expression_operand& op, uint8_t& out_of_scope) {
  if (op.resolved) return true;
  dbg::symbol_details d;
  if (!dbg::lookup_symbol_details(op.name, dbg::get_current_pc(), d)) {
    // An object in pieces, some of them nowhere: no value of its own, but its members may have one.
    if (!d.extra.nowhere.empty() && d.symbol && d.type_record && !d.extra.location_unavailable) {
      take_details(op, d);
      return true;
    }
    out_of_scope = d.out_of_scope || d.extra.location_unavailable;
    return false;
  }
  take_details(op, d);
  return true;
}

void take_details(expression_operand& op, const dbg::symbol_details& d) {
  op.location_unavailable = false;
  op.address = d.address;
  op.type_record = d.type_record;
  op.type_number = d.type_number;
  op.symbol_record = d.symbol;
  op.storage = d.storage;
  op.attribute = d.lookup_class;
  op.kind = d.symbol_kind;
  op.out_of_scope = d.out_of_scope;
  op.value_held = d.extra.value_held;
  op.value_bytes = d.extra.value_bytes;
  op.nowhere = d.extra.nowhere;
  op.bit_size = d.extra.bit_size;
  op.bit_offset = d.extra.bit_offset;
  op.resolved = true;
}

// A type number followed to its built-in number or kind letter; the record is the last one passed.
bool resolve_type(uint32_t number, dbg::debug_type_record*& record, uint32_t& resolved) {
  dbg::type_resolution r;
  if (!dbg::resolve_type_number(number, r)) return false;
  record = r.last;
  resolved = r.number;
  return true;
}

const dbg::debug_more_record* detail(const expression_operand& op) {
  return op.type_record ? op.type_record->more.get() : nullptr;
}

// The pointer's value: read from memory or its register, or held by a computed location.
uint32_t pointer_value(const expression_operand& op) {
  if (op.value_held) return op.address;
  uint8_t cls = op.attribute;
  if (op.storage == 2 || op.storage == 10) cls = op.storage;
  return op.type_number == 79 ? dbg::read_small_pointer(cls, op.address) : dbg::read_large_pointer(cls, op.address);
}

// What a pointer points to lies in memory, wherever the pointer itself was held: a register class
// kept past the read would make the next step read a register numbered by an address.
void through_pointer(expression_operand& op) {
  if (op.storage == 2 || op.storage == 10) op.storage = 8;
  if (op.attribute == 2 || op.attribute == 10) op.attribute = 0;
}

bool dereference(operand_stack& operands, uint8_t& out_of_scope) {
  if (operands.empty()) return false;
  expression_operand& op = operands.back();
  if (!op.resolved && !resolve(op, out_of_scope)) {
    // A pointer the compiler replaced by the object it points to: "*p" is that object.
    dbg::symbol_details d;
    if (op.name.find_first_of("*&.-[(") != std::string::npos ||
        !dbg::lookup_symbol_details("*" + op.name, dbg::get_current_pc(), d) || !d.extra.implicit_pointer)
      return false;
    take_details(op, d);
    op.name = cut("*" + op.name);
    out_of_scope = 0;
    return true;
  }
  if (op.address_taken) {  // "*&x" is x itself, at its own address
    op.address_taken = false;
    op.kind = op.kind_before_address;
    op.name = cut("*" + op.name);
    return true;
  }
  const dbg::debug_more_record* d = detail(op);
  if (!op.symbol_record || !d) return false;
  expression_operand n = op;
  n.name = cut("*" + op.name);
  n.bit_size = n.bit_offset = 0;
  if (is_pointer(op.type_number)) {
    dbg::clear_read_failed();
    n.address = pointer_value(op);
    if (dbg::io695_state.read_failed) return false;
    n.value_held = false;
    if (!resolve_type(d->referenced_type, n.type_record, n.type_number)) return false;
    n.kind = n.type_number == 90 ? 1 : 0;  // an array pointed to stands for its address, as a named one does
  } else if (op.type_number == 90 && !op.value_held) {
    // An array stands for its first element, as in C.
    if (!resolve_type(d->element_type, n.type_record, n.type_number)) return false;
    n.kind = 0;
  } else {
    return false;
  }
  through_pointer(n);
  op = n;
  return true;
}

bool address_of(operand_stack& operands, uint8_t& out_of_scope) {
  if (operands.empty()) return false;
  expression_operand& op = operands.back();
  if (!resolve(op, out_of_scope) || !op.symbol_record || op.value_held || op.address_taken) return false;
  op.name = cut("&" + op.name);
  op.address_taken = true;
  op.kind_before_address = op.kind;
  op.kind = 1;
  return true;
}

bool member_address(const expression_operand& s, const dbg::debug_more_record& d, size_t i, uint32_t base,
                    uint32_t& address) {
  // A union's members start with it, unless some are placed further on (an anonymous structure's).
  if (s.type_number == 85 && i >= d.member_locations.size()) return address = base, true;
  if (i >= d.member_locations.size()) return false;
  const auto& loc = d.member_locations[i];
  if (dbg::get_debug_format() == 4) {
    if (loc.empty()) return false;
    return address = base + loc[0], true;
  }
  if (!dbg::location_evaluator.evaluate) return false;
  std::vector<uint8_t> bytes(loc.size());
  std::transform(loc.begin(), loc.end(), bytes.begin(), [](uint32_t c) { return static_cast<uint8_t>(c); });
  uint8_t size = dbg::get_large_pointer_byte_size();
  uint32_t frame_base = 0;
  const dbg::debug_symbol_record* root = s.symbol_record;
  if (root && (s.attribute == 98 || s.attribute == 99) && root->more) size = root->more->pointer_size;
  if (root && s.attribute == 98 && root->extra) {
    const auto fb = dbg::location_evaluator.evaluate(root->extra->data.data(),
                                                     static_cast<uint16_t>(root->extra->data.size()), size, 0, 0, 0);
    if (fb.kind == dbg::location_kind::unavailable) return false;
    frame_base = fb.value;
  }
  const auto r = dbg::location_evaluator.evaluate(bytes.data(), static_cast<uint16_t>(bytes.size()), size,
                                                  frame_base, 1, base);
  if (r.kind == dbg::location_kind::unavailable) return false;
  address = r.value;
  return true;
}

// "." (through = false) and "->": the member token on top, the structure or pointer below it.
bool member(operand_stack& operands, bool through, uint8_t& out_of_scope) {
  if (operands.size() < 2) return false;
  expression_operand token = operands.back();
  expression_operand s = operands[operands.size() - 2];
  if (!resolve(s, out_of_scope) || !s.symbol_record) return false;
  uint32_t base = s.address;
  if (through) {
    const dbg::debug_more_record* p = detail(s);
    if (!is_pointer(s.type_number) || !p) return false;
    dbg::clear_read_failed();
    base = pointer_value(s);
    if (dbg::io695_state.read_failed) return false;
    if (!resolve_type(p->referenced_type, s.type_record, s.type_number)) return false;
    s.value_held = false;
    through_pointer(s);
  }
  const dbg::debug_more_record* d = detail(s);
  if (!is_aggregate(s.type_number) || !d) return false;
  if (!through && (s.storage == 2 || s.storage == 10)) {
    // A structure held in a register: its members are parts of the register's value, not registers.
    dbg::clear_read_failed();
    s.address = dbg::read_debug_register(s.address);
    if (dbg::io695_state.read_failed) return false;
    s.value_held = true;
    s.value_bytes.clear();
    s.storage = s.attribute = 99;
  }
  const std::string name = token.name.substr(0, token.name.find('['));
  size_t i = 0;
  while (i < d->names.size() && d->names[i] != name) ++i;
  if (i >= d->names.size() || i >= d->member_types.size()) return false;
  expression_operand n = s;
  const std::string root = s.name.rfind('*', 0) == 0 ? "(" + s.name + ")" : s.name;
  n.name = cut(root + (through ? "->" : ".") + token.name);
  uint32_t offset = 0;
  // A value without an address (registers, pieces): the member's offset into its bytes.
  if (s.value_held && !member_address(s, *d, i, 0, offset)) return false;
  if (!s.value_held && !member_address(s, *d, i, base, n.address)) return false;
  n.kind = 0;  // a member is an object, whatever stood for the structure
  n.address_taken = false;
  n.bit_size = i < d->member_bit_sizes.size() ? d->member_bit_sizes[i] : 0;
  n.bit_offset = i < d->member_bit_offsets.size() ? d->member_bit_offsets[i] : 0;
  if (!resolve_type(d->member_types[i], n.type_record, n.type_number)) return false;
  if (!n.type_record && n.type_number >= 256) return false;
  if (s.value_held) {
    const uint32_t size = dbg::resolved_type_size(n.type_number, n.type_record);
    if (!s.nowhere.empty()) {
      // Shown when all its bytes were kept; optimised away when none were.
      n.nowhere = dbg::held_member_bytes(s.nowhere, 0, d->byte_size, offset, size);
      const auto kept = std::count(n.nowhere.begin(), n.nowhere.end(), 0);
      if (kept == 0) out_of_scope = 1;
      if (kept != static_cast<std::ptrdiff_t>(n.nowhere.size())) return false;
      n.nowhere.clear();
    }
    n.value_bytes = dbg::held_member_bytes(s.value_bytes, s.address, d->byte_size, offset, size);
    n.address = 0;
    for (size_t k = 0; k < n.value_bytes.size() && k < 4; ++k) n.address = (n.address << 8) | n.value_bytes[k];
    // An array in a value has no element addresses.
    if (token.name.find('[') != std::string::npos || n.type_number == 90) return false;
  }
  // An index suffix, or an array that stands for its address.
  if (token.name.find('[') != std::string::npos || n.type_number == 90) {
    bool ok = true;
    int pending = 0;
    dbg::apply_symbol_suffix(ok, token.name, dbg::get_current_pc(), pending, n.address, n.attribute, n.storage,
                             n.type_record, n.type_number, n.kind);
    if (!ok) return false;
  }
  operands.pop_back();
  operands.back() = n;
  return true;
}

bool apply_expression_operator(operator_stack& ops, operand_stack& operands, uint8_t& out_of_scope) {
  if (ops.empty()) return false;
  const std::string op = ops.back();
  ops.pop_back();
  if (op == "*") return dereference(operands, out_of_scope);
  if (op == "&") return address_of(operands, out_of_scope);
  if (op == ".") return member(operands, false, out_of_scope);
  if (op == "->") return member(operands, true, out_of_scope);
  return false;
}

bool arrive(const std::string& op, operator_stack& ops, operand_stack& operands, uint8_t& out_of_scope) {
  bool error = false;
  const int arriving = expression_operator_precedence(op, false, error);
  while (!ops.empty()) {
    const int top = expression_operator_precedence(ops.back(), true, error);
    if (error) return false;
    if (top < arriving) break;
    if (!apply_expression_operator(ops, operands, out_of_scope)) return false;
  }
  ops.push_back(op);
  return !error;
}

bool token_char(char c) {
  return c == '_' || c == '[' || c == ']' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

bool scan(const std::string& e, operator_stack& ops, operand_stack& operands, uint8_t& out_of_scope) {
  size_t i = 0;
  const size_t n = e.size();
  while (i < n) {
    const char c = e[i];
    if (c == ' ') {
      ++i;
    } else if (c == '&' || c == '*') {
      ops.push_back(std::string(1, c));
      ++i;
    } else if (c == '(') {
      if (i + 1 >= n || e[i + 1] == ')' || e[i + 1] == '.' || e.compare(i + 1, 2, "->") == 0) return false;
      ops.push_back("(");
      ++i;
    } else if (c == ')') {
      if (ops.empty()) return false;
      while (!ops.empty() && ops.back() != "(")
        if (!apply_expression_operator(ops, operands, out_of_scope)) return false;
      if (ops.empty()) return false;
      ops.pop_back();
      ++i;
    } else if (c == '-') {
      if (i + 1 >= n || e[i + 1] != '>') return false;
      if (!arrive("->", ops, operands, out_of_scope)) return false;
      i += 2;
    } else if (c == '.') {
      if (!arrive(".", ops, operands, out_of_scope)) return false;
      ++i;
    } else if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // The token runs to the next operator outside its indexes: "a[-1]" is one token.
      size_t end = i;
      for (int depth = 0;
           end < n && (depth > 0 || std::string_view("().-*& +/").find(e[end]) == std::string_view::npos); ++end) {
        if (e[end] == '[')
          ++depth;
        else if (e[end] == ']' && depth > 0)
          --depth;
      }
      const std::string token = e.substr(i, end - i);
      const bool minus_in_index = [&] {
        for (size_t k = 1; k < token.size(); ++k)
          if (token[k] == '-' && token[k - 1] != '[') return false;
        return true;
      }();
      if (token.empty() || !minus_in_index ||
          !std::all_of(token.begin(), token.end(), [](char t) { return token_char(t) || t == '-'; }))
        return false;
      expression_operand op;
      op.name = token;
      operands.push_back(std::move(op));
      i += token.size();
    } else {
      return false;
    }
  }
  while (!ops.empty())
    if (!apply_expression_operator(ops, operands, out_of_scope)) return false;
  return operands.size() == 1;
}

void fill_result(const expression_operand& op, expression_result& out) { out = op; }

void result_line(const expression_operand& op, std::string* text, size_t max_length) {
  if (!text) return;
  const evaluated_variable_record saved = evaluated_variable;
  evaluated_variable.value_held = op.value_held;
  evaluated_variable.value_bytes = op.value_bytes;
  evaluated_variable.bit_size = op.bit_size;
  evaluated_variable.bit_offset = op.bit_offset;
  std::string line;
  format_evaluated_expression_line(op.name, false, false, line, op.type_number, op.type_record, op.storage, op.kind,
                                   op.address);
  evaluated_variable = saved;
  line.erase(std::remove(line.begin(), line.end(), pointer_marker), line.end());
  if (line.size() > max_length) line.resize(max_length);
  *text = line;
}

bool finish(operand_stack& operands, std::string* text, size_t max_length, expression_result& out) {
  uint8_t oos = 0;
  if (!resolve(operands.back(), oos)) {
    out.out_of_scope = oos;
    out.location_unavailable = oos;
    return false;
  }
  if (!operands.back().nowhere.empty()) return false;  // in part optimised away: no whole value
  fill_result(operands.back(), out);
  result_line(operands.back(), text, max_length);
  return true;
}

}  // namespace

int expression_operator_precedence(const std::string& op, bool on_stack, bool& error) {
  if (op == "(") return on_stack ? -1 : 15;
  if (op == ")") return 0;
  if (op == "*" || op == "&") return on_stack ? 13 : 14;
  if (op == "->" || op == ".") return 14;
  error = true;
  return 0;
}

bool evaluate_variable_expression(const std::string& expression, std::string* result_text, size_t max_length,
                                  expression_result& out) {
  if (expression.empty()) return false;
  if (result_text) result_text->clear();
  operator_stack ops;
  operand_stack operands;
  uint8_t out_of_scope = 0;
  const std::string e = expression.size() > max_short_string ? expression.substr(0, max_short_string) : expression;
  if (!scan(e, ops, operands, out_of_scope)) {
    if (out_of_scope) out.out_of_scope = out_of_scope;
    return false;
  }
  return finish(operands, result_text, max_length, out);
}

std::string expression_value_text(const expression_result& r) {
  std::string line;
  expression_operand op;
  static_cast<expression_result&>(op) = r;
  result_line(op, &line, SIZE_MAX);
  return line.rfind(" : ", 0) == 0 ? line.substr(3) : line;
}

expression_operand operand_of(const expression_result& r, const std::string& name) {
  expression_operand op;
  static_cast<expression_result&>(op) = r;
  op.name = name;
  op.resolved = true;
  return op;
}

bool evaluate_from_operand(const expression_operand& base, const std::string& step, expression_result& out) {
  operator_stack ops;
  operand_stack operands{base};
  uint8_t oos = 0;
  bool ok = false;
  if (step == "*") {
    ok = dereference(operands, oos);
  } else if (step.rfind("->", 0) == 0 || step.rfind(".", 0) == 0) {
    const bool through = step[0] == '-';
    expression_operand token;
    token.name = step.substr(through ? 2 : 1);
    operands.push_back(token);
    ok = member(operands, through, oos);
  } else if (step.rfind("[", 0) == 0) {
    expression_operand n = base;
    bool fine = true;
    int pending = 0;
    n.name = cut(base.name + step);
    n.bit_size = n.bit_offset = 0;
    if (!n.value_held && n.type_record)
      dbg::apply_symbol_suffix(fine, n.type_number == 90 ? "x" + step : step, dbg::get_current_pc(), pending,
                               n.address, n.attribute, n.storage, n.type_record, n.type_number, n.kind);
    ok = fine && !n.value_held && n.type_record;
    // An element is an object, not the address its array stands for.
    if (n.type_number != 90) n.kind = 0;
    operands.back() = n;
  }
  if (!ok || operands.size() != 1) return false;
  fill_result(operands.back(), out);
  return true;
}

namespace {
// The store's results set from the evaluator's, as a symbol lookup leaves them.
bool evaluate_for_lookup(const std::string& expression) {
  expression_result r;
  const bool ok = evaluate_variable_expression(expression, nullptr, max_short_string, r);
  dbg::lookup_result_extra x;
  if (!ok) {
    dbg::set_symbol_out_of_scope(r.out_of_scope);
    x.location_unavailable = r.location_unavailable;
    dbg::set_lookup_extra(x);
    dbg::set_lookup_symbol_record(nullptr);
    return false;
  }
  dbg::set_lookup_symbol_record(r.symbol_record);
  dbg::set_lookup_address(r.address);
  dbg::set_lookup_type_number(r.type_number);
  dbg::set_lookup_type_record(r.type_record);
  dbg::set_lookup_type_detail(r.type_record ? r.type_record->more.get() : nullptr);
  dbg::set_lookup_storage(r.storage);
  dbg::set_lookup_class(r.attribute);
  dbg::set_lookup_symbol_kind(r.kind);
  x.value_held = r.value_held;
  x.value_bytes = r.value_bytes;
  x.bit_size = r.bit_size;
  x.bit_offset = r.bit_offset;
  dbg::set_lookup_extra(x);
  return true;
}

class evaluator_lookup final : public dbg::expression_lookup_service {
 public:
  bool lookup_expression(const std::string& expression, uint32_t, dbg::debug_symbol_record*& symbol) override {
    const bool ok = evaluate_for_lookup(expression);
    symbol = dbg::get_lookup_symbol_record();
    if (ok && symbol) dbg::trace_lookup_result();
    return ok;
  }
};
}  // namespace

dbg::expression_lookup_service& variable_expression_lookup() {
  static evaluator_lookup one;
  return one;
}

}  // namespace zdb::windows
