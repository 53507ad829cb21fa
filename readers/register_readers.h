#pragma once

#include "shell/command_line.h"

// The reader modules in reader order: 1 S-record/MAP, 2 IEEE-695, 3 ELF/DWARF, 4 ImageCraft.
namespace zdb::readers {

// Puts every reader into the store's reader table (before the stores start).
void register_debug_readers();
// The target and host commands whose handlers live in the readers: the image loads and VERIFY, LOAD,
// HLOADMAP/LOADMAP. Each runs the line's handler when the readers own its code and says whether they do.
bool handle_target_command(const shell::command_line& line, shell::command_pass pass);
bool handle_host_command(const shell::command_line& line, shell::command_pass pass);
// Every reader's module state and hooks back to program start (tests).
void reset_reader_states();

}  // namespace zdb::readers
