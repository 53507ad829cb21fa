#pragma once
// Reader module 2: absolute IEEE-695 object modules. The file is held in memory and read through
// one bounded reader with a one-byte look-ahead (`current`); a read at the end of the file leaves the
// current byte as it was and sets `past_end`, which every loop tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/byte_reader.h"
#include "debuginfo/reader_interface.h"

namespace zdb::readers {

inline constexpr size_t ieee_type_buffer_size = 4096;
inline constexpr size_t ieee_max_atn_values = 50;
inline constexpr unsigned ieee_max_block_levels = 256;

struct ieee695_reader_state_record {
  file_bytes bytes;
  ByteReader in;
  std::string file_name;
  uint8_t current = 0;
  bool past_end = false;
  uint32_t number = 0;
  std::string name;
  std::array<uint32_t, 8> W{};
  uint32_t load_pointer = 0;
  uint16_t section_index = 0;
  uint8_t bits_per_unit = 8, units_per_address = 1, address_order = 1;
  uint32_t next_address = 0;
  uint32_t repeat_count = 0;
  uint64_t repeated_bytes = 0;  // what the module's repeats have asked for so far
  bool continue_flag = false;
  bool first_load = false;
  bool open = false;
  std::vector<uint8_t> type_buffer;  // held while the file is open
  std::array<uint8_t, 128> chunk{};  // the last data chunk, delivered again by a repeat
  uint16_t chunk_length = 0;
  std::array<uint8_t, 256> run{};  // repetitions of the chunk, delivered as one record
  // What the entry now running hands its session when it ends: its error and the object record.
  uint8_t error = 0;
  uint32_t record_address = 0;
  uint16_t record_length = 0;
  bool record_in_run = false;  // the record's bytes: run, else chunk

  // Left by the record routines for the part readers.
  uint8_t block_type = 0;
  uint32_t block_length = 0;
  std::string block_name;
  uint16_t atn_symbol_index = 0, atn_type_index = 0, atn_attribute = 0;
  std::vector<uint32_t> atn_values;
  uint16_t misc_record_count = 0;
  uint16_t ati_index = 0, ati_type = 0, ati_attribute = 0;
  uint32_t value = 0;
  uint16_t ty_index = 0, ty_code = 0;
  uint16_t type_count = 0;
  std::string nn_name;
};
extern ieee695_reader_state_record ieee695_reader_state;
void reset_ieee695_reader_state();

enum : uint8_t {
  ieee_error_no_file = 1,
  ieee_error_string = 2,
  ieee_error_number = 3,
  ieee_error_no_mb = 4,
  ieee_error_no_ad = 5,
  ieee_error_part_pointer = 6,
  ieee_error_expansion = 7,
  ieee_error_not_absolute = 9,
  ieee_error_section = 10,
  ieee_error_debug_block = 11,
  ieee_error_space = 12,
  ieee_error_memory = 13,
  ieee_error_too_large = 14,
};

// Byte-level routines shared by the structure and the debug part.
bool ieee_read();                 // next byte into `current`; false (and past_end) at the end
bool ieee_seek(uint64_t offset);  // then the next read takes the byte there; false outside the file
bool ieee_at(uint8_t code);       // the current byte is `code` (and not a stale one past the end)
bool ieee_is_number_start();      // a number's first byte (below 0x89, or 0xBE)
bool Get_HexNumber();
bool ieee_fail(uint8_t error);    // sets the reader's error; false
bool ieee_next_number();          // a number that must be there, after moving to it
bool Get_str();
void skip_numbers();
bool GET_AS(bool& loop_flag);
bool GET_NN();
bool GET_NI();
bool get_atn(bool check);
bool get_ati(bool check);
bool GET_ASN(bool check);
bool GET_ASI(bool check);
bool skip_miscellaneous_records(uint16_t count);
bool GET_TY();
bool GET_BB();
bool GET_BE();

bool DEBUG_READ_DEBUG_SECTION();
bool read_externals_part();

void debug_dll_set_name_695(debuginfo::reader_session& session);
void debug_dll_error_695(debuginfo::reader_session& session);
void DEBUG_DLL_LOAD_695(debuginfo::reader_session& session);
void DEBUG_DLL_OPEN_695(debuginfo::reader_session& session);
void DEBUG_DLL_CLOSE_695(debuginfo::reader_session& session);
void DEBUG_DLL_DEBUG_695(debuginfo::reader_session& session);
std::string debug_dll_describe_695();

// Puts the entries into the store's reader table as reader 2.
void register_ieee695_reader();

}  // namespace zdb::readers
