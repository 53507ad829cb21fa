#pragma once
// The programmer's script engine: the script reader, the 35-entry command table, the run loop and
// the end of a run with its exit code. Qt-free; the main window and the status window only show
// the state kept here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace zdb::programmer {

// Halt(n): unwinds to programmer_main, which ends the process with code after the forms are gone.
// Not a std::exception, so no handler for foreign exceptions swallows it.
struct ProgrammerHalt {
  int code;
};

// Exit codes of our own beyond the handlers' numbers.
inline constexpr int exit_foreign_exception = 90;
inline constexpr int exit_second_copy = 91;
inline constexpr int exit_script_read_error = 92;
inline constexpr int exit_no_def_file = 98;
inline constexpr int exit_no_default_desktop = 99;

inline constexpr int script_command_count = 35;
inline constexpr size_t script_line_max = 255;
inline constexpr int stop_key_esc = 283;
inline constexpr int stop_key_alt = 11779;
inline constexpr const char* not_available_text = "Command not available in this build.";
inline constexpr const char* success_panel_text = "SUCCESS - All programming steps completed.";
inline constexpr uint32_t error_colour = 0x000080;    // BGR: dark red
inline constexpr uint32_t success_colour = 0x800000;  // BGR: navy

struct script_command_record {
  std::string code;
  bool active = false;
  bool allowed = false;
  std::string label;
};

// Reads a script one line at a time: CR LF, LF or a lone CR ends a line; a line keeps at most
// 255 characters. NUL and other bytes pass through as they are. A read error ends the lines too:
// failed() then tells it from the end of the file, with the system's reason.
class ScriptReader {
 public:
  ScriptReader() = default;
  ~ScriptReader() { close(); }
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  void close();
  // False at the end of the file (a last line without a line end still counts) and on a read error
  // (a line cut by the error is not returned).
  bool read_line(std::string& line);
  // The number of the last line read, from 1.
  int line_number() const { return line_number_; }
  bool failed() const { return error_ != 0; }
  std::string error_text() const;

 private:
  int fd_ = -1;
  std::array<char, 65536> buf_{};
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int error_ = 0;
  int line_number_ = 0;
  int get();
  int peek();
};

// What the target set-up needs of run control and register access; the program's wiring installs it.
class ProgrammingTarget {
 public:
  virtual ~ProgrammingTarget() = default;
  // Opens the port the command line chose; false when it has no base address.
  virtual bool open_port(uint16_t port, int32_t interface_selection) = 0;
  virtual void write_port_register(int reg, uint8_t value) = 0;  // 0 data, 2 control
  virtual bool initialise_target_for_programming() = 0;
  virtual bool write_gpr(int n, uint32_t value) = 0;
  virtual bool read_gpr(int n, uint32_t& value) = 0;
  virtual bool write_msr(uint32_t value) = 0;
  // Lets the core run from its current PC.
  virtual bool resume() = 0;
  // Memory and the calls of the algorithm's routines.
  virtual bool write_block(uint32_t address, const uint8_t* data, size_t n) = 0;
  virtual bool read_block(uint32_t address, uint8_t* data, size_t n) = 0;
  virtual bool write_long(uint32_t address, uint32_t value) = 0;
  virtual bool write_word(uint32_t address, uint16_t value) = 0;
  virtual bool write_byte(uint32_t address, uint8_t value) = 0;
  virtual bool write_spr(uint32_t n, uint32_t value) = 0;
  virtual void set_pc(uint32_t pc) = 0;
  virtual bool halt() = 0;
  // Where the core is while a routine runs: stopped in debug mode (its context saved), still
  // running, in checkstop or reset (it never stops by itself), or not reachable.
  enum class core_state { running, stopped, lost, failed };
  virtual core_state poll() = 0;
  // Reads n bytes with accesses of width bytes (4, 2, 1); failed[k] marks each byte that did not read.
  virtual void read_block_flags(uint32_t address, uint8_t* data, bool* failed, size_t n, int width) = 0;
  // Before the command line: the port table (scan_network: look for programmers on the LAN) and the
  // connection settings the desktop file keeps.
  struct saved_connection {
    uint16_t port = 1;
    int32_t interface_selection = 0;
    std::string ip;
    uint16_t io_delay_cnt = 0;
    int32_t interface_delay = 0;
    uint16_t reset_delay = 0;
  };
  virtual saved_connection prepare_ports(bool scan_network) = 0;
  // The Ethernet port of the programmer at ip, entered in the port table when it is not listed.
  virtual uint16_t ethernet_port(const std::string& ip) = 0;
  // The run is over: the link lets go of the cable or programmer.
  virtual void close_port() = 0;
  // The device identified on the port (ppc::device_5554 ...), 0 while none is.
  virtual uint8_t device_type() { return 0; }
};
extern platform::service<ProgrammingTarget> programming_target;
// No port, cable or core: nothing opens, no memory answers, the core is never in debug mode, the
// saved settings stay.
class no_programming_target final : public ProgrammingTarget {
 public:
  bool open_port(uint16_t, int32_t) override { return false; }
  void write_port_register(int, uint8_t) override {}
  bool initialise_target_for_programming() override { return false; }
  bool write_gpr(int, uint32_t) override { return false; }
  bool read_gpr(int, uint32_t&) override { return false; }
  bool write_msr(uint32_t) override { return false; }
  bool resume() override { return false; }
  bool write_block(uint32_t, const uint8_t*, size_t) override { return false; }
  bool read_block(uint32_t, uint8_t*, size_t) override { return false; }
  bool write_long(uint32_t, uint32_t) override { return false; }
  bool write_word(uint32_t, uint16_t) override { return false; }
  bool write_byte(uint32_t, uint8_t) override { return false; }
  bool write_spr(uint32_t, uint32_t) override { return false; }
  void set_pc(uint32_t) override {}
  bool halt() override { return false; }
  core_state poll() override { return core_state::failed; }
  void read_block_flags(uint32_t, uint8_t*, bool* failed, size_t n, int) override { std::fill_n(failed, n, true); }
  saved_connection prepare_ports(bool) override;
  uint16_t ethernet_port(const std::string&) override { return 61; }
  void close_port() override {}
};

