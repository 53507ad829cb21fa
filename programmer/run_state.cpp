/*
 * Keeps the run's shared state in programmer_state and turns stops, signals and failures into the
 * end of the run. A script_line splits a command line into words and records where each word ends,
 * so handlers can take a word, a hex number or the rest of the line. end_script settles the exit
 * code and the status panel. It then either throws ProgrammerHalt to leave the process or throws
 * CommandException to leave the run waiting for Quit. The stop key, the Abort button and signals
 * all set stop_seen, which end_if_stopped and end_script read after pumping events.
 */
#include "programmer/run_state.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"

namespace zdb::programmer {

programmer_state_record programmer_state;
platform::service<event_pump_service> event_pump("programmer::event_pump", "the programmer's event pump");

namespace {

// Throws instead of exiting, so programmer_main can destroy the forms before the process ends with
// code.
[[noreturn]] void halt(int code) { throw ProgrammerHalt{code}; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---- the words of a line ----

script_line::script_line(std::string text) : text_(std::move(text)) {
  size_t p = 0;
  // Scans runs of non-blank characters and records the index just past each one: "EB 100" gives
  // the words EB and 100 with ends 2 and 6.
  for (;;) {
    while (p < text_.size() && is_blank(text_[p])) ++p;
    if (p == text_.size()) break;
    size_t e = p;
    while (e < text_.size() && !is_blank(text_[e])) ++e;
    words_.push_back(text_.substr(p, e - p));
    ends_.push_back(e);
    p = e;
  }
}

const std::string& script_line::word(int n) const {
  // A shared empty string, so a word number outside the range can still return a reference.
  static const std::string none;
  return n >= 1 && n <= count() ? words_[static_cast<size_t>(n - 1)] : none;
}

uint32_t script_line::hex(int n) const { return hex_parameter(word(n)); }

std::string script_line::text_after(int n) const {
  // Starts right after word n, so leading blanks are kept: text_after(1) of "DE 10" is " 10".
  return n >= 1 && n <= count() ? text_.substr(ends_[static_cast<size_t>(n - 1)]) : std::string();
}

uint32_t hex_parameter(const std::string& w) {
  // At most 8 hex digits fit in 32 bits, so stoul cannot overflow; an empty word, a 0x prefix or a
  // sign ends the run with 39 before stoul sees it.
  if (w.empty() || w.size() > 8 || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    shell::status_writeln("");
    shell::status_writeln("Error converting hexadecimal command number.");
    end_script(39);
  }
  return static_cast<uint32_t>(std::stoul(w, nullptr, 16));
}

// ---- the end of the run ----

void end_script(int n) {
  auto& s = programmer_state;
  // Closing the window ends a run that would otherwise count as a success with 1.
  if (s.closing && n == 0) n = 1;
  // A stop is a stop, whenever it came: never a success.
  if (n == 0 && s.run_active) {
    // Pumps events first, so a stop that is still queued is seen before the run counts as a
    // success.
    event_pump().pump_events();
    if (s.stop_seen || shell::app_state.stop_requested) {
      s.stop_seen = true;
      shell::status_end_line();
      shell::status_writeln("Canceled by user.");
      n = 1;
    }
  }
  shell::request_stop();
  s.key_waiting = true;
  // Recorded even for a success, so a later Quit click or signal ends the process with this code.
  s.script_exit_code = n;
  twiddle_stop();
  if (n != 0) {
    s.main_window.panel_text = "ERROR " + std::to_string(n) + " during script!";
    s.main_window.panel_colour = error_colour;
    shell::beep();
    shell::status_end_line();
    shell::status_writeln("ERROR " + std::to_string(n) + " during script!");
  } else {
    s.main_window.panel_text = success_panel_text;
    s.main_window.panel_colour = success_colour;
    // After QU the process ends at once on success instead of waiting for Quit.
    if (s.quit_requested) halt(0);
  }
  // With only the stay-open-on-error switch, n=0 gives halt(0) and n=5 stays open; while closing,
  // the run never stays.
  const bool stay = !s.closing && (s.stay_open_switch || (s.stay_open_on_error_switch && n != 0));
  if (!stay) halt(n);
  // A stay-open run that nobody can see would wait forever, so it halts with n.
  if (s.unattended) {
    shell::status_writeln("Nobody can press Quit here: ending with exit code " + std::to_string(n) + ".");
    halt(n);
  }
  s.main_window.quit_button = true;
  // Unwinds to run_script, which catches it; the button now reads Quit, and clicking it halts with
  // script_exit_code.
  throw shell::CommandException("Halting Script...");
}

void script_delay(uint32_t ms) {
  if (ms) shell::delay_us(ms * 1000);
}

bool stop_key_pressed() {
  event_pump().pump_events();
  // A termination request, as a signal outside a run makes, ends the process with the exit code
  // already set.
  if (shell::console_state.terminating) halt(programmer_state.script_exit_code);
  return shell::app_state.stop_requested;
}

int read_stop_key() {
  // 32 means no key; otherwise the result is 256 plus the last key, so Esc (27) gives 283, which
  // is stop_key_esc.
  if (!stop_key_pressed()) return 32;
  // Clears only the request; stop_seen stays set, so the run still ends with 1.
  shell::clear_stop_request();
  programmer_state.stop_seen = true;
  return 256 + programmer_state.last_key;
}

void end_if_stopped() {
  auto& s = programmer_state;
  event_pump().pump_events();
  // A stop seen earlier still ends the run here, even after its request was cleared.
  if (!s.stop_seen && !shell::app_state.stop_requested) return;
  s.stop_seen = true;
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln("Canceled by user.");
  end_script(1);
}

void cancel_button_click() {
  auto& s = programmer_state;
  // A click once the button reads Quit ends the process with the run's code.
  if (s.main_window.quit_button) halt(s.script_exit_code);
  shell::request_stop();
  // Makes the press look like Esc to read_stop_key: 256 + 27 = 283.
  s.last_key = 27;
  s.key_waiting = true;
  s.main_window.quit_button = true;
  s.script_exit_code = 1;
  if (s.run_active) s.stop_seen = true;
}

void stop_on_signal(int sig) {
  auto& s = programmer_state;
  // Each write to a reader that went away raises SIGPIPE again: said once, or the saying never ends.
  if (sig == SIGPIPE) {
    if (s.pipe_signal_seen) return;
    s.pipe_signal_seen = true;
  }
  const std::string text = "Stopped by signal " + std::to_string(sig) + ".";
  // Outside a run, or once the run ended and shows Quit, the signal ends the program instead of
  // stopping a command.
  if (!s.run_active || s.main_window.quit_button) {
    // Outside a run nothing may show the status window any more: stderr says it.
    shell::status_end_line();
    shell::status_writeln(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    // Keeps an earlier nonzero code; otherwise the code is 128 plus the signal, so SIGTERM (15)
    // gives 143.
    if (s.script_exit_code == 0) s.script_exit_code = 128 + sig;
    // Only the first signal after the run is kept, for exit_code_after_run.
    if (!s.run_active && !s.signal_after_run) s.signal_after_run = sig;
    shell::request_termination();
    return;
  }
  shell::status_end_line();
  shell::status_writeln(text);
  shell::request_stop();
  s.stop_seen = true;
  // Only the first signal that stopped the run is recorded.
  if (!s.stop_signal) s.stop_signal = sig;
  // Acts as the stop key does: 27 makes read_stop_key return 283.
  s.last_key = 27;
  s.key_waiting = true;
}

int exit_code_after_run(int code) {
  const auto& s = programmer_state;
  // Code 0 with SIGINT (2) after the run gives 130; a nonzero code passes through unchanged.
  if (code == 0 && s.signal_after_run) return 128 + s.signal_after_run;
  return code;
}

// ---- twiddle ----

void twiddle_start() {
  auto& s = programmer_state;
  // Starts at index 1 because " -" already shows twiddle_chars[0].
  s.twiddle_index = 1;
  shell::status_write(" -");
  s.twiddle_active = true;
}

void twiddle_step() {
  auto& s = programmer_state;
  if (!s.twiddle_active) return;
  shell::status_write(std::string{'\b', twiddle_chars[s.twiddle_index]});
  s.twiddle_index = (s.twiddle_index + 1) % 4;
}

void twiddle_stop() {
  auto& s = programmer_state;
  if (!s.twiddle_active) return;
  // Index 4 is the blank in twiddle_chars; a backspace and then a space erase the spinner.
  s.twiddle_index = 4;
  shell::status_write(std::string{'\b', ' '});
  s.twiddle_active = false;
}

}  // namespace zdb::programmer
