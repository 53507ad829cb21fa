#pragma once
// Parallel-port register access whatever the open link is, and the bit-banged JTAG frame shifter.
#include <cstdint>
#include <random>

namespace zdb::ppc {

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

// The target context's port shadows (target_context.h).
port_io_state& port_io();
// Seeds the cable pulse schedule of a fresh record.
void seed_port_io(port_io_state& io, uint32_t seed);

// The host time of one delay unit, in nanoseconds.
constexpr uint32_t io_delay_unit_ns = 50;

uint8_t read_port_register(uint16_t port);
void write_port_register(uint16_t port, uint8_t value);
// The same with the cable's inversions undone: status XOR 0x90, control XOR 0x03.
uint8_t read_port_signals(uint16_t port);
void write_port_signals(uint16_t port, uint8_t value);

void shift_once_frame(uint16_t tms, uint16_t tdi, uint8_t count);
void shift_once_frame_capture(uint16_t tms, uint16_t tdi, uint8_t count);

}  // namespace zdb::ppc
