#include "debuginfo/reader_interface.h"

namespace zdb::debuginfo {

namespace {
debug_dll_table registered_readers;
}

void register_debug_reader(uint8_t reader_number, debug_dll_entries entries) {
  if (reader_number >= 1 && reader_number <= reader_slots)
    registered_readers.readers[reader_number - 1] = std::move(entries);
}

const debug_dll_table& registered_debug_readers() { return registered_readers; }

void reset_registered_debug_readers() { registered_readers = debug_dll_table{}; }

}  // namespace zdb::debuginfo
