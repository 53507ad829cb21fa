#pragma once
// What a transport of JTAG frames is: the frames it shifts and the interface every transport has
// (the parallel cable or PCI card, the USB cable's frame packets, the programmer's).
#include <cstdint>
#include <span>

namespace zdb::links {

// One frame of the interface queue.
struct interface_queue_entry {
  uint8_t bit_count = 0;
  uint16_t data = 0;  // TDI bits before the flush, captured TDO bits after it
  uint16_t tms_bits = 0;
  uint8_t no_capture = 0;  // 1 = write-only frame
  uint16_t tag = 0;        // what the status walk above does with the entry; transports leave it alone
};

class FrameTransport {
 public:
  virtual ~FrameTransport() = default;
  // Shifts the frames in order. Each entry's data then holds the bits its frame captured, first
  // bit shifted out at bit 16 - bit_count, as the parallel shifter leaves them. False when a batch
  // failed on the link: the batches after it are not sent, and no entry's data is to be used.
  [[nodiscard]] virtual bool shift_frames(std::span<interface_queue_entry> frames) = 0;
  // A transport with its own memory block command (the programmer) writes blocks itself; false when
  // a chunk did not go through (the rest is not sent).
  virtual bool has_block_write() const { return false; }
  virtual bool write_block(uint32_t address, const uint8_t* bytes, uint32_t count) { return false; }
};

}  // namespace zdb::links
