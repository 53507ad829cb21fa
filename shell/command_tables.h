#pragma once
// The two command tables (target commands 0..903, host commands 1180..1272) as packed text,
// loaded into row lists when the command window is created.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::shell {

// The packed form: "^" rows(4) "^" width(4) "^" rows x width characters "^".
extern const std::string_view target_command_table_data;
extern const std::string_view gui_command_table_data;
// The flash programmer's single dummy target row.
extern const std::string_view flash_command_table_data;

constexpr int32_t command_keyword_width = 16;
constexpr int32_t command_row_width = 20;
constexpr int32_t command_code_past_end = 16384;

struct constant_table {
  bool loaded = false;
  std::vector<std::string> rows; // each at most 80 characters
  int32_t row_count = 0;
  int32_t width = 0;
};

struct command_table_state_record {
  constant_table target;
  constant_table gui;
};
extern command_table_state_record command_table_state;
void reset_command_table_state();

// Fills the list from packed text. A damaged header shows "Error 0001 in loading a Constant Array! Call QVN",
// a missing end marker "Error 0002 ...", each in a box, and ends the program (call_exit_application).
void load_constant_array(std::string_view data, constant_table& list);
void free_constant_array(constant_table& list);

// Row n of a table (from 1): its keyword padded to width - 4, and its code. Past the last row:
// width - 4 blanks, and code 16384.
std::string table_keyword(const constant_table& t, int32_t n);
int32_t table_code(const constant_table& t, int32_t n);

// Host first, then target, as the command window does. The data defaults to the debugger's tables.
void load_target_command_table(std::string_view data = target_command_table_data);
void load_gui_command_table(std::string_view data = gui_command_table_data);
void free_target_command_table();
void free_gui_command_table();

// Row access, n from 1. Past the last row: width - 4 blanks, and code 16384.
std::string target_command_keyword(int32_t n);
int32_t target_command_code(int32_t n);
std::string gui_command_keyword(int32_t n);
int32_t gui_command_code(int32_t n);

}  // namespace zdb::shell
