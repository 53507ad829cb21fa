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
struct serial_state_record {
  std::unique_ptr<platform::SerialDevice> port;
  bool serial_port_opened = false;
  int32_t serial_error = 0;
  int32_t serial_char_delay = 1;  // ms + 1 after each character
  int32_t serial_line_delay = 1;  // ms + 1 more after a carriage return
  int32_t serial_timeout_factor = 1;
  int com_number = 0;
  uint32_t baud = 9600;
  // [PORT] SERIAL_PACING: 1 keeps the line's rate on a line that has none of its own (a pseudo-terminal):
  // a frame is done when its bytes would have left at the baud rate, and a reply is taken when its bytes
  // would have come in; on a real port both waits end as the bytes do. 0 writes the frame whole and
  // reads the reply as it comes.
  bool line_paced = true;
  uint64_t frame_done_us = 0;  // when the last frame's bytes were all on the line
  size_t drain_owed = 0;       // bytes of the last frame sent without waiting for the line to take them
  // Bytes read from the line and not yet taken: a reply is read in as few reads as it arrives in.
  std::vector<uint8_t> input;
  size_t input_pos = 0, input_end = 0;
  bool terminating = false;                // set at shutdown: no new traffic starts
  std::vector<std::string> failure_lines;  // what the last open wrote (also sent to the command window)
};

serial_state_record& serial_state();
// Whether the host waits for the unit between bytes (SERIAL_PACING).
void set_serial_line_paced(bool on);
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
// Waits up to n x 55 x factor ms for a character; false (serial_error 1234) when none came.
bool serial_get_char(uint8_t& c, uint32_t n);
// count characters, each waited for as serial_get_char waits; what is read already is taken at once.
bool serial_get_chars(uint8_t* dst, size_t count, uint32_t n);
void serial_put_char(uint8_t c);
void serial_flush_input();
void serial_flush_output();
void serial_set_rts(bool level);
void serial_set_dtr(bool level);
// 115200 / round(115200 / min(baud, 115200)); a baud of 0 or less is refused (port closed).
bool serial_set_baud(int32_t baud);
int32_t serial_error();
void delay_ms(uint32_t n);

// The time n bytes take on the line at the set rate (start, 8 data and stop bit), rounded up once.
uint64_t serial_line_time_us(size_t n);
// Sends the frame in one write. Paced, the frame then takes its bytes' line time (one deadline for the
// frame); the byte-by-byte form only with the user's per-character delays. Then the drain, unless a
// reply follows: the reply shows the frame went out, and the next frame drains what is still owed first.
bool sap_serial_send_frame(const uint8_t* stream, size_t n, uint8_t group, bool reply_follows = false);
// Paced: a reply of n bytes (its length bytes too) is taken no sooner than it could have come in at the
// baud rate after the frame ended. On a real line its bytes come later than that anyway; unpaced, no wait.
void serial_reply_paced(size_t n);

}  // namespace zdb::links
