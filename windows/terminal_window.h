// The serial terminal: SERIAL stores the line's parameters, SERIALON opens COM1 or COM2 (the devices
// named in the desktop file), and while the port is open every run waits with the terminal window
// shown. The window sends typed keys and shows received bytes as they are: escape sequences are
// neither interpreted nor answered, and control characters and broken UTF-8 are shown as visible marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "platform/serial_port.h"
#include "ppc/run_core.h"

namespace zdb::windows {

inline constexpr int terminal_columns = 80;
inline constexpr int terminal_rows = 24;
inline constexpr const char* terminal_stop_caption = "&Stop Execution (F1)";
inline constexpr char32_t terminal_bad_byte = 0xFFFD;  // a byte that is no UTF-8
inline constexpr uint32_t terminal_tick_ms = 200;      // Timer1
// On a clock that moves only when told (the simulated board's), each tick lets this much target time pass.
inline constexpr uint32_t terminal_tick_target_ms = 10;

// What is shown for a received character: itself, or a visible mark for a control character
// (U+2400 + code, U+2421 for DEL) and for characters that would reorder or hide the text.
char32_t terminal_shown_char(char32_t c);

// The terminal's text: a fixed grid without scroll-back; the top row leaves when the bottom one is full.
// CR returns to the first column, LF starts a new line, BS steps back, TAB goes to the next multiple of 8.
class terminal_screen {
 public:
  terminal_screen(int columns = terminal_columns, int rows = terminal_rows);
  void feed(const uint8_t* data, size_t n);
  void feed(std::string_view bytes) { feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  void clear();
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Row r from the top as UTF-8, blank-padded to the full width.
  std::string row_text(int r) const;
  std::vector<std::string> rows_text() const;
  char32_t cell(int r, int c) const { return cells_[index(r, c)]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

 private:
  size_t index(int r, int c) const { return size_t((top_ + r) % rows_) * size_t(columns_) + size_t(c); }
  void put(char32_t c);
  void new_line();
  void take(char32_t c);  // one decoded character
  int columns_, rows_;
  std::vector<char32_t> cells_;
  int top_ = 0, row_ = 0, column_ = 0;
  // The UTF-8 sequence being read.
  char32_t partial_ = 0;
  int needed_ = 0, have_ = 0;
  char32_t lowest_ = 0;
};

// SERIAL's parameters; port 0: none stored.
struct serial_parameters {
  int port = 0;
  uint32_t baud = 0;
  char parity = 'N';
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;
};

class terminal_window_view {
 public:
  virtual ~terminal_window_view() = default;
  // Shows the window modally and returns when close_window has been called.
  virtual void show_modal() = 0;
  virtual void close_window() = 0;
  virtual void screen_changed() = 0;  // one repaint of the whole grid
};

struct terminal_window_record {
  serial_parameters stored;
  std::unique_ptr<platform::SerialDevice> port;  // open while set
  int open_port = 0;
  uint32_t open_baud = 0;
  std::string device;  // the open port's device
  terminal_screen screen;
  bool shown = false;
  bool closing = false;
  uint64_t wait_start_us = 0;
  uint64_t last_tick_us = 0;  // on the program's clock
  uint32_t ticks = 0;         // of this wait
  terminal_window_view* view = nullptr;  // set while the form exists
};
terminal_window_record& terminal_window();
// As SERIAL stores them.
void store_serial_parameters(const serial_parameters& p);
void reset_terminal_window();  // closes the port; keeps the view

// The port number's digit, " : " and the baud rate: "COM1 : 19200".
std::string terminal_caption();
// Reads what the port has waiting (at most max_bytes) onto the screen; the number of bytes read.
size_t terminal_read_port(size_t max_bytes = 1 << 20);
// Typed keys go to the port as they are.
void terminal_send(std::string_view bytes);
// Timer1: closes the window once the core has stopped, or when a stop was asked for elsewhere.
void terminal_timer_tick();
// The stop button and F1: a key is waiting for the run, and the window closes.
void terminal_stop_request();

// SERIAL, SERIALON, SERIALOFF.
void serial_command(const shell::command_line& line);
void serialon_command();
void serialoff_command();

// The modal wait of runs while the port is open (install as ppc::serial_terminal).
ppc::serial_terminal_service& terminal_window_wait();

}  // namespace zdb::windows
