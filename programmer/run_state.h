#pragma once
// The floor of the programmer: the run's state and what every command calls on it (the words of its
// script line, the stop key, the twiddle, the end of the run with its exit code). Nothing here knows a
// command; the script engine above runs them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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
  uint16_t current_command = 9;
  bool erased_unprogrammed = false;  // an erase ran and no program command after it
  bool quit_requested = false;
  // A stop reached the run (stop key, Abort, a signal): whatever command it lands in, the run ends with
  // 1. Never cleared within a run; the poll that sees a stop clears only the request.
  bool stop_seen = false;
  int stop_signal = 0;            // the signal that stopped the run, 0 for none
  int signal_after_run = 0;       // a signal that came once the run was over (exit code 128 + it)
  bool output_lost = false;       // the reader of the transcript went away: it is written no more
  bool pipe_signal_seen = false;  // SIGPIPE said once: every later write to the dead reader raises it again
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

// A script command's line as its handler receives it: cut at ";", its words split at blanks and tabs.
// Word 1 is the command word.
class script_line {
 public:
  script_line() = default;
  explicit script_line(std::string text);

  const std::string& text() const { return text_; }
  int count() const { return static_cast<int>(words_.size()); }
  // Word n; empty outside 1..count.
  const std::string& word(int n) const;
  // Word n as a hexadecimal number without prefix; anything else ends the run with 39.
  uint32_t hex(int n) const;
  // The line after word n, as it stands (blanks kept); empty outside 1..count.
  std::string text_after(int n) const;

 private:
  std::string text_;
  std::vector<std::string> words_;
  std::vector<size_t> ends_;  // where each word ends in text_
};

// A word as a hexadecimal number without prefix; anything else ends the run with 39.
uint32_t hex_parameter(const std::string& word);

[[noreturn]] void end_script(int n);
void script_delay(uint32_t ms);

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

// Ends the run with 1 ("Canceled by user.") when a stop reached it, signals still on their way included.
void end_if_stopped();

// Abort / Quit button.
void cancel_button_click();
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE: a run stops as with the stop key (what an erase took is put
// back or saved first); outside a run the program ends.
void stop_on_signal(int sig);
// The process's exit code once the program is done: signals still on their way are taken first, and
// one that came after the run turns a success into 128 + its number.
int exit_code_after_run(int code);

void twiddle_start();
void twiddle_step();
void twiddle_stop();
inline constexpr char twiddle_chars[5] = {'-', '\\', '|', '/', ' '};

}  // namespace zdb::programmer
