#pragma once
// The block engine every image loader feeds: consecutive bytes are gathered into blocks of up to
// 4096 bytes, and each block is written to the target in one transfer, or in verify mode read back
// and compared. A loader sets image_address before each run of bytes (a record, a file), calls
// add_image_byte for every byte and flush_image_block at the end; load_failed tells how it went.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

namespace zdb::readers {

constexpr uint16_t image_block_size = 4096;
constexpr uint32_t no_image_block = 0xFFFFFFFF;

struct image_block_state {
  std::array<uint8_t, image_block_size> image_block{};
  uint16_t image_block_count = 0;
  uint32_t image_block_start = 0;
  uint32_t image_address = 0;                  // where the next byte goes
  uint32_t image_next_address = no_image_block; // the address that continues the open block
  std::array<uint8_t, image_block_size> verify_buffer{};
  std::array<bool, image_block_size> verify_failed{};  // the bytes of verify_buffer that could not be read
  bool load_verify_mode = false; // false: write the blocks, true: compare them with the target
  bool load_failed = false;
  bool write_failed = false;     // load_failed came from a refused block write
  uint32_t failed_address = 0;   // start of the block whose write was refused
  // Each written block read back (a load): the ranges (first, last) that did not take the data,
  // such as flash, which plain writes do not program.
  bool check_writes = false;
  std::vector<std::pair<uint32_t, uint32_t>> untaken;
};

image_block_state& image_state();
void reset_image_block_state();

// Empties the block and clears load_failed: each command starts here.
void begin_image_load(bool verify);
// Each block written from now on is read back (check_writes).
void read_back_image_writes();
// The next byte goes to address.
void set_image_address(uint32_t address);
// Adds one byte at image_address and advances it. Nothing is gathered after a failure.
void add_image_byte(uint8_t byte);
void add_image_bytes(const uint8_t* bytes, size_t count);
// Writes or verifies the gathered block and closes it (nothing for an empty block).
void flush_image_block();
// One warning for each range of the last load that did not take the data, the text ending with
// `advice`; true when every byte took.
bool report_untaken_ranges(const std::string& advice);

}  // namespace zdb::readers
