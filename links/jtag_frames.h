#pragma once
// Parallel-port register access whatever the open link is, and the bit-banged JTAG frame shifter
// with its frame transport for the parallel cable and the PCI card.
#include <cstdint>
#include <random>

#include "links/frame_types.h"

namespace zdb::links {

struct port_io_state {
  uint8_t data_shadow = 0;      // PCI card: the emulated data register
  bool data_written = false;
  uint8_t control_shadow = 0;   // PCI card: the emulated control register
  bool control_written = false;
  uint16_t io_delay_count = 1;  // delay units after every data-register write of a frame
  int32_t frame_pulse_counter = 0;
  uint16_t shift_result = 0;    // bits captured by the last capturing frame
  uint64_t frames_shifted = 0;  // frames through the port (for measurements)
  std::mt19937 random;
};

port_io_state& port_io();
void set_io_delay_count(uint16_t count);
// Start-up state; the seed makes the cable pulse schedule reproducible in tests.
void reset_port_io(uint32_t seed = std::random_device{}());

uint8_t read_port_register(uint16_t port);
void write_port_register(uint16_t port, uint8_t value);
// The same with the cable's inversions undone: status XOR 0x90, control XOR 0x03.
uint8_t read_port_signals(uint16_t port);
void write_port_signals(uint16_t port, uint8_t value);

void shift_once_frame(uint16_t tms, uint16_t tdi, uint8_t count);
void shift_once_frame_capture(uint16_t tms, uint16_t tdi, uint8_t count);

// Frames bit by bit through the port; a write-only frame receives whatever the last capture left.
class ParallelFrames : public FrameTransport {
public:
  bool shift_frames(std::span<interface_queue_entry> frames) override;
};

}  // namespace zdb::links
