// Which load a file read belongs to. The readers' file reads sit far below the entries that need them
// (format tests, opens, the S-record scan); while an entry runs, a file that is there but does not read is
// noted in that entry's session, where the front end judges it. Reads outside an entry (the image loads,
// the flash programmer's object feed) report through their own error text and note nothing.
#pragma once

#include <cstdint>
#include <string>

#include "debuginfo/reader_interface.h"

namespace zdb::readers {

// Notes the failure in the session of the entry now running; nothing when no entry runs.
void note_read_failure(const std::string& file, const std::string& reason);

// Registers a reader whose entries note their reads in the session they are handed.
void register_session_reader(uint8_t reader_number, debuginfo::debug_dll_entries entries);

}  // namespace zdb::readers
