#pragma once
// Reader module 4: ImageCraft text debug files, format version 1.1. Debug information only: its load
// entry delivers no object code. The "pc" command of a START record goes through the ELF reader's
// command hook; the flash programmer's variant does nothing with it.
#include <cstdint>
#include <string>
#include <vector>

#include "debuginfo/reader_interface.h"

namespace zdb::readers {

struct imagecraft_reader_state_record {
  bool open = false;
  std::string file_name;
  uint32_t error_line = 0;  // the file line of an invalid record (error 7)
};
extern imagecraft_reader_state_record imagecraft_reader_state;
void reset_imagecraft_reader_state();

enum : uint8_t {
  imagecraft_error_no_file = 1,
  imagecraft_error_header = 2,
  imagecraft_error_version = 3,
  imagecraft_error_record = 7,
  imagecraft_error_file_table = 13,
};

inline constexpr int imagecraft_max_type_depth = 64;

void imagecraft_test(debuginfo::reader_session& session);
void debug_dll_set_name_imagecraft(debuginfo::reader_session& session);
void debug_dll_error_imagecraft(debuginfo::reader_session& session);
void debug_dll_load_imagecraft(debuginfo::reader_session& session);
void debug_dll_open_imagecraft(debuginfo::reader_session& session);
void debug_dll_close_imagecraft(debuginfo::reader_session& session);
void debug_dll_debug_imagecraft(debuginfo::reader_session& session);
std::string debug_dll_describe_imagecraft();

// Puts the entries into the store's reader table as reader 4.
void register_imagecraft_reader();

}  // namespace zdb::readers
