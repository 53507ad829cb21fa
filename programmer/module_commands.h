#pragma once
// The module commands that check or read the flash through the algorithm's routines and the host's
// reads: SS, BM, BR, SM, UM, UR and the user commands of the algorithm file.
#include <cstdint>
#include <optional>
#include <string>

#include "programmer/object_feed.h"
#include "programmer/run_state.h"

namespace zdb::programmer {

struct object_file_record {
  std::string name;
  bool given = false;
};
extern object_file_record object_file;

void specify_object_file(const script_line& line);        // SS
void blank_check_module();                                // BM
void blank_check_range(const script_line& line);          // BR
void show_module(const script_line& line);                // SM
void upload_module(const script_line& line, bool range);  // UM, UR
void user_command(const script_line& line, int n);        // 19..24

// Start and end of a range command (words 2 and 3), checked against the module (errors 6 and 7).
void range_parameters(const script_line& line, uint32_t& start, uint32_t& end);
// The script line from column 4, cut at ";" and trimmed (SS, CS).
std::string rest_of_line(const script_line& line);
// Ends the command with its error: an empty line, the text, a beep when asked.
[[noreturn]] void command_error(int code, const std::string& text, bool beep = true);
// The same with the text ending the open status line.
[[noreturn]] void command_error_here(int code, const std::string& text, bool beep = false);
// The last user address of the module (base + entry 4 - 1), in 64 bits.
uint64_t module_end_address();
// True when the user address lies in a preserve range.
bool in_preserve_range(uint32_t user_address);
// Polls the stop key: true for Esc (or its Alt form).
bool stop_key_hit();
// A save's runs in address order, checked whole first (error 2 names what is wrong, nothing used).
object_load load_whole_save(const std::string& name);

}  // namespace zdb::programmer
