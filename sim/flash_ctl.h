#pragma once
// The board's flash controller at the register map of the MPC55xx flash module (sim/README.md "Flash
// controller" cites the manual): MCR, the three lock registers with their passwords, the low/mid and
// high select registers, AR, and the interlock write that starts every program or erase sequence.
// All blocks come up locked (the shadow row is erased). The array programs 8-byte doublewords, one
// 32-byte page per operation, and refuses a second program of a doubleword before its erase. Fault
// injection: stuck bits and failing erases.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zdb::sim {

struct FlashBlock {
  uint32_t offset;
  uint32_t size;
  enum Space : uint8_t { Low, Mid, High } space;
  uint8_t index; // bit of the block in its space's lock and select fields
};

class FlashCtl {
public:
  // Register offsets.
  static constexpr uint32_t kMcr = 0x00, kLmlr = 0x04, kHlr = 0x08, kSlmlr = 0x0C, kLmsr = 0x10, kHsr = 0x14,
                            kAr = 0x18, kBiucr = 0x1C, kBiuapr = 0x20;
  // MCR bits.
  static constexpr uint32_t kEhv = 0x1, kEsus = 0x2, kErs = 0x4, kPsus = 0x8, kPgm = 0x10, kPeg = 0x200,
                            kDone = 0x400;
  // Lock registers: the enable bit (LME, HBE, SLE) and the passwords that set it.
  static constexpr uint32_t kLockEnable = 0x80000000u, kLmlrPassword = 0xA1A11111u,
                            kHlrPassword = 0xB2B22222u, kSlmlrPassword = 0xC3C33333u;
  // Lock and select fields: low blocks bits 15..0, mid blocks 19..16, shadow lock bit 20, high blocks 27..0.
  static constexpr uint32_t kShadowLock = 0x00100000u, kMidShift = 16;
  static constexpr uint32_t kUnit = 8, kPage = 32;

  // The array is reached as plain bytes; now() is the board's simulated time.
  struct Array {
    uint32_t size = 0;
    std::function<void(uint32_t off, uint8_t* data, uint32_t n)> read;
    std::function<void(uint32_t off, const uint8_t* data, uint32_t n)> write;
    std::function<uint64_t()> now;
    std::function<uint64_t()> reset_count; // the controller starts over after every chip reset
  };

  // `dual_core_family`: the MPC5516's block layout, else the MPC5554 family's.
  FlashCtl(Array array, bool dual_core_family);
  static std::vector<FlashBlock> layout(uint32_t flash_size, bool dual_core_family);
  const std::vector<FlashBlock>& blocks() const { return blocks_; }
  // Index into blocks() of the block holding `off`, -1 outside the array.
  int block_of(uint32_t off) const;

  bool reg_read(uint32_t off, unsigned size, uint32_t& value);
  bool reg_write(uint32_t off, unsigned size, uint32_t value);
  // A store to the array: the interlock write and page data in a program or erase sequence, else ignored.
  void array_store(uint32_t off, unsigned size, uint32_t value);

  // The array's bytes were replaced from outside (a flash file): a doubleword not all 0xFF counts as
  // programmed, and stuck bits apply again.
  void array_loaded();

  // Fault injection: the bits of `mask` at `off` read as `value` from now on (applied after every
  // operation); the next erase of each block in `blocks` (bit n = blocks()[n]) fails, PEG clear and its
  // first doubleword left 0x00.
  void stick_bits(uint32_t off, uint8_t mask, uint8_t value);
  void fail_next_erase(uint64_t blocks) { fail_erase_ |= blocks; }
  // As fail_next_erase, for the block holding `off`; false outside the array.
  bool fail_next_erase_at(uint32_t off);

  // Called as each erase (true) or page program (false) operation starts.
  std::function<void(bool erase)> on_start;

  uint64_t erase_ns = 2000000;  // per operation
  uint64_t program_ns = 20000;

private:
  struct Locks { uint32_t bits; bool enabled; };
  void sync();
  void reset_registers();
  bool busy() const;
  uint32_t mcr() const;
  void write_lock(Locks& l, uint32_t value, uint32_t password, uint32_t valid);
  bool block_locked(const FlashBlock& b) const;
  bool block_selected(const FlashBlock& b) const;
  void start();
  bool erase();
  bool program();
  void apply_stuck();

  Array a_;
  std::vector<FlashBlock> blocks_;
  uint32_t low_valid_ = 0, mid_valid_ = 0, high_valid_ = 0; // implemented bits of each field
  std::vector<uint8_t> programmed_; // per doubleword since its erase
  struct Stuck { uint32_t off; uint8_t mask, value; };
  std::vector<Stuck> stuck_;
  uint64_t fail_erase_ = 0;

  Locks lmlr_{}, hlr_{}, slmlr_{};
  uint32_t lmsr_ = 0, hsr_ = 0, biucr_ = 0, biuapr_ = 0;
  uint32_t mode_ = 0;          // ERS, PGM and EHV as written
  bool interlocked_ = false;   // the interlock write of the current sequence happened
  uint32_t ar_ = 0;
  uint32_t page_ = 0;          // program: the page of the interlock write
  uint8_t page_data_[kPage]{};
  uint32_t page_written_ = 0;  // bit n: doubleword n of the page received data
  bool peg_ = true;
  uint64_t busy_until_ = 0;
  uint64_t resets_seen_ = 0;
};

}  // namespace zdb::sim
