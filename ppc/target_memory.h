#pragma once
// Target memory through loads and stores executed by the current core, or through the Nexus
// read/write access registers (physical addresses, translated with the core's TLB) during downloads.
#include <cstdint>
#include <span>

#include "ppc/target_context.h"
#include "ppc/target_types.h"

namespace zdb::ppc {

// Nexus RWCS command words.
enum : uint32_t {
  rwcs_write_32 = 0xD0C00004, rwcs_write_16 = 0xC8C00004, rwcs_write_8 = 0xC0C00004,
  rwcs_read_32 = 0x90C00004, rwcs_read_16 = 0x88C00004, rwcs_read_8 = 0x80C00004,
  rwcs_burst_write = 0xD0C00000,
};

bool nexus_path_active();

uint32_t core_read_long(uint32_t address);
uint32_t core_read_word(uint32_t address);
uint32_t core_read_byte(uint32_t address);
uint32_t read_long_raw(uint32_t address);
void core_write_byte(uint32_t address, uint32_t value);
void core_write_word(uint32_t address, uint32_t value);
void core_write_long(uint32_t address, uint32_t value);
void write_word_raw(uint32_t address, uint32_t value);
void queue_core_write_long(uint32_t address, uint32_t value);
void write_long_pair(uint32_t address, uint32_t first, uint32_t second);
int queue_core_read_long(uint32_t address);
int queue_core_read_word(uint32_t address);
int queue_core_read_byte(uint32_t address);

// Width 8 reads doublewords (64-bit loads) on cores with 64-bit registers and width 4 elsewhere.
bool core_read_block(uint32_t address, int32_t count, int width, uint8_t* data, bool* errors);
// Several blocks through the current core at its widest load, as core_read_block (address, count, 8, ...)
// reads each, in one exchange where the core's loads chain (one putting back of its own state for all).
struct block_read_request {
  uint32_t address;
  int32_t count;
  uint8_t* data;
  bool* failed;
};
bool core_read_blocks(std::span<const block_read_request> blocks);
// Whether block reads go as chains of the current core's loads (the core path), not by Nexus.
bool block_reads_chain();
// Whether width 8 reads doublewords here (the current core has 64-bit registers, the core path is in use).
bool doubleword_reads();
bool write_target_block(uint32_t address, int32_t count, const uint8_t* bytes);
void init_target_ram(uint32_t start, uint32_t end);

void clear_tlb_map();
int find_mapped_range(uint32_t address);
uint32_t translate_in_range(uint32_t address, int range);

void memory_core_select();
void memory_core_restore();

uint32_t read_long_with_ocr_bit(uint32_t address);

uint32_t nexus_read_long(uint32_t address);
uint32_t nexus_read_word(uint32_t address);
uint32_t nexus_read_byte(uint32_t address);
void queue_nexus_write_long(uint32_t address, uint32_t value);
void nexus_write_byte(uint32_t address, uint32_t value);
void nexus_write_word(uint32_t address, uint32_t value);
void nexus_write_block(uint32_t address, int32_t count, const uint8_t* bytes);
// One access of 1, 2 or 4 bytes at a physical address, past any TLB map in use (memory a core without
// an MMU runs, or that the MMU core's TLB gave).
uint32_t nexus_read_physical(uint32_t address, int width);
void nexus_write_physical(uint32_t address, uint32_t value, int width);

}  // namespace zdb::ppc
