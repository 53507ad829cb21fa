#include "debuginfo/reader_interface.h"

#include <algorithm>
#include <cstring>

#include "shell/strutil.h"

namespace zdb::debuginfo {

namespace {
debug_dll_table registered_readers;
}

void reader_session::set_error_text(std::string_view text) { error_text_ = shell::short_string(text); }
void reader_session::note_read_failure(std::string_view file, std::string_view reason) {
  if (read_failure_.empty()) read_failure_ = "Read error in " + std::string(file) + ": " + std::string(reason);
}
void reader_session::set_reader_name(std::string_view name) { reader_name_ = shell::short_string(name); }

void reader_session::set_record_data(std::span<const uint8_t> data) {
  std::memcpy(record_data_.data(), data.data(), std::min(data.size(), record_data_.size()));
}

std::span<const uint8_t> reader_session::record_data() const {
  return std::span<const uint8_t>(record_data_.data(), std::min<size_t>(record_length_, record_data_.size()));
}

void register_debug_reader(uint8_t reader_number, debug_dll_entries entries) {
  if (reader_number >= 1 && reader_number <= reader_slots)
    registered_readers.readers[reader_number - 1] = std::move(entries);
}

const debug_dll_table& registered_debug_readers() { return registered_readers; }

void reset_registered_debug_readers() { registered_readers = debug_dll_table{}; }

}  // namespace zdb::debuginfo
