#pragma once
// The programmer's two block stores between the object file, the host and the flash: the page table
// that gathers object data for the block driver before whole blocks are written, and the read path of
// module memory with its cache of 1 KB blocks.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zdb::programmer {

inline constexpr int page_table_pages = 16;
inline constexpr int page_table_blocks = 512;

// 16 pages x 512 blocks; a block holds mask A + 1 bytes and is created erased (0xFF).
struct program_page_table_record {
  std::array<std::array<std::unique_ptr<uint8_t[]>, page_table_blocks>, page_table_pages> blocks;
  bool any = false;
};
extern program_page_table_record program_page_table;

void clear_program_pages();
// Stores one byte at a routine-view offset from entry 3. False when the offset lies past the pages
// in use (the caller ends with 18 naming the address).
bool store_page_byte(uint32_t offset, uint8_t byte);
// The stored block at (page, block index), or nullptr.
const uint8_t* page_block(int page, int block);
// Writes the gathered pages through the block driver's program routine.
void flush_cmf_pages();

// Read results: 0..255 a byte, 256 a byte whose read failed, 257 an address outside the allowed ranges.
inline constexpr uint16_t byte_unreadable = 256;
inline constexpr uint16_t byte_outside = 257;

struct cache_slot {
  std::array<uint8_t, 1024> data{};
  std::array<bool, 1024> failed{};
  uint32_t base = 0;
  bool valid = false;
};
struct module_read_cache_record {
  std::array<cache_slot, 16> cache_slots;
  int index = 0;
  bool enabled = false;
};
extern module_read_cache_record module_read_cache;
void reset_module_read_cache();  // every slot invalid, cache off

// Turns the cache on for one upload (unless NO_BUFFERING) and restores the flag on every way out.
class cache_enable_scope {
 public:
  cache_enable_scope();
  ~cache_enable_scope();
  cache_enable_scope(const cache_enable_scope&) = delete;
  cache_enable_scope& operator=(const cache_enable_scope&) = delete;

 private:
  bool before_;
};

// The host's view of a user address (ADDRESS_PAGING).
uint32_t paged_address(uint32_t user_address);
// The pre-read (entry 16, with r4 = a routine-view address) and post-read (entry 17) hooks.
void pre_read(uint32_t routine_view_address);
void post_read();
// True when the user address lies in an allowed range (the module range when there is none).
bool in_allowed_range(uint32_t user_address);

uint16_t read_module_byte(uint32_t user_address);
// 16-bit and 32-bit reads, big-endian; ok false when a byte did not read.
uint16_t read_module_word(uint32_t user_address, bool& ok);
uint32_t read_module_long(uint32_t user_address, bool& ok);
// Fills the slot at the round-robin index from the address (and the next one with the following
// kilobyte where one transaction can read both); the slot that holds the address.
size_t fill_cache_block(uint32_t user_address);
// n bytes from the flash as it is now, for filling programming units: one pre-read, one block
// read, one post-read. False when a byte did not read.
bool read_module_span(uint32_t user_address, uint8_t* data, size_t n);

}  // namespace zdb::programmer
