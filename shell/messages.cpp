/*
 * Every line the debugger reports passes through the one shared output_state. status_write and
 * status_writeln add text to the ResponseList ring, where a partial line stays open for later
 * appends. They copy the same text, without marker characters, to the attached LogSink, and tell
 * the command_output view after each change. show_error and show_message look their number up in
 * the two tables and fail the running command unless the number is a notice; show_error also drops
 * quick repeats. A failed log write takes the log away before the failure is reported, so the
 * report cannot write into the failing log again.
 */
#include "shell/messages.h"

#include "shell/app_state.h"
#include "shell/hr_timer.h"
#include "shell/strutil.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zdb::shell {

// Index 0 is empty so that error n indexes the table directly, and show_error checks
// 1..error_count before reading it. show_error ends the line only for texts ending in '.', so
// entries 22 and 59, which end in a blank, stay as an open line that a following status_write
// appends to.
const std::array<const char*, error_count + 1> error_table = {
    "",
    "Unrecognizable or improper parameter value.", // 1
    "Unable to go into background mode.", // 2
    "Attempt to set breakpoint on odd address.", // 3
    "Preset breakpoint encountered.", // 4
    "WARNING - CSBOOT is the only active chip select.", // 5
    "You must have an installed port - specify LPT1, LPT2, or LPT3.", // 6
    "CPU reset by debugger.", // 7
    "Error in address value.", // 8
    "Too many breakpoints set.", // 9
    "Macro already in progress.", // 10
    "Could not write breakpoint to hardware.", // 11
    "Aborted by user.", // 12
    "Hardware breakpoint signal received from ZDB cable.", // 13
    "Too many counters set.", // 14
    "Could not write counter to hardware.", // 15
    "No executable code generated for this line.", // 16
    "Attempt to set counter on odd address.", // 17
    "Attempt to set counter at previously defined breakpoint.", // 18
    "Not enough memory for trace buffer.", // 19
    "Insufficient PC memory available for this command.", // 20
    "Error in symbol.", // 21
    "Invalid map file : ", // 22
    "Debugger supplied DSACK - probable memory implementation error.", // 23
    "Not ready response from chip - try a RESET.", // 24
    "BERR Terminated bus cycle - Debugger Supplied DSACK.", // 25
    "Word and longword access must be on an even address.", // 26
    "Illegal command error from CPU - try a RESET.", // 27
    "Source not available for this module.", // 28
    "File I/O error on module file.", // 29
    "File read error on module file.", // 30
    "Debugger retrying force to background mode.", // 31
    "File close error on module file.", // 32
    "No files with extension .ZDB found.", // 33
    "No more room for variables, hit F6 to edit window.", // 34
    "Attempt to set a breakpoint where a counter exists.", // 35
    "Too many source files listed in map files.", // 36
    "WARNING - stack pointer not on a word boundary.", // 37
    "First address must be less than second address.", // 38
    "ERROR - data does not fit in a word.", // 39
    "ERROR - relative address does not fit in a word.", // 40
    "ERROR - displacement does not fit in a word.", // 41
    "An illegal or unidentified operand was encountered.", // 42
    "ERROR - data does not fit in a byte.", // 43
    "ERROR - data must be in the range 1 to 8.", // 44
    "Instructions allowed only on even byte boundaries.", // 45
    "Directory error during MACS command.", // 46
    "ERROR - data must be in the range 0 to 7.", // 47
    "ERROR - opcode size not allowed.", // 48
    "Macro recording already in progress.", // 49
    "Specified file not found.", // 50
    "Command not available for 360 or 340 chips.", // 51
    "Error reading hex from file.", // 52
    "Error - starting address not on an even boundary.", // 53
    "Error in starting address.", // 54
    "Error in ending address.", // 55
    "Command terminated by operator.", // 56
    "Correct usage - CAPTURE filename  -or- CAPTUREOFF.", // 57
    "Capture file closed.", // 58
    "DOS error after shell = ", // 59
    "Can not enter background mode\a\a.", // 60
    "Source not showing for SS command.", // 61
    "There are no symbols.", // 62
    "Error in baud rate.", // 63
    "Error in opening COM port from command line.", // 64
    "Error in frequency on command line.", // 65
    "Error in SIM type on command line.", // 66
    "Error - invalid command line parameter.", // 67
    "Error - displacement does not fit in a byte.", // 68
    "Specified drive is Invalid or Not Ready.", // 69
    "Specified path is invalid.", // 70
    "Error - io_delay_cnt must be set for running.", // 71
    "WARNING - Device RESET detected.", // 72
};

