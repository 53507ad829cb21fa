#pragma once
// The stand-alone programmer's serial line: the port service (open, close, paced writes, bounded
// reads, flushes, modem lines) on a platform::SerialDevice, the command frame with its CRC-8, and
// the millisecond wait of the target layer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace zdb::links {

enum : int32_t { serial_ok = 0, serial_not_opened = 100, serial_read_timeout = 1234 };
// Longest command stream sent as a short frame; the programmer's write chunk is derived from it.
constexpr uint32_t serial_short_frame_max = 240;
// The paced sender wakes at most once per this many microseconds and sends every byte then due.
constexpr uint64_t serial_pacing_step_us = 1000;
// A paced sender held up longer than this between two writes of a frame (a loaded machine) has left a
// gap the unit may take for a broken frame: the frame is sent again after the line was quiet for one
// read unit (the unit then drops what it holds), at most serial_frame_restarts times.
constexpr uint64_t serial_stall_us = 20'000;
constexpr int serial_frame_restarts = 5;

struct serial_state_record {
  std::unique_ptr<platform::SerialDevice> port;
  bool serial_port_opened = false;
  int32_t serial_error = 0;
  int32_t serial_char_delay = 1;  // ms + 1 after each character
  int32_t serial_line_delay = 1;  // ms + 1 more after a carriage return
  int32_t serial_timeout_factor = 1;
  int com_number = 0;
  uint32_t baud = 9600;
  // [PORT] SERIAL_PACING: 1 paces each frame byte on the clock; 0 writes the frame whole and leaves
  // the pace to the device (a pseudo-terminal has no line rate to keep).
  bool line_paced = true;
  uint64_t frame_restarts = 0;  // frames sent again after the sender was held up
  // Bytes read from the line and not yet taken: a reply is read in as few reads as it arrives in.
  std::vector<uint8_t> input;
  size_t input_pos = 0;
  bool terminating = false;                // set at shutdown: no new traffic starts
  std::vector<std::string> failure_lines;  // what the last open wrote (also sent to the command window)
};

serial_state_record& serial_state();
void reset_serial_state();

// CRC-8, polynomial 0x07, not reflected, no final XOR; crc is the running value (start 0).
void crc8_update(const uint8_t* data, uint16_t count, uint8_t& crc);

// The device behind COMn: [PORT] COM1..COM4 of the desktop file, else /dev/ttyS0../dev/ttyS3.
std::string com_device_path(int com);

// Builds one command frame (length, group, stream, CRC-8; long form past 240 stream bytes).
std::vector<uint8_t> build_serial_frame(const uint8_t* stream, size_t n, uint8_t group);

bool serial_configure(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t in_size,
                      uint32_t out_size, bool raise_lines);
bool serial_open_retry(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t in_size,
                       uint32_t out_size, bool raise_lines);
bool serial_open(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t in_size,
                 uint32_t out_size);
void serial_close();
bool serial_is_open();
bool serial_char_ready();
bool serial_output_empty();
bool serial_output_drained();
// Waits up to n x 55 x factor ms for a character; false (serial_error 1234) when none came.
bool serial_get_char(uint8_t& c, uint32_t n);
void serial_put_char(uint8_t c);
void serial_flush_input();
void serial_flush_output();
void serial_set_rts(bool level);
void serial_set_dtr(bool level);
void serial_service();
// 115200 / round(115200 / min(baud, 115200)); a baud of 0 or less is refused (port closed).
bool serial_set_baud(int32_t baud);
int32_t serial_error();
void delay_ms(uint32_t n);

// One character time at the set rate (start, data, parity and stop bits) in microseconds.
uint32_t serial_char_time_us();
// Sends the frame paced: a character time + 50 us after each byte, one drain after the CRC; unpaced
// (SERIAL_PACING=0) in one write, then the drain.
bool sap_serial_send_frame(const uint8_t* stream, size_t n, uint8_t group);

}  // namespace zdb::links
