/*
 * Walks the object records a load leaves in the debug store's list, one byte at a time, through
 * one file-scope cursor of record and offset. open_sorted_object clears the cursor, loads the file
 * for its object data only and rewinds to the list head. next_sorted_byte then skips records whose
 * bytes are used up, empty ones included, before each byte.
 */
#include "programmer/sorted_object.h"

#include "debuginfo/debug_store.h"
#include "debuginfo/records.h"
#include "shell/strutil.h"

namespace zdb::programmer {

namespace {

struct sorted_object_state {
  const debuginfo::object_record* record = nullptr;
  size_t offset = 0;
};
sorted_object_state sorted;

}  // namespace

bool programmer_loadall_host::get_file_name(std::string& name, const std::string&, const std::string&, bool& not_found) {
  not_found = !shell::file_exists(name);
  return !not_found;
}

bool open_sorted_object(const std::string& name) {
  sorted = sorted_object_state{};
  if (!shell::file_exists(name)) return false;
  std::string file = name;
  if (!debuginfo::load_file(file, debuginfo::load_object_only).loaded) return false;
  rewind_sorted_object();
  return true;
}

void rewind_sorted_object() {
  sorted.record = debuginfo::get_object_list_head();
  sorted.offset = 0;
}

bool next_sorted_byte(uint32_t& address, uint8_t& byte) {
  while (sorted.record && sorted.offset >= sorted.record->length) {
    sorted.record = sorted.record->next;
    sorted.offset = 0;
  }
  if (!sorted.record) return false;
  // A record at 0x1000 gives 0x1000 at offset 0 and 0x1001 at offset 1.
  address = sorted.record->address + static_cast<uint32_t>(sorted.offset);
  byte = sorted.record->data[sorted.offset++];
  return true;
}

}  // namespace zdb::programmer
