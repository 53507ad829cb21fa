#include "windows/terminal_window.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "links/sap_serial.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "ppc/run_commands.h"
#include "ppc/run_state.h"
#include "shell/command_line.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace zdb::windows {

namespace {

terminal_window_record g_term;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t terminal_shown_char(char32_t c) {
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  if (c >= 0x80 && c <= 0x9F) return terminal_bad_byte;
  // Direction marks and overrides, separators that break lines: they would change how the rest looks.
  if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
      c == 0x2029 || c == 0xFEFF)
    return terminal_bad_byte;
  return c;
}

terminal_screen::terminal_screen(int columns, int rows)
    : columns_(std::max(1, columns)), rows_(std::max(1, rows)), cells_(size_t(columns_) * size_t(rows_), U' ') {}

void terminal_screen::clear() {
  std::fill(cells_.begin(), cells_.end(), U' ');
  top_ = row_ = column_ = 0;
  needed_ = have_ = 0;
}

void terminal_screen::new_line() {
  column_ = 0;
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  top_ = (top_ + 1) % rows_;
  std::fill_n(cells_.begin() + std::ptrdiff_t(index(row_, 0)), columns_, U' ');
}

void terminal_screen::put(char32_t c) {
  if (column_ >= columns_) new_line();
  cells_[index(row_, column_)] = c;
  ++column_;
}

void terminal_screen::take(char32_t c) {
  switch (c) {
    case U'\r': column_ = 0; return;
    case U'\n': new_line(); return;
    case U'\b':
      if (column_ > 0) --column_;
      return;
    case U'\t': {
      const int to = std::min(columns_, (column_ / 8 + 1) * 8);
      while (column_ < to) put(U' ');
      return;
    }
    default: put(terminal_shown_char(c));
  }
}

void terminal_screen::feed(const uint8_t* data, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = data[k];
    if (b >= 0x80 && b <= 0xBF) {
      if (!needed_) {
        take(terminal_bad_byte);
        continue;
      }
      partial_ = (partial_ << 6) | (b & 0x3F);
      if (++have_ < needed_) continue;
      const bool good = partial_ >= lowest_ && partial_ <= 0x10FFFF && !(partial_ >= 0xD800 && partial_ <= 0xDFFF);
      needed_ = 0;
      take(good ? partial_ : terminal_bad_byte);
      continue;
    }
    if (needed_) {  // a sequence cut short
      needed_ = 0;
      take(terminal_bad_byte);
    }
    if (b < 0x80) {
      take(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      partial_ = b & 0x1F, needed_ = 1, lowest_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      partial_ = b & 0x0F, needed_ = 2, lowest_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      partial_ = b & 0x07, needed_ = 3, lowest_ = 0x10000;
    } else {
      take(terminal_bad_byte);
    }
    have_ = 0;
  }
}

std::string terminal_screen::row_text(int r) const {
  std::string out;
  if (r < 0 || r >= rows_) return out;
  out.reserve(size_t(columns_));
  for (int c = 0; c < columns_; ++c) append_utf8(out, cell(r, c));
  return out;
}

std::vector<std::string> terminal_screen::rows_text() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows_; ++r) out.push_back(row_text(r));
  return out;
}

terminal_window_record& terminal_window() { return g_term; }

void store_serial_parameters(const serial_parameters& p) { g_term.stored = p; }

void reset_terminal_window() {
  terminal_window_view* v = g_term.view;
  g_term = {};
  g_term.view = v;
  ppc::set_serial_mode(false);
}

std::string terminal_caption() {
  return "COM" + std::to_string(g_term.open_port) + " : " + std::to_string(g_term.open_baud);
}

size_t terminal_read_port(size_t max_bytes) {
  if (!g_term.port) return 0;
  std::array<uint8_t, 65536> buf;
  size_t total = 0;
  while (total < max_bytes) {
    const size_t n = g_term.port->read(buf.data(), std::min(buf.size(), max_bytes - total));
    if (n == 0) break;
    g_term.screen.feed(buf.data(), n);
    total += n;
  }
  return total;
}

