// The C lvalue expression evaluator of the variables windows: parentheses, unary * and &, member
// access . and ->, and index suffixes written after a name; no arithmetic. Names and their suffixes
// are resolved by the store's lookup at the PC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debuginfo/records.h"
#include "debuginfo/source_map.h"

namespace zdb::windows {

// What an evaluation yields: the object's place and type as the final operand holds them.
struct expression_result {
  debuginfo::debug_symbol_record* symbol_record = nullptr;  // the variable at the root
  debuginfo::debug_type_record* type_record = nullptr;
  uint32_t type_number = 0;
  uint32_t address = 0;  // for a register variable its number; for a computed location its value
  uint8_t attribute = 0;
  uint8_t storage = 0;
  uint8_t kind = 0;  // 0 variable, 1 pointer value, 2 constant
  uint8_t out_of_scope = 0;
  bool value_held = false;  // address holds the object's value (a computed location)
  std::vector<uint8_t> value_bytes;  // with value_held: the object's own bytes (pieces, a long constant)
  std::vector<uint8_t> nowhere;      // with value_held: per byte, 1 where the compiler kept nothing
  bool location_unavailable = false;
  uint32_t bit_size = 0;
  uint32_t bit_offset = 0;
};

// One operand of an evaluation: its text and, once resolved, where it is.
struct expression_operand : expression_result {
  std::string name;
  bool resolved = false;
  bool address_taken = false;  // the last step was "&": a "*" gives the object back
  uint8_t kind_before_address = 0;
};

int expression_operator_precedence(const std::string& op, bool on_stack, bool& error);

// False for anything it cannot evaluate; out.out_of_scope is written only for a failed name lookup.
// With result_text, the line the variables window would show (Default, hexadecimal) goes there.
bool evaluate_variable_expression(const std::string& expression, std::string* result_text, size_t max_length,
                                  expression_result& out);
// The same from a resolved operand: one more member, element or dereference step from it.
bool evaluate_from_operand(const expression_operand& base, const std::string& step, expression_result& out);
expression_operand operand_of(const expression_result& r, const std::string& name);

// The value part of the line the variables window would show for the result (Default, hexadecimal).
std::string expression_value_text(const expression_result& r);

// Puts the evaluator behind the store's ELF expression lookup (results into the lookup state).
debuginfo::expression_lookup_service& variable_expression_lookup();

}  // namespace zdb::windows
