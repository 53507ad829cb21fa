#pragma once
// The board's flash controller: register-driven from the peripheral space. Block select, erase to
// 0xFF, program mode in which stores AND into 8-byte units, a second program of a unit before its
// erase fails, a busy time routines must poll, and fault injection (stuck bits, failing erases).
//
// Registers (32-bit, big-endian, at flash_ctl_base(device), sim/board_run.h):
//   +0x00 FMCR  bit 0 EHV (start), bit 2 ERS (erase mode), bit 4 PGM (program mode),
//               bit 9 PEG (read only: the last operation succeeded), bit 10 DONE (read only: idle)
//   +0x04 FBSEL bit n selects block n for the next erase
//   +0x08 FFAIL read only: address of the first unit that failed (0xFFFFFFFF when none)
//   +0x0C FBCNT read only: number of blocks
//   +0x10 + 8*n  FBLK n: block n's offset (+0) and size (+4), read only
#include <cstdint>
#include <functional>
#include <vector>

namespace zdb::sim {

struct FlashBlock {
  uint32_t offset;
  uint32_t size;
};

class FlashCtl {
public:
  static constexpr uint32_t kEhv = 0x1, kErs = 0x4, kPgm = 0x10, kPeg = 0x200, kDone = 0x400;
  static constexpr uint32_t kUnit = 8;

  // The array is reached through peek/poke (plain bytes); now() is the board's simulated time.
  struct Array {
    uint32_t size = 0;
    std::function<uint8_t(uint32_t off)> peek;
    std::function<void(uint32_t off, uint8_t v)> poke;
    std::function<uint64_t()> now;
    std::function<uint64_t()> reset_count; // the controller starts over after every chip reset
  };

  explicit FlashCtl(Array array);
  static std::vector<FlashBlock> layout(uint32_t flash_size);

  bool reg_read(uint32_t off, unsigned size, uint32_t& value);
  bool reg_write(uint32_t off, unsigned size, uint32_t value);
  // A store to the array: latched in program mode, ignored otherwise. Always accepted by the bus.
  void array_store(uint32_t off, unsigned size, uint32_t value);

  // Fault injection: after every erase and program the bits of `mask` at `off` read as `value`;
  // the next erase of each block in `blocks` fails (PEG clear, the block not fully erased).
  void stick_bits(uint32_t off, uint8_t mask, uint8_t value);
  void fail_next_erase(uint32_t blocks) { fail_erase_ |= blocks; }

  uint64_t erase_ns = 2000000;  // per operation
  uint64_t program_ns = 20000;

private:
  void sync();
  uint32_t fmcr();
  void start();
  void erase();
  void program();
  void apply_stuck();

  Array a_;
  std::vector<FlashBlock> blocks_;
  std::vector<uint8_t> programmed_;            // per unit since its erase
  std::vector<std::pair<uint32_t, uint64_t>> latch_; // unit offset, AND mask of the 8 bytes
  struct Stuck { uint32_t off; uint8_t mask, value; };
  std::vector<Stuck> stuck_;
  uint32_t mode_ = 0;      // ERS | PGM | EHV as written
  uint32_t bsel_ = 0;
  uint32_t fail_erase_ = 0;
  uint32_t fail_addr_ = 0xFFFFFFFFu;
  bool peg_ = false;
  uint64_t busy_until_ = 0;
  uint64_t resets_seen_ = 0;
};

}  // namespace zdb::sim
