#pragma once
// Call frame information (".debug_frame", ".eh_frame"): where the canonical frame address (CFA)
// stands at each code address, as a register plus an offset. A frame base of DW_OP_call_frame_cfa is
// read through it.
#include <cstdint>
#include <vector>

#include "readers/byte_reader.h"

namespace zdb::readers {

// From first to last (inclusive) the CFA is reg + offset.
struct CfaRange {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t reg = 0;
  int32_t offset = 0;
};

// The ranges of every frame description of one section, in the section's order. section_address
// is where the section loads (".eh_frame" pointers may be relative to it); eh marks ".eh_frame".
// A description the reader cannot follow adds nothing past that point.
void read_call_frames(ByteReader section, uint32_t section_address, bool eh, std::vector<CfaRange>& out);

// The ranges that overlap first..last, sorted by address and cut to it.
std::vector<CfaRange> cfa_ranges_in(const std::vector<CfaRange>& all, uint32_t first, uint32_t last);

// The DWARF expression of reg + offset (DW_OP_bregN or DW_OP_bregx).
std::vector<uint8_t> cfa_expression(const CfaRange& r);

}  // namespace zdb::readers
