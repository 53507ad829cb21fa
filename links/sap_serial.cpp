#include "links/sap_serial.h"
#include "links/link_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "platform/clock.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"

namespace zdb::links {
namespace {
serial_state_record g_serial;

constexpr uint32_t read_unit_ms = 55;
constexpr size_t serial_read_capacity = 16384;

constexpr std::array<uint8_t, 256> make_crc8_table() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t c = uint8_t(i);
    for (int b = 0; b < 8; ++b) c = uint8_t((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint8_t, 256> crc8_table = make_crc8_table();

// The port did not open (its reason), or the line refused its settings.
struct OpenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct InOutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

platform::SerialDevice* port() { return g_serial.serial_port_opened ? g_serial.port.get() : nullptr; }

void close_port() {
  g_serial.drain_owed = 0;
  g_serial.port.reset();
  g_serial.serial_port_opened = false;
  g_serial.input_pos = g_serial.input_end = 0;
}

size_t buffered_input() { return g_serial.input_end - g_serial.input_pos; }

void fail_line(std::string text) {
  shell::status_writeln(text);
  g_serial.failure_lines.push_back(std::move(text));
}

}  // namespace

serial_state_record& serial_state() { return g_serial; }
void set_serial_line_paced(bool on) { g_serial.line_paced = on; }
void reset_serial_state() { g_serial = serial_state_record{}; }

void crc8_update(const uint8_t* data, uint16_t count, uint8_t& crc) {
  for (uint16_t i = 0; i < count; ++i) crc = crc8_table[uint8_t(data[i] ^ crc)];
}

std::string com_device_path(int com) {
  const std::string def = "/dev/ttyS" + std::to_string(com >= 1 ? com - 1 : 0);
  if (com < 1 || com > 4) return def;
  return shell::read_ini_string(link_settings_file(), "PORT", "COM" + std::to_string(com), def, false);
}

std::vector<uint8_t> build_serial_frame(const uint8_t* stream, size_t n, uint8_t group) {
  std::vector<uint8_t> f;
  f.reserve(n + 6);
  if (n <= serial_short_frame_max) {
    f.push_back(uint8_t(n + 2));
  } else {
    const uint32_t len = uint32_t(n) + 4;
    f.insert(f.end(), {0x00, uint8_t(len >> 8), uint8_t(len)});
  }
  const size_t body = f.size();
  f.push_back(group);
  f.insert(f.end(), stream, stream + n);
  uint8_t crc = 0;
  // The length field is 16 bits wide, so the covered bytes are too.
  crc8_update(f.data() + body, uint16_t(f.size() - body), crc);
  f.push_back(crc);
  return f;
}

bool serial_configure(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t, uint32_t,
                      bool raise_lines) {
  delay_ms(20);
  close_port();
  g_serial.com_number = com;
  g_serial.baud = 9600;
  g_serial.line_paced = shell::read_ini_bool(link_settings_file(), "PORT", "SERIAL_PACING", true, false);
  platform::SerialStack* stack = platform::serial_stack();
  if (!stack) throw std::runtime_error("no serial port service installed");
  std::string error;
  g_serial.port = stack->open(com_device_path(com), error);
  if (!g_serial.port) throw OpenError(error);
  const char p = char(std::toupper(static_cast<unsigned char>(parity)));
  platform::SerialSettings s{9600, (p == 'E' || p == 'M' || p == 'O' || p == 'S') ? p : 'N', data_bits, stop_bits};
  if (!g_serial.port->configure(s)) throw InOutError("settings refused");
  g_serial.serial_port_opened = true;
  if (raise_lines) {
    serial_set_rts(true);
    serial_set_dtr(true);
  }
  serial_set_baud(int32_t(std::min<uint32_t>(baud, 0x7FFFFFFF)));
  g_serial.serial_error = serial_is_open() ? serial_ok : serial_not_opened;
  return g_serial.serial_error == serial_ok;
}

bool serial_open_retry(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t in_size,
                       uint32_t out_size, bool raise_lines) {
  g_serial.failure_lines.clear();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (serial_configure(com, baud, parity, data_bits, stop_bits, in_size, out_size, raise_lines)) return true;
    } catch (const OpenError& e) {
      fail_line("Failure to open COM" + std::to_string(com) + " (" + e.what() + ").");
    } catch (const InOutError&) {
      fail_line("Failure to open COM" + std::to_string(com) + ".(InOutError)");
    } catch (const std::exception& e) {
      fail_line(std::string("COM Error (") + e.what() + ").");
    }
    close_port();
    g_serial.serial_error = serial_not_opened;
    delay_ms(100);
  }
  return false;
}

bool serial_open(int com, uint32_t baud, char parity, uint8_t data_bits, uint8_t stop_bits, uint32_t in_size,
                 uint32_t out_size) {
  return serial_open_retry(com, baud, parity, data_bits, stop_bits, in_size, out_size, false);
}

void serial_close() { close_port(); }

// No new traffic once the program is ending.
bool serial_is_open() { return g_serial.serial_port_opened && g_serial.port && !shell::console_state.terminating; }

bool serial_char_ready() { return port() && (buffered_input() > 0 || port()->input_waiting() > 0); }

bool serial_get_char(uint8_t& c, uint32_t n) {
  auto* p = port();
  if (p && buffered_input() > 0) {
    c = g_serial.input[g_serial.input_pos++];
    return true;
  }
  g_serial.serial_error = p && p->line_errors() ? 1 : serial_ok;
  const uint64_t wait_us = std::max<uint64_t>(
      uint64_t(n) * read_unit_ms * uint64_t(std::max(1, g_serial.serial_timeout_factor)) * 1000, 1000);
  if (p && p->wait_input(platform::clock().now_us() + wait_us)) {
    // Everything waiting in one read (a reply frame at most); the line's error count then covers the
    // bytes read with it.
    auto& in = g_serial.input;
    if (in.size() < serial_read_capacity) in.resize(serial_read_capacity);  // once: no fill per read
    g_serial.input_end = p->read(in.data(), in.size());
    g_serial.input_pos = 0;
    if (g_serial.input_end > 0) {
      g_serial.serial_error = p->line_errors() ? 1 : serial_ok;
      c = in[g_serial.input_pos++];
      return true;
    }
  }
  g_serial.serial_error = serial_read_timeout;
  return false;
}

bool serial_get_chars(uint8_t* dst, size_t count, uint32_t n) {
  while (count > 0) {
    if (const size_t k = std::min(count, buffered_input())) {
      std::copy_n(g_serial.input.begin() + long(g_serial.input_pos), k, dst);
      g_serial.input_pos += k;
      dst += k;
      count -= k;
    } else if (serial_get_char(*dst, n)) {
      ++dst;
      --count;
    } else {
      return false;
    }
  }
  return true;
}

void serial_put_char(uint8_t c) {
  if (auto* p = port()) p->write(&c, 1);
  if (g_serial.serial_char_delay > 1) delay_ms(uint32_t(g_serial.serial_char_delay - 1));
  if (c == 13 && g_serial.serial_line_delay > 1) delay_ms(uint32_t(g_serial.serial_line_delay - 1));
}

void serial_flush_input() {
  g_serial.input_pos = g_serial.input_end = 0;
  if (auto* p = port()) {
    uint8_t sink[256];
    while (p->read(sink, sizeof sink) > 0) {}
    p->flush_input();
  }
}

void serial_flush_output() {
  if (auto* p = port()) p->flush_output();
}

void serial_set_rts(bool level) {
  if (auto* p = port()) p->set_rts(level);  // a pseudo-terminal has no lines: nothing to wait for
}

void serial_set_dtr(bool level) {
  if (auto* p = port()) p->set_dtr(level);
}

bool serial_set_baud(int32_t baud) {
  if (!port()) return false;
  if (baud <= 0) {
    close_port();
    return false;
  }
  const double ratio = 115200.0 / double(std::min<int32_t>(baud, 115200));
  const uint32_t divisor = std::max<uint32_t>(1, uint32_t(std::lround(ratio)));
  const uint32_t rate = 115200 / divisor;
  platform::SerialSettings s{rate, 'N', 8, 1};
  if (!port()->configure(s)) {
    close_port();
    return false;
  }
  g_serial.baud = rate;
  return true;
}

int32_t serial_error() { return g_serial.serial_error; }

void delay_ms(uint32_t n) {
  if (n > 0) platform::clock().pass_us(uint64_t(n) * 1000);
}

uint64_t serial_line_time_us(size_t n) {
  const uint64_t baud = g_serial.baud ? g_serial.baud : 9600;
  return (uint64_t(n) * 10'000'000 + baud - 1) / baud;
}

bool sap_serial_send_frame(const uint8_t* stream, size_t n, uint8_t group, bool reply_follows) {
  auto& clock = platform::clock();
  // The last frame's bytes leave before anything of this one is flushed: its reply, when it came, already
  // showed that they did, and then nothing is waited for.
  if (g_serial.drain_owed && port()) port()->drain(clock.now_us() + serial_line_time_us(g_serial.drain_owed) + 100'000);
  g_serial.drain_owed = 0;
  serial_flush_output();
  const std::vector<uint8_t> frame = build_serial_frame(stream, n, group);
  const uint64_t start = clock.now_us();
  auto* p = port();
  if (!p || g_serial.serial_char_delay > 1 || g_serial.serial_line_delay > 1) {
    // Per-character delays are the user's: every byte goes on its own, never ahead of the line.
    for (size_t i = 0; i < frame.size(); ++i) {
      serial_put_char(frame[i]);
      if (i + 1 < frame.size()) clock.sleep_until_us(start + serial_line_time_us(i + 1));
    }
    g_serial.frame_done_us = start + serial_line_time_us(frame.size());
  } else if (g_serial.line_paced) {
    // The frame goes in one write and the port sends it at the line rate, back to back as a UART does:
    // a host held up (a busy machine, a stopped process) delays a whole frame, never leaves a gap inside
    // one past the unit's frame time-out. The time the line takes the bytes is then waited out here (a
    // pseudo-terminal takes them at once).
    p->write(frame.data(), frame.size());
    g_serial.frame_done_us = start + serial_line_time_us(frame.size());
    clock.sleep_until_us(g_serial.frame_done_us);
  } else {
    p->write(frame.data(), frame.size());
    g_serial.frame_done_us = start + serial_line_time_us(frame.size());
  }
  // A reply is the sign that the frame went out; a pseudo-terminal's queue empties only when the unit
  // reads, which a drain would look for a millisecond at a time.
  if (p && reply_follows)
    g_serial.drain_owed = frame.size();
  else if (p)
    p->drain(clock.now_us() + serial_line_time_us(frame.size()) + 100'000);
  return true;
}

void serial_reply_paced(size_t n) {
  if (g_serial.line_paced) platform::clock().sleep_until_us(g_serial.frame_done_us + serial_line_time_us(n));
}

}  // namespace zdb::links
