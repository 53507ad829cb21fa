// Host commands on the debug information: SYMBOL, WHEREIS, MAP, GUIMAP,
// CLEARSYMBOL, CLEARMAP, INFO, FINDVAR, _VARATADDR and _TR.
#pragma once

#include "shell/command_line.h"

namespace zdb::debuginfo {

void symbol_command(const shell::command_line& line);
void whereis_command(const shell::command_line& line);
void map_command();
void guimap_command();
void clear_symbol_command();
void clear_map_command();
void info_command();
void find_variable_command(const shell::command_line& line);
void variable_at_address_command(const shell::command_line& line);
void register_block_command(int window);

// Runs the line's handler when one of the commands above owns its code; says whether one does.
bool handle_host_command(const shell::command_line& line, shell::command_pass pass);

}  // namespace zdb::debuginfo