// Index 0 is empty so that message n indexes the table directly; show_message writes each entry as
// a whole line of its own.
const std::array<const char*, message_count + 1> message_table = {
    "",
    "Unrecognizable or improper parameter value.", // 1
    "UNDEFINED opcode encountered.", // 2
    "Too many parameters. See HELP.", // 3
    "Preset breakpoint encountered. ", // 4
    "Operator interrupt.", // 5
    "Gotil address encountered.", // 6
    "No mapfile currently loaded.", // 7
    "Invalid error call - consult system programmer.", // 8
    "RAM address too large.", // 9
    "Can't set counter in unimplemented (UU) memory.", // 10
    "Attempt to skip next unspecified instruction.", // 11
    "Can't set breakpoint in unimplemented (UU) memory.", // 12
    "ERROR - data does not fit in a word.", // 13
    "An illegal or unidentified operand was encountered.", // 14
    "Can't access memory while running.", // 15
    "Invalid command or parameter.", // 16
    "Command or Parameter Invalid.", // 17
    "MAP file also loaded.", // 18
    "Missing file name. ", // 19
    "No MAP file loaded.", // 20
    "Must open capture/log file first.", // 21
    "Second address must be greater than first.", // 22
    "ERROR - data does not fit in a byte.", // 23
    "ERROR - data must be in the range 1 to 8.", // 24
    "Instructions allowed only on even byte boundaries.", // 25
    "Assembly terminated - opcode form not valid.", // 26
    "First parameter unrecognizable or invalid.", // 27
    "Second parameter unrecognizable or invalid.", // 28
    "Warning: input value is being masked to proper size.", // 29
    "Must specify filename to capture too.", // 30
    "Macro recording already in progress.", // 31
    "Macrostart not allowed in a macro file.", // 32
    "Symbol name illegal - may be interpreted as a hex number.", // 33
    "No symbols currently defined.", // 34
    "Command invalid while in \"running\" mode.", // 35
    "Parameter invalid (required during MACRO playback).", // 36
    "ERROR - data must be in the range 0 to 7.", // 37
    "Error : Can't find macro file.", // 38
    "Can not set both Z and N to 1.", // 39
    "Ignoring extra parameters.", // 40
    "Error writing to CPU register.", // 41
    "Warning - Breakpoints set before load. Use NOBR to clear.", // 42
    "Third parameter unrecognizable or invalid.", // 43
    "Debug information not currently loaded.", // 44
    "No breakpoints currently defined.", // 45
    "Cannot access register while processor is running.", // 46
    "Attempt to use invalid or uninitialized memory.", // 47
    "SNAPSHOT Aborted : A logfile is not currently open.", // 48
    "ERROR - opcode size not allowed.", // 49
    "Command not allowed during MACRO playback.", // 50
    "ERROR - relative address does not fit in a word.", // 51
    "ERROR - displacement does not fit in a word.", // 52
    "UNKNOWN INPUT -- \".\" to exit", // 53
    "Command not allowed while RUNNING.", // 54
    "Command aborted by user.", // 55
    "No Help available - .HLP file not found", // 56
    "Could not find source line.", // 57
    "Error Opening Window - Aborting.", // 58
    "Error loading S19 file - Aborting!!", // 59
    "User Abort.", // 60
    "Code Window : No object code for this source line.", // 61
    "Out of Memory!!!", // 62
    "Error in starting address.", // 63
    "Error in ending address.", // 64
    "Division by 0 not allowed.", // 65
    "Invalid key response in transmit routine. Test Error.", // 66
};

// ---- response list ----

const std::string& ResponseList::line(size_t i) const { return ring_[(head_ + i) % capacity]; }

// Until the ring holds capacity lines it grows by push_back with head_ at 0. After that each add
// overwrites the oldest slot and moves head_ on, so line(0) stays the oldest. Example: full ring,
// head_ 5: the text goes into slot 5, head_ becomes 6, and line(1999) = ring_[(6+1999)%2000] =
// ring_[5]. added_ counts every call, including those that overwrite a line.
void ResponseList::add(std::string text) {
  ++added_;
  if (ring_.size() < capacity) {
    ring_.push_back(std::move(text));
    return;
  }
  ring_[head_] = std::move(text); // the oldest line makes room
  head_ = (head_ + 1) % capacity;
}

