#include "debuginfo/reader_interface.h"

#include <algorithm>
#include <cstring>

#include "shell/strutil.h"
#include "debuginfo/debug_store.h"

namespace zdb::debuginfo {

namespace {
debug_dll_table registered_readers;
}

reader_session::reader_session(std::string file_name, loaddecl_block& loader)
    : file_name_(std::move(file_name)), loader_(loader) {}

uint8_t reader_session::error() const { return loader_.load_error; }
void reader_session::set_error(uint8_t error) { loader_.load_error = error; }
const std::string& reader_session::error_text() const { return loader_.load_error_text; }
void reader_session::set_error_text(std::string_view text) { loader_.load_error_text = shell::short_string(text); }
void reader_session::note_read_failure(std::string_view file, std::string_view reason) {
  if (read_failure_.empty()) read_failure_ = "Read error in " + std::string(file) + ": " + std::string(reason);
}
void reader_session::set_reader_name(std::string_view name) { loader_.loader_name = shell::short_string(name); }
uint32_t reader_session::record_address() const { return loader_.object_record_address; }
void reader_session::set_record_address(uint32_t address) { loader_.object_record_address = address; }
void reader_session::set_record_length(uint16_t length) { loader_.object_record_length = length; }

void reader_session::set_record_data(std::span<const uint8_t> data) {
  auto& buffer = loader_.object_record_data;
  std::memcpy(buffer.data(), data.data(), std::min(data.size(), buffer.size()));
}

reader_session current_reader_session() {
  loaddecl_block& loader = current_store().load;
  return reader_session(loader.load_file_name, loader);
}

void register_debug_reader(uint8_t reader_number, debug_dll_entries entries) {
  if (reader_number >= 1 && reader_number <= reader_slots)
    registered_readers.readers[reader_number - 1] = std::move(entries);
}

const debug_dll_table& registered_debug_readers() { return registered_readers; }

void reset_registered_debug_readers() { registered_readers = debug_dll_table{}; }

}  // namespace zdb::debuginfo
