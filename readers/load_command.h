#pragma once
// LOAD and HLOAD: the load front end reads the file into the current core's store, then the object
// records go to target memory through the block engine.
#include <cstdint>

#include "shell/command_line.h"

namespace zdb::readers {

// The RAM-load result that the load dialog's plan reads.
bool& ram_load_result();
// Writes the current core's object records to the target; false when a key ended the download or a
// block write failed.
bool download_object_code();
// LOAD and HLOAD.
void load_command(const shell::command_line& line);
// HLOADMAP and LOADMAP.
void load_map_command(const shell::command_line& line);

}  // namespace zdb::readers
