#pragma once
// Reader module 1: a Motorola S-record file (object code) with its binary QVN-MAP file (source files,
// lines, symbols). Either may be named; the other is looked for beside it, without regard to case.
#include <cstdint>
#include <memory>
#include <string>

#include "readers/line_stream.h"
#include "debuginfo/reader_interface.h"

namespace zdb::readers {

struct map_reader_hooks_record {
  bool flash_programmer = false;  // the programmer's describe text
};
extern map_reader_hooks_record map_reader_hooks;

// Both files are read as streams: what the reader holds does not grow with them.
struct map_reader_state_record {
  std::unique_ptr<ByteStream> map_file;
  std::string map_file_name;
  bool map_file_open = false;
  std::unique_ptr<LineStream> srecord_file;
  std::string srecord_file_name;
  bool srecord_file_open = false;
  bool srecord_line_had_no_data = false;
};
extern map_reader_state_record map_reader_state;
void reset_map_reader_state();

inline constexpr char map_header_text[] = "QVN Instrumentary Map File";

bool is_map_file(const std::string& name);
bool is_srecord_file(const std::string& name);
void srecord_line_parser(debuginfo::reader_session& session);

void debug_dll_set_name_map(debuginfo::reader_session& session);
void debug_dll_error_map(debuginfo::reader_session& session);
void debug_dll_load_map(debuginfo::reader_session& session);
void debug_dll_open_map(debuginfo::reader_session& session);
void debug_dll_close_map(debuginfo::reader_session& session);
void debug_dll_debug_map(debuginfo::reader_session& session);
std::string debug_dll_describe_map();

// Puts the entries into the store's reader table as reader 1.
void register_map_reader();

}  // namespace zdb::readers
