// Watched variables and the text of their values: bytes read from target memory or a register and
// written by display type and base, or for display type Default by the variable's debug type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debuginfo/records.h"
#include "shell/strutil.h"
#include "windows/register_file.h"

namespace zdb::windows {

enum variable_display_type : uint8_t {
  vt_unsigned_byte = 0,
  vt_unsigned_word = 1,
  vt_unsigned_long = 2,
  vt_string = 3,
  vt_float = 4,
  vt_signed_byte = 5,
  vt_signed_word = 6,
  vt_signed_long = 7,
  vt_boolean = 8,
  vt_double = 9,
  vt_default = 10,
  vt_register_field = 11,
  vt_enumeration = 12,
};
enum variable_base : uint8_t { base_hex = 0, base_decimal = 1, base_octal = 2, base_binary = 3 };

constexpr char pointer_marker = '\x05';
constexpr const char* blank_record_name = "QVN FIRST BLANK RECORD";
constexpr size_t max_short_string = 255;

struct TVariable {
  std::string expression;
  uint8_t display_type = vt_default;
  uint8_t base = base_hex;
  uint8_t string_length = 1;
  uint8_t realtime = 0;
  // Shared with the register-block window and the other variables of the same register.
  std::shared_ptr<windows::register_description> register_description;
  uint8_t register_field = 1;
  int32_t line_index = 0;
  std::string display_line;
  std::string value_text;
};

// What the evaluation of a variable left for the formatters (copied from the number evaluator's
// result block): the object's address, or its register number, or for a computed location its value.
struct evaluated_variable_record {
  uint32_t value = 0;
  uint8_t kind = 0;     // 0 variable, 1 pointer value, 2 constant
  uint8_t storage = 0;  // 2 and 10: register variable
  uint32_t type_number = 0;
  debuginfo::debug_type_record* type_record = nullptr;
  bool value_held = false;  // value is the object itself, it has no address
  std::vector<uint8_t> value_bytes;  // with value_held: the object's own bytes, most significant first
  uint32_t bit_size = 0;    // a bit-field: its width, and its offset from the unit's most significant bit
  uint32_t bit_offset = 0;
};
extern evaluated_variable_record evaluated_variable;
// Evaluates a watched expression as a command parameter is read; the result is kept for
// take_evaluation_results.
shell::param_value_record evaluate_expression(const std::string& expression);
// Takes the results of the last expression evaluation (the source map's position and the lookup state).
void take_evaluation_results();

// Bytes a display type reads (String: its length, set apart; Default: 1).
uint32_t display_type_byte_size(uint8_t type);

constexpr uint16_t bus_error_result = 256;
constexpr uint16_t unimplemented_result = 257;

uint16_t read_variable_byte(uint32_t address, uint32_t size, uint32_t byte_index, TVariable& v);
bool read_error_text(uint16_t result, std::string& text);
bool read_variable_integer(TVariable& v, uint32_t size, uint64_t& value);

void format_number_value(TVariable& v);
void format_string_value(TVariable& v);
void format_pointer_value(TVariable& v);
void format_hex_bytes(TVariable& v, uint32_t count);
void format_default_value(TVariable& v);
void format_register_field_value(TVariable& v);
void format_variable_value(TVariable& v);

// Float and double as the windows write them and the Modify dialog reads them back.
std::string float_text(float f);
std::string double_text(double d);

// The line of an expression (the code window's hint, the evaluator's result): false and an empty line
// when it cannot be evaluated.
bool format_expression_line(const std::string& expression, bool address_and_type, bool braces, std::string& line,
                            bool evaluate);
bool format_evaluated_expression_line(const std::string& name, bool address_and_type, bool braces,
                                      std::string& line, uint32_t type_number,
                                      debuginfo::debug_type_record* type_record, uint8_t storage, uint8_t kind,
                                      uint32_t address);

}  // namespace zdb::windows