void terminal_send(std::string_view bytes) {
  if (!g_term.port || bytes.empty()) return;
  if (!g_term.port->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
    shell::command_error("COM Error (the line takes no more characters).");
}

namespace {

void close_terminal() {
  if (g_term.closing) return;
  g_term.closing = true;
  if (g_term.view) g_term.view->close_window();
}

}  // namespace

void terminal_timer_tick() {
  if (!g_term.shown || g_term.closing) return;
  // The target runs on while the window waits. A real clock has moved by the tick's interval already; the
  // simulated board's moves only when told, so a slice of the interval passes on it here.
  platform::Clock& clock = platform::clock();
  const uint64_t now = clock.now_us();
  clock.sleep_until_us(std::min(g_term.last_tick_us + terminal_tick_ms * 1000ull,
                                now + terminal_tick_target_ms * 1000ull));
  g_term.last_tick_us = clock.now_us();
  ++g_term.ticks;
  // A stop asked for elsewhere (the remote channel's) ends the wait as F1 would.
  if (shell::console_state.key_waiting ||
      ppc::poll_stop_for_terminal(g_term.wait_start_us, uint64_t(g_term.ticks) * terminal_tick_ms))
    close_terminal();
}

void terminal_stop_request() {
  shell::set_key_waiting();
  close_terminal();
}

// ---- SERIAL, SERIALON, SERIALOFF ----

namespace {

bool listed_baud(uint32_t b) {
  static constexpr uint32_t rates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 14400, 28800, 57600, 115200};
  return std::find(std::begin(rates), std::end(rates), b) != std::end(rates);
}

void close_port() {
  g_term.port.reset();
  g_term.open_port = 0;
  g_term.device.clear();
}

}  // namespace

void serial_command(const shell::command_line& line) {
  serial_parameters s;
  if (line.count() == 6) {
    const auto port = line.number(2);
    s.port = port.ok && (port.value == 1 || port.value == 2) ? int(port.value) : 0;
    const auto baud = line.number(3);
    if (baud.ok && listed_baud(baud.value)) {
      s.baud = baud.value;
    } else if (baud.ok) {
      // A number in the default radix that is no rate may be one in decimal: 9600 in hex is 38400.
      const auto t = shell::text_to_number_keep(line.word(3) + "T");
      if (!t.failed && listed_baud(t.value)) s.baud = t.value;
      else s.port = 0;
    } else {
      s.port = 0;
    }
    const char parity = line.word(4).empty() ? ' ' : shell::upcase_char(line.word(4)[0]);
    if (parity == 'E' || parity == 'N' || parity == 'O') s.parity = parity;
    else s.port = 0;
    const auto data = line.number(5);
    const auto stop = line.number(6);
    if (data.ok && (data.value == 7 || data.value == 8) && stop.ok && (stop.value == 1 || stop.value == 2)) {
      s.data_bits = uint8_t(data.value);
      s.stop_bits = uint8_t(stop.value);
    } else {
      s.port = 0;
    }
  }
  g_term.stored = s;
  if (s.port == 0) {
    shell::status_writeln("Proper use : SERIAL (1 or 2) (baud) (parity) (data bits) (stop bits) ");
    shell::status_writeln("example : SERIAL 1 9600 n 8 1");
    shell::status_writeln("SERIAL mode disabled.");
    ppc::set_serial_mode(false);
  }
}

void serialon_command() {
  if (g_term.port) {
    ppc::end_command_at_once();
    return shell::status_writeln("COM port is already open.");
  }
  const serial_parameters& s = g_term.stored;
  if (s.port == 0) return shell::command_error("You must use the SERIAL command to set up parameters.");
  const std::string device = links::com_device_path(s.port);
  std::string error = "no serial ports in this program";
  platform::SerialStack* stack = platform::serial_stack();
  std::unique_ptr<platform::SerialDevice> port = stack ? stack->open(device, error) : nullptr;
  if (!port) {
    shell::command_error("Failure (" + device + ": " + error + ").");
    ppc::end_command_at_once();
    return close_port();
  }
  if (!port->configure({s.baud, s.parity, s.data_bits, s.stop_bits})) {
    shell::command_error("COM Error (" + device + " refuses " + std::to_string(s.baud) + " baud, parity " + s.parity +
                         ", " + std::to_string(s.data_bits) + " data bits, " + std::to_string(s.stop_bits) +
                         " stop bits).");
    ppc::end_command_at_once();
    return close_port();
  }
  g_term.port = std::move(port);
  g_term.open_port = s.port;
  g_term.open_baud = s.baud;
  g_term.device = device;
  ppc::set_serial_mode(true);
}

void serialoff_command() {
  ppc::set_serial_mode(false);
  close_port();
}

namespace {

class terminal_wait final : public ppc::serial_terminal_service {
 public:
  void wait_with_terminal() override {
    if (!g_term.view || !g_term.port) {
      ppc::wait_core_stop();
      return;
    }
    g_term.closing = false;
    g_term.shown = true;
    g_term.wait_start_us = g_term.last_tick_us = platform::clock().now_us();
    g_term.ticks = 0;
    if (platform::nobody_can_answer())
      std::fprintf(stderr, "%s: nobody watches the terminal here; it closes when the core stops.\n",
                   terminal_caption().c_str());
    g_term.view->show_modal();
    g_term.shown = false;
    g_term.closing = false;
  }
};

}  // namespace

ppc::serial_terminal_service& terminal_window_wait() {
  static terminal_wait one;
  return one;
}
}  // namespace zdb::windows
