#pragma once
// The firmware update files: plain S-record text read into records of up to 256 contiguous bytes,
// which the reader keeps for its caller (the loaded program's object records are never touched). Every
// line is checked (checksum, count against the line) and a file without data is refused, because the
// records end up in a unit's flash.
#include <cstdint>
#include <string>

#include "links/firmware_update.h"

namespace zdb::readers {

bool read_update_file(const std::string& file_name);
// The update files of this system are plain S-record text: the same reading.
bool read_scrambled_update_file(const std::string& file_name);

// The reader the firmware update uses (installed by the programs' wiring).
links::UpdateFileReader& update_file_records();

}  // namespace zdb::readers
