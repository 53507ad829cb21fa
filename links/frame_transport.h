#pragma once
// The one wire interface of target access: a transport that shifts a sequence of JTAG frames and
// hands back what each captured. The open link decides which transport carries the frames; the
// target layer above only queues frames and reads their results.
#include <cstdint>
#include <random>
#include <span>

namespace zdb::links {

// One frame of the interface queue.
struct interface_queue_entry {
  uint8_t bit_count = 0;
  uint16_t data = 0;      // TDI bits before the flush, captured TDO bits after it
  uint16_t tms_bits = 0;
  uint8_t no_capture = 0; // 1 = write-only frame
  uint16_t tag = 0;       // what the status walk above does with the entry; transports leave it alone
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

// The transport of the open link: the parallel cable or PCI card, the USB cable's frame packets,
// or the programmer's.
FrameTransport& frame_transport();

// Closes every link and forgets its state: port link, cable link, PCI card driver, port shadows
// (the seed makes the cable pulse schedule reproducible in tests).
void reset_wire(uint32_t seed = std::random_device{}());

}  // namespace zdb::links
