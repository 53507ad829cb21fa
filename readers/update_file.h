#pragma once
// The firmware update files: plain S-record text read into the current core's object records, in
// blocks of up to 256 contiguous bytes. Every line is checked (checksum, count against the line)
// and a file without data is refused, because the records end up in a unit's flash.
#include <cstdint>
#include <string>

#include "links/firmware_update.h"

namespace zdb::readers {

bool read_update_file(const std::string& file_name);
// The update files of this system are plain S-record text: the same reading.
bool read_scrambled_update_file(const std::string& file_name);

void object_records_rewind();
bool object_records_first();
// The record after the cursor into address/length/data (data holds up to 65536 bytes).
bool object_records_next(uint32_t& address, uint16_t& length, uint8_t* data);

// The reader the firmware update uses (installed by the programs' wiring).
links::UpdateFileReader& update_file_records();

}  // namespace zdb::readers