// The main window's controls that the run drives (button kind, status panel); a model for the forms.
struct main_window_model {
  bool quit_button = false;  // false: "Abort"; true: kind OK, "Quit"
  std::string panel_text;
  uint32_t panel_colour = 0;
};

struct programmer_state_record {
  // Command line and program-wide values.
  int32_t script_exit_code = 0;
  bool stay_open_switch = false;
  bool stay_open_on_error_switch = false;
  bool skip_range_check = false;
  bool hide_application = false;
  // Nobody can press Quit (offscreen, or the main window hidden): a stay-open switch does not keep
  // the process.
  bool unattended = false;
  bool run_active = false;  // inside run_script
  bool closing = false;     // the main window is being closed
  uint16_t programmer_port = 1;
  int32_t interface_selection = 0;
  bool sort_object_data = true;
  int32_t target_frequency = 0;
  bool target_frequency_given = false;
  std::string script_path;
  bool script_given = false;
  // Run state.
  std::array<script_command_record, script_command_count + 1> default_commands{};  // 1..35
  std::array<script_command_record, script_command_count + 1> commands{};
  int user_command_count = 18;
  std::string line;       // current line (at most 255 characters)
  size_t word_pos = 1;    // 1-based
  uint16_t current_command = 9;
  bool quit_requested = false;
  bool reset_only = false;
  int last_key = 0;
  bool key_waiting = false;
  main_window_model main_window;
  std::vector<std::string> algorithm_source;  // the lines of the current algorithm file
  // How long a routine may run before the core is halted (CFLSHPPCZ.dsk, SETTINGS ROUTINE_TIMEOUT, seconds).
  uint32_t routine_timeout_ms = 120000;
  // Twiddle.
  bool twiddle_active = false;
  int twiddle_index = 0;
};
extern programmer_state_record programmer_state;
extern ScriptReader script_reader;

// Fresh state, default table built (tests and start-up).
void reset_programmer_state();

std::string command_menu_text(int n);
void build_command_list();
void reset_command_table();

void preprocess_script(const std::string& path);
std::string next_script_word();
uint32_t next_hex_parameter();
void read_script_command();
void run_script_commands();
// The Timer1 tick: the whole run, exceptions turned into the run's end. Only ProgrammerHalt leaves.
void run_script();
[[noreturn]] void end_script(int n);
void script_delay(uint32_t ms);
// RE and CM: debug mode, the register check, MSR; for CM the algorithm file's keywords and the speed test.
bool load_programming_algorithm();

// Polling pair of the handlers. Pending events are processed through the installed pump.
bool stop_key_pressed();
int read_stop_key();
class event_pump_service {
 public:
  virtual ~event_pump_service() = default;
  virtual void pump_events() = 0;
};
extern platform::service<event_pump_service> event_pump;
// No window events to process (a run without an event loop).
class no_event_pump final : public event_pump_service {
 public:
  void pump_events() override {}
};

// Abort / Quit button.
void cancel_button_click();

void twiddle_start();
void twiddle_step();
void twiddle_stop();
inline constexpr char twiddle_chars[5] = {'-', '\\', '|', '/', ' '};

// Headless transcript: every completed status line also goes to out (stdout by default).
void start_transcript(std::function<void(std::string_view)> out = {});
void stop_transcript();  // flushes the open line

}  // namespace zdb::programmer