void ResponseList::replace_last(std::string text) {
  if (ring_.empty()) return;
  // (head_ + size - 1) % capacity finds the newest slot in both states: slot size-1 while growing
  // with head_ 0, and the slot just before head_ once full.
  ring_[(head_ + ring_.size() - 1) % capacity] = std::move(text);
}

// added_ is kept and clears_ rises, so a view comparing counts knows to start over. head_ returns
// to 0 because add's growing phase relies on it.
void ResponseList::clear() {
  ++clears_;
  ring_.clear();
  head_ = 0;
}

// Copies the lines through line() from oldest to newest, undoing the ring's rotation.
std::vector<std::string> ResponseList::lines() const {
  std::vector<std::string> v;
  v.reserve(ring_.size());
  for (size_t i = 0; i < ring_.size(); ++i) v.push_back(line(i));
  return v;
}

// ---- log file ----

namespace {

// Owns the FILE*. close sets f_ to null, so the destructor after an explicit close does not close
// the file twice, and a write after close returns false.
class FileLog : public LogSink {
public:
  FileLog(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
  ~FileLog() override { close(); }
  bool write(std::string_view text) override {
    if (!f_) return false;
    // errno is cleared so that a value left by earlier calls is not reported. If a failing stdio
    // call sets none, EIO is recorded, so failure() is not empty after a failed write.
    errno = 0;
    // Empty text skips fwrite but is still flushed and checked. The flush on each write puts every
    // piece into the file at once.
    const bool ok = (text.empty() || std::fwrite(text.data(), 1, text.size(), f_) == text.size()) &&
                    std::fflush(f_) == 0 && !std::ferror(f_);
    if (!ok) error_ = errno ? errno : EIO;
    return ok;
  }
  void close() override {
    if (f_) std::fclose(f_);
    f_ = nullptr;
  }
  // Empty until a write has failed, then the path and the strerror text.
  std::string failure() const override { return error_ ? path_ + ": " + std::strerror(error_) : std::string(); }

private:
  std::FILE* f_;
  std::string path_;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<LogSink> open_log_file(const std::string& path, bool append) {
  // "ab" adds to an existing file and "wb" truncates it. Binary mode writes '\n' without
  // translation. A failed fopen gives nullptr to the caller.
  std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!f) return nullptr;
  return std::make_unique<FileLog>(f, path);
}

output_state_record output_state;
platform::service<OutputSink> command_output("shell::command_output", "the command window's output");
platform::service<log_listener_service> log_listener("shell::log_listener", "the log listener");

// Only clears the log flag shown in the status; the sink itself has already been taken away by
// close_log_after_failure.
void log_controls::log_closed() { gui_status.set_log_open(false); }

// Replacing the whole record destroys any attached log (FileLog's destructor closes its file) and
// the response list.
void reset_output_state() { output_state = output_state_record{}; }
void clear_command_output() { output_state.output.clear(); }
void enable_error_messages() { output_state.error_display_on = true; }

// Keeps the earlier flag, so an inner scope ending inside an outer one leaves output still
// suppressed.
output_suppressed_scope::output_suppressed_scope() : was_(output_state.output_suppressed) {
  output_state.output_suppressed = true;
}

output_suppressed_scope::~output_suppressed_scope() { output_state.output_suppressed = was_; }

void attach_log(std::unique_ptr<LogSink> log) {
  // The earlier file is closed before the new sink takes its place.
  close_log();
  output_state.log = std::move(log);
}

void close_log() {
  // close before reset; FileLog's close nulls its handle, so the destructor that reset runs does
  // nothing more.
  if (output_state.log) output_state.log->close();
  output_state.log.reset();
}

bool log_open() { return output_state.log != nullptr; }

namespace {

// True while output is suppressed or once console_state says the program is terminating.
bool output_blocked() { return output_state.output_suppressed || console_state.terminating; }

// Takes the log away first, so the lines written while closing never reach it.
void close_log_after_failure(bool with_message) {
  // With output_state.log now null, write_log returns early for the lines below, so they cannot
  // fail and call this again.
  std::unique_ptr<LogSink> log = std::move(output_state.log);
  log_listener().log_closed();
  output_state.log_written = false;
  if (with_message) {
    // Offscreen nobody reads the command window: the failure goes to stderr, and the run fails.
    status_end_line();
    status_writeln("Error in Logfile - Closing");
    // The reason is read before the sink is closed.
    const std::string why = log ? log->failure() : std::string();
    std::fprintf(stderr, "Error in Logfile - Closing%s%s\n", why.empty() ? "" : ": ", why.c_str());
    command_failed("Error in Logfile - Closing" + std::string(why.empty() ? "" : ": ") + why);
  }
  if (log) log->close();
}

void write_log(std::string_view text, bool line_end) {
  // log_written is set by status_write after it logs its own text, so the status_writeln it calls
  // does not log that text a second time.
  if (!output_state.log || output_state.log_written) return;
  // A two-character partial write starting with a backspace is kept out of the log.
  if (!line_end && text.size() == 2 && text[0] == '\b') return;
  std::string t = without_markers(text);
  if (line_end) t += '\n';
  if (!output_state.log->write(t)) close_log_after_failure(true);
}

// Each backspace deletes itself and the character before it; one at the start deletes only itself.
// Example: "ab\bc" gives "ac" and "\bx" gives "x".
void apply_backspaces(std::string& s) {
  for (size_t p = s.find('\b'); p != std::string::npos; p = s.find('\b')) {
    if (p == 0)
      s.erase(0, 1);
    else
      s.erase(p - 1, 2);
  }
}

// Deletes the bells, beeping once for each when asked.
void remove_bells(std::string& s, bool ring) {
  // Builds the kept characters in a new string and swaps it in.
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == '\a') {
      if (ring) beep();
    } else {
      r += c;
    }
  }
  s.swap(r);
}

void update_view() { command_output().output_changed(output_state.output); }

// Appends to the open last line as status_write does on screen.
void append_to_last(std::string_view text) {
  // The whole joined line goes through apply_backspaces, so a backspace in the new text erases a
  // character written earlier. Example: last "AB" plus "\bC" gives "AC". Bells ring here, while
  // status_writeln's new-line path drops them silently.
  auto& out = output_state.output;
  // A list cleared under an open line still shows the text, on a line of its own.
  if (out.empty()) out.add(std::string());
  std::string s = out.last() + std::string(text);
  apply_backspaces(s);
  remove_bells(s, true);
  out.replace_last(std::move(s));
  update_view();
}

}  // namespace

