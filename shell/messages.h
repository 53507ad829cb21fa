#pragma once
// Everything the debugger reports: lines and partial lines into the command window's response list and
// the log file, numbered errors (with a repeat filter) and numbered messages.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace zdb::shell {

constexpr int error_count = 72;
constexpr int message_count = 66;
extern const std::array<const char*, error_count + 1> error_table;     // 1..72; index 0 unused
extern const std::array<const char*, message_count + 1> message_table; // 1..66; index 0 unused
inline constexpr const char* invalid_error_call_text = "Invalid error call - consult system programmer.";

// The response list: the newest 2,000 lines in a ring, so a full list takes a line without shifting.
class ResponseList {
public:
  static constexpr size_t capacity = 2000;
  size_t size() const { return ring_.size(); }
  bool empty() const { return ring_.empty(); }
  const std::string& line(size_t i) const; // 0 is the oldest line kept
  const std::string& last() const { return line(ring_.size() - 1); }
  void add(std::string text);
  void replace_last(std::string text);
  void clear();
  // Lines ever added; with size() a view can tell how many scrolled out since it last looked.
  uint64_t total_added() const { return added_; }
  // Times the list was cleared; a view that sees it change starts over.
  uint64_t clear_count() const { return clears_; }
  std::vector<std::string> lines() const;

private:
  std::vector<std::string> ring_;
  size_t head_ = 0; // index of the oldest line once the ring is full
  uint64_t added_ = 0;
  uint64_t clears_ = 0;
};

// The command window's view of the response list. output_changed asks it to show the newest line,
// select none and repaint; a view coalesces these (one repaint per event-loop turn, not per line).
class OutputSink {
public:
  virtual ~OutputSink() = default;
  virtual void output_changed(const ResponseList& list) = 0;
};
// Every status line passes here; a window puts itself in with replace() and back with restore().
extern platform::service<OutputSink> command_output;
// No command window: the lines still reach the response list and the log.
class no_command_window final : public OutputSink {
 public:
  void output_changed(const ResponseList&) override {}
};

// Told when a write failure closed the log (the log flag and its controls follow).
class log_listener_service {
 public:
  virtual ~log_listener_service() = default;
  virtual void log_closed() = 0;
};
extern platform::service<log_listener_service> log_listener;
// The programs' listener: the log flag and the log buttons and menu items.
class log_controls final : public log_listener_service {
 public:
  void log_closed() override;
};

// Where log text goes. write returns false on an input/output error.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual bool write(std::string_view text) = 0;
  virtual void close() = 0;
  // After a failed write: the file and the reason, for an unattended run's stderr (empty: not known).
  virtual std::string failure() const { return {}; }
};
// A log file on disk; nullptr when it cannot be opened.
std::unique_ptr<LogSink> open_log_file(const std::string& path, bool append);

struct output_state_record {
  bool output_suppressed = false; // all output dropped (set for good at shutdown)
  bool partial_line_open = false;
  bool log_written = false;
  bool error_display_on = false;
  uint8_t last_error_number = 255;
  uint16_t repeat_count = 0;
  uint32_t last_error_time = 0; // ms tick
  ResponseList output;
  std::unique_ptr<LogSink> log;  // open while set
};
extern output_state_record output_state;
void reset_output_state();
void enable_error_messages();
// The command window's lines forgotten.
void clear_command_output();

// While it lives, all output is dropped; afterwards it is as it was, on every way out.
class output_suppressed_scope {
 public:
  output_suppressed_scope();
  ~output_suppressed_scope();
  output_suppressed_scope(const output_suppressed_scope&) = delete;
  output_suppressed_scope& operator=(const output_suppressed_scope&) = delete;

 private:
  bool was_;
};

// Log file: attach an open sink (replacing and closing any earlier one), close it, ask whether one is open.
void attach_log(std::unique_ptr<LogSink> log);
void close_log();
bool log_open();

// The text without the marker characters 1..3 (the echo marker and its kin), as the log and the list show it.
std::string without_markers(std::string_view text);

void status_writeln(std::string_view text);
// A line unattended use must see: to the command window and log as status_writeln does, and to stderr.
void status_writeln_and_stderr(std::string_view text);
// The same for a line the program writes on its way out: once it is ending the command window takes
// nothing more, but the log, still open, and stderr do.
void status_writeln_to_the_end(std::string_view text);
// A line that says why the running command failed: written as status_writeln does, and the command
// fails (shell/app_state.h: command_failed).
void command_error(std::string_view text);
void status_write(std::string_view text);
void status_end_line();
void status_writeln_copy(std::string text);
void log_boxed_line(std::string_view text);
// A numbered error; one that is more than a notice (a stop at a breakpoint, a warning) fails the
// running command.
void show_error(int n);
void show_message(int n);
void beep();
std::string byte_value_text(uint16_t value);
uint32_t mask_address(uint32_t address);

}  // namespace zdb::shell
