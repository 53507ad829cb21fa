#pragma once
// The commands that change the flash: EM, EB, EW erase; PM, PR program the object file's data; PB, PW
// program values from the script line. Object data reaches the routines through the program staging
// (blocks in the target RAM buffer) or, with the block driver, through the page table.
#include <cstdint>
#include <string>
#include <vector>

#include "programmer/object_feed.h"
#include "programmer/run_state.h"

namespace zdb::programmer {

struct program_staging_record {
  uint32_t start = 0, end = 0;  // the command's user range
  uint32_t next = 0;            // the address after the last gathered byte
  uint32_t block_start = 0;
  std::vector<uint8_t> block;   // at most min(entry 2, 8192) bytes
  bool reprogramming = false;   // putting back what flash held: preserve and allowed ranges are not skipped
  bool into_preserve = false;   // PM of a save: its bytes are what the preserve ranges held
  bool quiet_failure = false;   // a failed block sets error and the caller reports; the run goes on
  bool canceled = false;
  bool error = false;
  uint32_t blocks_written = 0;
};
extern program_staging_record program_staging;

// Starts a program command over start..end; ends the run with 18 when the table has no usable buffer.
void begin_staging(uint32_t start, uint32_t end);
void stage_program_byte(uint32_t address, uint8_t byte);
void flush_program_block();

void erase_module();                                       // EM
void erase_byte_range(const script_line& line);            // EB
void erase_word_range(const script_line& line);            // EW
void program_module(const script_line& line, bool range);  // PM, PR
void program_bytes(const script_line& line);               // PB
void program_words(const script_line& line);               // PW

// Runs the S-record range check of the loaded runs over start..end (errors 1, 53).
void check_object_ranges(const std::vector<object_run>& runs, uint32_t start, uint32_t end);

}  // namespace zdb::programmer
