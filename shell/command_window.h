// The command window's logic: one route for every command line, the history, macro playback,
// the status text, the poll timer and the refresh routines. The form only mirrors this state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/command_services.h"
#include "platform/service.h"

namespace zdb::shell {

inline constexpr char key_enter = '\r';
inline constexpr char key_line_feed = '\n';
inline constexpr char key_escape = 27;
inline constexpr char echo_marker = 1;
// Said by target commands while no target side is plugged in, so nothing looks like success.
inline constexpr const char* no_target_link_text = "Target commands are not available: no target link.";

// What the command window's form does for the model. A fake stands in for tests.
class command_window_view {
 public:
  virtual ~command_window_view() = default;
  virtual void show_status_text(const std::string& text) = 0;
  virtual std::string field_text() = 0;
  virtual void set_field_text(const std::string& text) = 0;
  virtual void repaint_status() {}
  virtual void repaint_field() {}
  virtual void show_and_focus_field() {}
  virtual void apply_poll_timer(uint16_t interval, bool enabled) = 0;
  virtual void arm_start_timer() {}
  virtual void apply_colors() {}  // from the colour fields of command_window
};

struct command_window_record {
  command_window_view* view = nullptr;  // no command window while null
  std::vector<std::string> command_history{" "};
  int32_t history_index = 0;
  std::string idle_status_text = "Ready";
  bool showing_idle_text = true;
  std::string status_text;  // what the status panel shows
  bool poll_timer_enabled = false;
  uint16_t poll_timer_interval = 0;
  uint32_t commands_color = 0x800000;
  uint32_t responses_color = 0;
  uint32_t selected_text_color = 0;
  // Colours of the list, the selection, the command field and the status panel (0x00BBGGRR).
  uint32_t list_color = 0xFFFFFF;
  uint32_t selection_background = 0x800000;
  uint32_t field_text_color = 0x800000;
  uint32_t field_color = 0xFFFFFF;
  uint32_t status_text_color = 0xFF0000;
  uint32_t status_color = 0xF0F0F0;
  // A script played to its end without QUIT, and what start-up still has to run after it.
  bool script_ended = false;
  int script_end_holds = 0;
};
extern command_window_record command_window;
void reset_command_window();

// The handlers behind the command window: a tokenized line goes to the target or the host dispatcher
// by its code. The debugger's dispatchers, above all the handlers, serve it; a program without them
// leaves it out, and a line run there says that the service is not installed.
class command_dispatch_service {
 public:
  virtual ~command_dispatch_service() = default;
  virtual void dispatch_target_command(const command_line& line) = 0;  // codes 0..903 and the empty line
  virtual void dispatch_host_command(const command_line& line) = 0;    // codes 1180 and up
};
extern platform::service<command_dispatch_service> command_dispatch;

// The remote channel (shell/udp_channel.h), which installs these: the port it listens on (none while no
// channel is open), and the run of the requests that stopped a command, once each command line has ended.
struct remote_channel_hooks {
  std::optional<uint16_t> (*listening_port)() = nullptr;
  void (*run_requests_that_stopped_a_command)() = nullptr;
};
void install_remote_channel_hooks(const remote_channel_hooks& hooks);

// Every source of command lines calls these; execute_command applies the "Z1"/"Z0" prefix first.
// A line runs inside its frame: a line that comes while another command runs is dropped and asks that
// command to stop. Otherwise it runs busy, with the poll timer held off and the settings written once at
// the end: echoed, its comment cut, recorded for a macro, kept in the history, tokenized and dispatched.
// An exception it raises ends the partial line and is written (a CommandException's text, any other as
// "WARNING!!!! = ..."), and the line's outcome is reported.
void execute_command(const std::string& text);
void execute_command_line(const std::string& command_text, const std::string& echo_text);
void run_command_text(const std::string& text);
void run_macro_files(int32_t entry_level, char& key);
// With nobody at the screen, a script that ended without QUIT is said on stderr once start-up has nothing
// more to run, and the program ends unless the open remote channel can still reach it.
void note_script_end();
// Start-up work that runs after the script (a command-line load) holds that back while it lives.
class script_end_hold {
 public:
  script_end_hold() { ++command_window.script_end_holds; }
  ~script_end_hold() { --command_window.script_end_holds; }
  script_end_hold(const script_end_hold&) = delete;
  script_end_hold& operator=(const script_end_hold&) = delete;
};
void schedule_command_run();
void start_poll_timer();
void stop_poll_timer();
void set_status_text(const std::string& text);
void set_idle_status_text(const std::string& text);
void poll_target_status();
void redirect_key_to_command_window(char& key);

// The refresh routines: every layer refreshes windows through these, and they reach the windows only
// through the window_refresh seam.
void refresh_all_windows();
void refresh_code_windows();
void refresh_unheld_code_windows();
void refresh_memory_windows_only();
void refresh_variables_if_shown();
void refresh_cpu_window();                 // when there is one
void refresh_cpu_window_on_core_change();  // a core started or stopped
void refresh_cpu_and_stack();              // unless QUIET
void refresh_cpu_window_pc();              // unless QUIET
void refresh_code_memory_variables();      // unless QUIET
void update_variables_windows_lists();     // when a variables window is shown
void snapshot_extra_windows();

void polling_on();
void polling_off();

// Form handlers in model form. Key handlers return true when the key was swallowed.
void command_window_create();
void status_color_changed(int item, uint32_t foreground, uint32_t background);
bool Edit1KeyPress(char& key);
enum class history_key { older, newer };
void Edit1KeyDown(history_key key);
void Timer1Timer();
void Timer2Timer();
void Help1Click();
// The application's exception display: silent for the exit of exit_application.
bool exception_should_show(const std::string& message);

}  // namespace zdb::shell
