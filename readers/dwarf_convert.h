#pragma once
// Turns the parsed DWARF entries into the current core's store: symbols of functions and variables
// (with their scopes and locations) in a first pass, type records in a second.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/call_frame.h"
#include "readers/dwarf_info.h"
#include "readers/elf_file.h"

namespace zdb::readers {

// Location kinds of a location entry.
enum LocationKind : uint32_t { location_register = 2, location_frame = 98, location_stopped = 99, location_static = 100 };

struct LocationEntry {
  uint32_t scope_start = 0;
  uint32_t scope_end = 0;
  uint32_t address = 0;
  uint32_t kind = location_static;
  uint32_t register_number = 0;
  // Views of the entry's bytes (the unit's values or the location section), kept while the unit is.
  std::basic_string_view<uint8_t> expression;
  std::basic_string_view<uint8_t> frame_base;
  // Which of the function's frame-base ranges frame_base is (no_frame_index: none of them).
  static constexpr uint32_t no_frame_index = 0xFFFFFFFFu;
  uint32_t frame_index = no_frame_index;
};

struct ConvertInput {
  DwarfTables& tables;
  const ElfImage& image;
  const std::vector<uint8_t>& location_section;
  uint8_t compiler_kind = 0;
  uint8_t small_pointer_size = 2;
  uint8_t large_pointer_size = 4;
  // Where the CFA stands, from the file's call frame information (DW_OP_call_frame_cfa frame bases).
  const std::vector<CfaRange>* call_frames = nullptr;
  // ".debug_ranges": where blocks, inlined copies and units whose code is not one run lie.
  const std::vector<uint8_t>* ranges_section = nullptr;
  WarnFn warn = {};
};

// Symbols, then types, through the store's put operations; returns the load error (0 or 20).
uint8_t convert_debug_entries(ConvertInput& in);

}  // namespace zdb::readers
