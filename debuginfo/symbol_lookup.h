// Symbol lookup for expressions: a C designator ("records[1].path[2].y", "rec_ptr->next", "&x",
// "*p") turned into an address and a type with the current core's debug information, in the scope
// of a program counter. Results are left in the store's lookup state (debug_store.h) and here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/records.h"

namespace zdb::debuginfo {

// The readers' DWARF location evaluator (they sit above this layer and install it).
// incomplete: the object comes in pieces and some of them are nowhere.
enum class location_kind : uint8_t { address, value, unavailable, incomplete };
struct location_result {
  location_kind kind = location_kind::unavailable;
  uint32_t value = 0;
  std::vector<uint8_t> bytes;  // a value of its own bytes (pieces, a long implicit value), in target order
  // A pointer the compiler replaced by the object it points to (kind incomplete: the pointer has no
  // value): value and bytes then locate that object, an address or (target_held) its value.
  bool implicit_pointer = false;
  bool target_held = false;
  // Kind incomplete, pieces of which some are nowhere: the bytes known (0 where not) and per byte 1
  // where nothing was kept; empty when not known.
  std::vector<uint8_t> known_bytes;
  std::vector<uint8_t> nowhere;
};
struct location_evaluator_record {
  std::function<location_result(const uint8_t* bytes, uint16_t length, uint8_t address_size, uint32_t frame_base,
                                uint8_t push_initial, uint32_t initial_value)>
      evaluate;
};
extern location_evaluator_record location_evaluator;
void set_location_evaluator(decltype(location_evaluator_record::evaluate) evaluate);

// What a lookup leaves beside the store's lookup state (per core).
struct lookup_result_extra {
  bool location_unavailable = false;  // the location exists but cannot be had now
  bool value_held = false;            // the lookup address is the value itself (no address)
  std::vector<uint8_t> value_bytes;   // with value_held: the object's bytes, when they are its own
  uint32_t bit_size = 0;              // a bitfield member: 0 = the whole object
  uint32_t bit_offset = 0;            // from the storage unit's most significant bit
  bool implicit_pointer = false;      // the symbol is a pointer the compiler replaced by its object
  std::vector<uint8_t> nowhere;       // with value_held: per byte of value_bytes, 1 where nothing was kept
};
struct symbol_lookup_state_record {
  lookup_result_extra core[2];
  // The IEEE-695 more-byte reader.
  uint16_t more_cursor = 0;
  uint32_t more_number = 0;
  std::string more_name;
};
extern symbol_lookup_state_record symbol_lookup_state;
void reset_symbol_lookup_state();
lookup_result_extra& lookup_extra();  // the current core's
void set_lookup_extra(const lookup_result_extra& extra);

bool lookup_symbol(std::string_view name, uint32_t pc, debug_symbol_record*& symbol);

// The trace's closing lines (final type, type string, bit field) for the lookup state as it stands;
// for results the variables windows' evaluator put there.
void trace_lookup_result();

// A function symbol that stands for a copy inlined into another function's code.
bool is_inlined_copy(const debug_symbol_record* s);
// The entry addresses of the functions of that name with code of their own, in the store's order,
// then those of the copies of them inlined into other functions.
std::vector<uint32_t> function_entries(std::string_view name);

struct symbol_details {
  debug_symbol_record* symbol = nullptr;
  debug_type_record* type_record = nullptr;
  uint32_t type_number = 0;
  uint32_t address = 0;
  uint8_t lookup_class = 0;
  uint8_t storage = 0;
  uint8_t symbol_kind = 0;
  uint8_t out_of_scope = 0;
  lookup_result_extra extra;
};
// lookup_symbol with the results copied out and the lookup state left as it was.
bool lookup_symbol_details(std::string_view name, uint32_t pc, symbol_details& out);

// The last type record passed while resolving the number (nil for a built-in type); the lookup
// state is left as it was.
bool find_type_record(uint32_t type_number, debug_type_record*& record);

// The bytes of a member of a value that has no address (held in registers, in pieces, or given by
// the debug information): `size` bytes from `offset` of the whole, whose bytes are `whole` (most
// significant first) or, when that is empty, the low `whole_size` bytes of `whole_value`. Bytes past
// the whole read as 0.
std::vector<uint8_t> held_member_bytes(const std::vector<uint8_t>& whole, uint32_t whole_value, uint32_t whole_size,
                                       uint32_t offset, uint32_t size);
// An object's size by its resolved type: the record's size, or a built-in type's.
uint32_t resolved_type_size(uint32_t type_number, const debug_type_record* record);

uint32_t read_small_pointer(uint8_t& lookup_class, uint32_t address);
uint32_t read_large_pointer(uint8_t& lookup_class, uint32_t address);

bool apply_array_indexes(bool& ok, std::string_view word, uint32_t pc, int& pending_dereferences);
bool apply_symbol_suffix(bool& ok, std::string_view suffix, uint32_t pc, int& pending_dereferences,
                         uint32_t& address, uint8_t& lookup_class, uint8_t& storage, debug_type_record*& type_record,
                         uint32_t& type_number, uint8_t& symbol_kind);

}  // namespace zdb::debuginfo
