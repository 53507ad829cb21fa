// Plain-text dumps of what a reader put into a store, written while its load trace is on.
// Every line ends with CR LF.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "debuginfo/debug_store.h"

namespace zdb::debuginfo {

// The dumps' number formats; hex2 and hex4 of a wider value show its low 8 or 16 bits.
std::string hex2(uint32_t v);
std::string hex4(uint32_t v);
std::string hex8(uint32_t v);
std::string dec5(uint32_t v);

void write_dump_line(std::ostream& out, std::string_view text);
// 16 bytes to a line, each line begun with a blank; nothing for no bytes.
void write_byte_block(std::ostream& out, const uint8_t* bytes, size_t count);

// One object record's block of "load.dat".
void write_load_trace_record(std::ostream& out, uint32_t address, const uint8_t* data, size_t length);

// The dump files of one store, in its program folder. False when a file could not be written.
bool write_datalist_dump(const core_store& s);
bool write_file_dump(const core_store& s);
bool write_line_dump(const core_store& s);
bool write_symbol_dump(const core_store& s);
bool write_address_dump(const core_store& s);
bool write_type_dump(const core_store& s);

// Where the store's own files go: the program folder (or the working folder when none is set).
std::string store_file_path(std::string_view file);

}  // namespace zdb::debuginfo