std::string without_markers(std::string_view text) {
  std::string t;
  // The extra byte leaves room for the newline write_log adds.
  t.reserve(text.size() + 1);
  for (char c : text)
    if (c < 1 || c > 3) t += c;
  return t;
}

void status_writeln_and_stderr(std::string_view text) {
  status_writeln(text);
  // stderr gets the text even when output is blocked and status_writeln drops it.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void status_writeln_to_the_end(std::string_view text) {
  if (!output_blocked()) return status_writeln_and_stderr(text);
  // If output is blocked only by termination, the log still gets the line; stderr gets it either
  // way.
  if (!output_state.output_suppressed) write_log(text, true);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void status_writeln(std::string_view text) {
  if (output_blocked()) return;
  write_log(text, true);
  if (output_blocked()) return; // a failing log write may have ended things
  // An open partial line is completed by this text instead of a new line being started. Example:
  // status_write("Loading") then status_writeln(" done") gives one line "Loading done".
  if (output_state.partial_line_open) {
    append_to_last(text);
    output_state.partial_line_open = false;
  } else {
    std::string s(text);
    apply_backspaces(s);
    remove_bells(s, false);
    output_state.output.add(std::move(s));
    update_view();
  }
  // Cleared so that the next write is logged again.
  output_state.log_written = false;
}

void status_write(std::string_view text) {
  if (output_blocked()) return;
  // The piece is logged without a newline. log_written is then set, so the nested status_writeln
  // below does not log it again.
  write_log(text, false);
  output_state.log_written = true;
  if (!output_state.partial_line_open) {
    status_writeln(text);
    // Set only after status_writeln has made the new line; set before, that call would append to
    // the previous line instead.
    output_state.partial_line_open = true;
  } else {
    append_to_last(text);
  }
  output_state.log_written = false;
}

void status_end_line() {
  // Appending "" leaves the screen line as it is but clears the open flag and puts a newline into
  // the log, ending the line there too.
  if (output_state.partial_line_open) status_writeln("");
}

void status_writeln_copy(std::string text) { status_writeln(text); }

void log_boxed_line(std::string_view text) {
  if (!output_state.log) return;
  // "*" plus the text is cut to 78 characters, padded to 78 by pad_right, then closed by "*",
  // giving 79 characters plus the newline. A failure here closes the log without a message, since
  // the line never went to the screen.
  std::string line = pad_right(("*" + std::string(text)).substr(0, 78), 78) + "*\n";
  if (!output_state.log->write(line)) close_log_after_failure(false);
}

namespace {

// Numbered messages that say how things stand (a stop where asked, an empty list, a warning) rather than
// a command that did not do its job.
bool message_is_notice(int n) {
  // A notice is still written but leaves the running command successful.
  switch (n) {
    case 2:   // "UNDEFINED opcode encountered."
    case 4:   // "Preset breakpoint encountered. "
    case 6:   // "Gotil address encountered."
    case 7:   // "No mapfile currently loaded." (what INFO finds)
    case 11:  // a skip over an unspecified instruction
    case 18:  // "MAP file also loaded."
    case 20:  // "No MAP file loaded."
    case 29:  // a warning
    case 34:  // "No symbols currently defined."
    case 40:  // "Ignoring extra parameters."
    case 42:  // a warning
    case 45:  // "No breakpoints currently defined."
    case 56:  // no help file
    case 61:  // the code window's note
      return true;
    default: return false;
  }
}

}  // namespace

void show_message(int n) {
  // Only suppression is checked here; status_writeln itself checks termination. A number outside
  // 1..message_count writes invalid_error_call_text and does not fail the command.
  if (output_state.output_suppressed) return;
  if (n >= 1 && n <= message_count) {
    if (!message_is_notice(n)) command_failed(message_table[static_cast<size_t>(n)]);
    status_writeln(message_table[static_cast<size_t>(n)]);
  } else {
    status_writeln(invalid_error_call_text);
  }
}

namespace {

// Numbered errors that report how things stand rather than a command that did not do its job.
bool error_is_notice(int n) {
  // A notice is still shown but leaves the running command successful.
  switch (n) {
    case 4:   // "Preset breakpoint encountered."
    case 5:   // a warning
    case 7:   // "CPU reset by debugger."
    case 13:  // a hardware breakpoint stopped the run
    case 31:  // a retry that may still succeed
    case 37:  // a warning
    case 58:  // "Capture file closed."
    case 72:  // a warning
      return true;
    default: return false;
  }
}

}  // namespace

void command_error(std::string_view text) {
  // The line is written before the command is marked failed.
  status_writeln(text);
  command_failed(text);
}

void show_error(int n) {
  auto& o = output_state;
  // error_display_on starts false and only enable_error_messages turns it on; until then errors
  // are neither shown nor fail the command.
  if (!o.error_display_on) return;
  if (n < 1 || n > error_count) {
    status_writeln(invalid_error_call_text);
    return;
  }
  // The command fails before the repeat filter runs, so a dropped repeat still fails it.
  if (!error_is_notice(n)) command_failed(error_table[static_cast<size_t>(n)]);
  uint32_t now = platform::clock().tick_ms();
  // Trace for one number: the first and second are shown. A third within 500 ms of the previous
  // one is dropped (repeat_count 2), and so is each further one while they stay under 500 ms
  // apart. The next one after a longer gap resets the count to 0 and is shown. With a log open
  // nothing is dropped.
  if (n == o.last_error_number) {
    ++o.repeat_count;
    // Taking the unsigned difference as int32_t keeps it correct across a wrap of the ms tick.
    int32_t since = static_cast<int32_t>(now - o.last_error_time);
    if (since < 500 && o.repeat_count > 1 && !log_open()) {
      o.last_error_time = now;
      return;
    }
    if (o.repeat_count > 1) o.repeat_count = 0;
    o.last_error_time = now;
  } else {
    o.repeat_count = 0;
    o.last_error_time = 0;
    // last_error_number starts at 255, above any valid n, so the first error is never taken as a
    // repeat.
    o.last_error_number = static_cast<uint8_t>(n);
  }
  std::string_view text = error_table[static_cast<size_t>(n)];
  status_write(text);
  if (!text.empty() && text.back() == '.') status_writeln("");
}

void beep() { platform::system_beep(); }

std::string byte_value_text(uint16_t value) {
  // 257 gives "UU", any other value above 255 gives "XX", and 0..255 gives two hex digits from
  // hex_byte.
  if (value == 257) return "UU";
  if (value > 255) return "XX";
  return hex_byte(static_cast<uint8_t>(value));
}

uint32_t mask_address(uint32_t address) {
  // Message 29 is a notice, so an oversized address warns without failing the command. Example:
  // mask 0xFFFFFF and address 0x1234567 give the message and 0x234567.
  if (address > console_state.address_mask) show_message(29);
  return address & console_state.address_mask;
}

}  // namespace zdb::shell
