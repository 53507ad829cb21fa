#pragma once
// The frame encodings of the packet links: the USB cable's frame packets and the programmer's
// bit-reversed form with its memory block command. Both go out through the installed cable link.
#include "links/frame_types.h"

namespace zdb::links {

class UsbCableFrames : public FrameTransport {
public:
  bool shift_frames(std::span<interface_queue_entry> frames) override;
};

class ProgrammerFrames : public FrameTransport {
public:
  bool shift_frames(std::span<interface_queue_entry> frames) override;
  bool has_block_write() const override { return true; }
  bool write_block(uint32_t address, const uint8_t* bytes, uint32_t count) override;
};

}  // namespace zdb::links
