#include "shell/command_window.h"

#include <exception>
#include <optional>

#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_tables.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/key_playback.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/target_commands.h"
#include "shell/tokenizer.h"
#include "platform/dialogs.h"
#include "platform/events.h"

namespace zdb::shell {

command_window_record command_window;

namespace {

constexpr size_t history_limit = 40;

command_window_view* view() { return command_window.view; }

void field(const std::string& text) {
  if (view()) view()->set_field_text(text);
}

void repaint_status() {
  if (view()) view()->repaint_status();
}

void apply_poll_timer() {
  if (view()) view()->apply_poll_timer(command_window.poll_timer_interval, command_window.poll_timer_enabled);
}

void restore_poll_timer(bool enabled) {
  command_window.poll_timer_interval = app_state.poll_interval;
  command_window.poll_timer_enabled = enabled;
  apply_poll_timer();
}

// Keeps cached target reads for the span of one refresh.
template <typename F>
void with_read_cache(F work) {
  struct cache_on {
    read_cache_service& cache = shell::read_cache();
    const bool was = cache.read_cache_enabled();
    cache_on() {
      if (!was) cache.invalidate_read_cache();
      cache.set_read_cache_enabled(true);
    }
    ~cache_on() {
      if (!was) cache.invalidate_read_cache();
      cache.set_read_cache_enabled(was);
    }
  } const on;
  work();
}

int code_window_count() { return window_refresh().code_window_count(); }

remote_channel_hooks g_remote;

// The requests of the remote channel that came while the command just ended ran.
void run_requests_that_stopped_a_command() {
  if (g_remote.run_requests_that_stopped_a_command) g_remote.run_requests_that_stopped_a_command();
}

std::optional<uint16_t> remote_listening_port() {
  return g_remote.listening_port ? g_remote.listening_port() : std::nullopt;
}

}  // namespace

void install_remote_channel_hooks(const remote_channel_hooks& hooks) { g_remote = hooks; }

void reset_command_window() { command_window = command_window_record{}; }

platform::service<command_dispatch_service> command_dispatch("shell::command_dispatch", "the command dispatch service");

namespace {

std::string cut_at_comment(const std::string& text) {
  const size_t semi = text.find(';');
  return semi == std::string::npos ? text : text.substr(0, semi);
}

// Entry 1 of the history, unless a macro plays.
void keep_in_history(const std::string& echo) {
  command_window.history_index = 0;
  if (gui_status.macro_playing()) return;
  auto& h = command_window.command_history;
  if (h.empty()) h.emplace_back(" ");  // entry 0, the line being typed: shutdown frees the history
  h.insert(h.begin() + 1, echo);
  while (h.size() > history_limit) h.erase(h.begin() + 20);
}

// The frame around one line's work (see execute_command_line).
void run_command_line_frame(const std::string& echo_text, const std::function<void()>& work) {
  if (app_state.busy) {
    console_state.key_waiting = true;
    app_state.stop_requested = true;
    return;
  }
  console_state.key_waiting = false;
  app_state.stop_requested = false;
  // The settings a command changes reach their files once, when it ends.
  const settings_write_scope settings;
  const bool timer_was_enabled = command_window.poll_timer_enabled;
  auto command = command_scope::running();
  // Whatever ends this line as failed or stopped, said anywhere below, fails an unattended run here.
  command_outcome outcome(trim_blanks_long(echo_text));
  command_window.poll_timer_enabled = false;
  apply_poll_timer();

  std::optional<std::string> failure;
  try {
    work();
  } catch (const CommandException& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    failure = std::string("WARNING!!!! = ") + e.what();
  } catch (...) {
    failure = "WARNING!!!! = unknown exception";
  }
  restore_poll_timer(timer_was_enabled);
  command.end();  // a busy window never gets here
  if (failure) {
    status_end_line();
    status_writeln(*failure);
    if (*failure != exiting_application_text) command_failed(*failure);
  }
  outcome.finish();
  run_requests_that_stopped_a_command();
}

void dispatch_line(const command_line& line) {
  const command_code code = line.code();
  if (code == command_code::unknown) {
    show_message(16);
  } else {
    read_cache().invalidate_read_cache();
    if (is_host_code(code))
      command_dispatch().dispatch_host_command(line);
    else
      command_dispatch().dispatch_target_command(line);
  }
  if (code != command_code::md1) window_refresh().clear_code_window_selection();
}

// A line that fits: tokenize, record, keep in the history, dispatch.
void run_fitting_line(const std::string& command, const std::string& echo_text) {
  const command_line line = parse_command_line(command, echo_text);
  const std::string echo = cut_at_comment(echo_text);
  if (line.code() != command_code::macroend) record_macro_line(echo);
  // An empty line is neither kept nor converted; the target dispatcher's default says nothing for it.
  if (command.empty()) return command_dispatch().dispatch_target_command(empty_command_line(line.raw()));
  keep_in_history(echo);
  dispatch_line(line);
}

// Echo the line, cut its comment and trim it; a line too long for the tokenizer is refused whole.
void run_line(const std::string& command_text, const std::string& echo_text) {
  status_writeln(std::string(">") + echo_marker + echo_text);
  const std::string command = trim_blanks_long(cut_at_comment(command_text));
  if (command.size() > max_line_length) {
    // Cutting it would run another command (a file of another name): refuse it whole.
    command_error("Command line too long (" + std::to_string(command.size()) + " characters, at most " +
                  std::to_string(max_line_length) + "); not executed.");
    return;
  }
  run_fitting_line(command, echo_text);
}

}  // namespace

void execute_command(const std::string& text) {
  std::string command = text;
  const int previous = core_prefix().apply_core_prefix(command);
  execute_command_line(command, text);
  core_prefix().restore_core(previous);
}

void execute_command_line(const std::string& command_text, const std::string& echo_text) {
  run_command_line_frame(echo_text, [&command_text, &echo_text] { run_line(command_text, echo_text); });
}

void run_command_text(const std::string& text) {
  const std::string status = command_window.status_text;
  const std::string typed = view() ? view()->field_text() : std::string();
  set_status_text("Executing");
  repaint_status();
  field(text);
  if (view()) {
    view()->show_and_focus_field();
    view()->repaint_field();
  }
  execute_command(text);
  set_status_text(status);
  field(typed);
}

// Nobody at the screen: a script that ends without QUIT would leave the program waiting unseen. It waits
// only while a remote peer can still reach it.
void note_script_end() {
  if (!command_window.script_ended || command_window.script_end_holds > 0 || console_state.terminating) return;
  command_window.script_ended = false;
  if (const auto port = remote_listening_port()) {
    status_writeln_and_stderr("The script ended without QUIT: waiting for requests on the remote channel (UDP port " +
                              std::to_string(*port) + "); SIGTERM ends the program.");
    return;
  }
  status_writeln_and_stderr("The script ended without QUIT and nothing else can reach the program: ending.");
  main_window_ui().close_main_window();
}

void run_macro_files(int32_t entry_level, char& key) {
  const bool played = entry_level == 0 && macro_state.level > 0;
  while (macro_state.level > entry_level) {
    const int32_t level_at_start = macro_state.level;
    key = 0;
    app_state.macro_abort = false;
    set_status_text(" MACRO Running (ESC to Abort) ...");
    repaint_status();
    field("MACRO Run (ESC to Abort)");
    if (view()) view()->repaint_field();
    gui_status.set_macro_playing(true);
    if (!console_state.terminating) platform::pump_events();

    auto going = [&] {
      return gui_status.macro_playing() && !app_state.macro_abort && !console_state.terminating &&
             macro_state.level == level_at_start;
    };
    while (going()) {
      execute_command(read_macro_line());
      if (gui_status.macro_playing() && !app_state.macro_abort && !console_state.terminating)
        platform::pump_events();
    }
    if (app_state.macro_abort || console_state.terminating) {
      if (!console_state.terminating) status_writeln("Macro file execution terminated by user.");
      close_all_macro_files();
    }
    if ((macro_state.level == 0 && !console_state.terminating) || macro_state.level != level_at_start) {
      set_status_text("Ready");
      field("");
      gui_status.set_macro_playing(false);
    }
  }
  if (played && macro_state.level == 0 && !console_state.terminating && platform::nobody_can_answer()) {
    command_window.script_ended = true;
    note_script_end();
  }
}

void schedule_command_run() {
  if (view()) view()->arm_start_timer();
}

void start_poll_timer() { restore_poll_timer(true); }

void stop_poll_timer() {
  command_window.poll_timer_enabled = false;
  apply_poll_timer();
}

void set_status_text(const std::string& text) {
  const std::string t = trim_blanks(text);
  if (upcase_str(t) == "READY" || t.empty()) {
    command_window.status_text = command_window.idle_status_text;
    command_window.showing_idle_text = true;
  } else {
    command_window.status_text = text;
    command_window.showing_idle_text = false;
  }
  if (view()) view()->show_status_text(command_window.status_text);
}

void set_idle_status_text(const std::string& text) {
  command_window.idle_status_text = trim_blanks(text).empty() ? std::string("Ready") : text;
  if (command_window.showing_idle_text) {
    command_window.status_text = command_window.idle_status_text;
    if (view()) view()->show_status_text(command_window.status_text);
  }
}

void poll_target_status() {
  if (console_state.terminating) return;
  auto& s = target_poll();
  if (!s.continually_poll_device_status()) return;
  s.check_async_reset();
  if (!s.reset_seen()) return;
  busy_wait_ms(10);
  if (s.poll_core_stopped()) {
    s.show_reset_cause();
    refresh_all_windows();
    s.set_reset_seen(false);
    return;
  }
  console_state.key_waiting = false;
  busy_wait_ms(200);
  s.set_target_running(true);
  refresh_all_windows();
  status_write("Target is currently running, press any key to halt...");
  {
    const auto command = command_scope::running();
    while (!key_pressed() && !s.poll_core_stopped() && !console_state.terminating) busy_wait_ms(5);
  }
  s.halt_core();
  status_writeln("halted.");
  read_cache().invalidate_read_cache();
  s.set_target_running(false);
  console_state.key_waiting = false;
  window_refresh().set_window_redraw();
  refresh_all_windows();
}

void redirect_key_to_command_window(char& key) {
  if (view() && !console_state.terminating) {
    view()->show_and_focus_field();
    if (key != key_escape) send_keys(std::string(1, key));
    key = 0;
    return;
  }
  beep();
}

void refresh_code_windows() {
  if (app_state.exiting) return;
  with_read_cache([] {
    auto& w = window_refresh();
    const bool redraw = w.window_redraw();
    for (int n = 1; n <= code_window_count(); ++n) {
      w.set_window_redraw_to(redraw);
      w.refresh_code_window(n);
    }
  });
}

void refresh_unheld_code_windows() {
  if (app_state.exiting) return;
  auto& w = window_refresh();
  for (int n = 1; n <= code_window_count(); ++n) {
    if (w.code_window_held(n)) continue;
    w.refresh_code_window(n);
  }
}

void refresh_all_windows() {
  if (app_state.exiting) return;
  auto& w = window_refresh();
  with_read_cache([&w] {
    refresh_code_windows();
    if (w.memory_windows_exist()) w.refresh_memory_windows();
    w.refresh_variables_windows();
  });
  if (w.cpu_window_exists()) w.refresh_cpu_window();
}

void refresh_memory_windows_only() {
  if (app_state.exiting) return;
  with_read_cache([] { window_refresh().refresh_memory_windows(); });
}

void refresh_variables_if_shown() {
  if (app_state.exiting) return;
  auto& w = window_refresh();
  if (w.any_variables_window_visible()) w.refresh_variables_windows();
}

void refresh_cpu_window() {
  auto& w = window_refresh();
  if (w.cpu_window_exists()) w.refresh_cpu_window();
}

void refresh_cpu_window_on_core_change() { window_refresh().refresh_cpu_window_on_core_change(); }

void refresh_cpu_and_stack() {
  if (app_state.quiet) return;
  refresh_cpu_window();
  window_refresh().refresh_stack_window();
}

void refresh_cpu_window_pc() {
  if (!app_state.quiet) window_refresh().refresh_cpu_window_pc();
}

void refresh_code_memory_variables() {
  if (app_state.quiet) return;
  refresh_code_windows();
  refresh_memory_windows_only();
  refresh_variables_if_shown();
}

void update_variables_windows_lists() {
  auto& w = window_refresh();
  if (w.any_variables_window_visible()) w.update_variables_windows_lists();
}

void snapshot_extra_windows() {
  window_refresh().snapshot_breakpoint_window();
  window_refresh().snapshot_stack_window();
}

void polling_on() { app_state.polling_allowed = true; }
void polling_off() { app_state.polling_allowed = false; }

void command_window_create() {
  command_window.idle_status_text = "Ready";
  command_window.showing_idle_text = true;
  command_window.commands_color = 0x800000;
  command_window.selected_text_color = 0;
  command_window.responses_color = 0;
  // The selection is drawn in the list's own colour until a colour is chosen for it.
  command_window.selection_background = command_window.list_color;
  app_state.poll_interval = 0;
  load_gui_command_table();
  load_target_command_table();
  std::string folder = app_state.default_directory;
  read_ini_string(app_state.desktop_file_name, "SETTINGS", "DEFAULT_SOURCE_PATH", app_state.program_folder, true, folder);
  app_state.default_directory = folder;
  auto& w = command_window;
  {
    const struct {
      const char* name;
      int kind;
      uint32_t fg, bg;
    } items[] = {
        {"Status Window - Dialog Commands", 0, w.commands_color, w.list_color},
        {"Status Window - Dialog Responses", 0, w.responses_color, w.list_color},
        {"Status Window - Dialog Background", 1, w.responses_color, w.list_color},
        {"Status Window - Dialog Selected", 2, w.selected_text_color, w.selection_background},
        {"Status Window - Commandbox Text", 2, w.field_text_color, w.field_color},
        {"Status Window - Status Bar", 2, w.status_text_color, w.status_color},
    };
    for (int i = 0; i < 6; ++i)
      window_colors().register_window_color(status_color_changed, items[i].name, items[i].fg, items[i].bg, i,
                                             items[i].kind);
  }
  w.history_index = 0;
  w.command_history.assign(1, " ");
}

void status_color_changed(int item, uint32_t foreground, uint32_t background) {
  auto& w = command_window;
  switch (item) {
    case 0: w.commands_color = foreground; break;
    case 1: w.responses_color = foreground; break;
    case 2: w.list_color = background; break;
    case 3:
      w.selected_text_color = foreground;
      w.selection_background = background;
      break;
    case 4:
      w.field_text_color = foreground;
      w.field_color = background;
      break;
    case 5:
      w.status_color = background;
      w.status_text_color = foreground;
      break;
    default: return;
  }
  if (view()) view()->apply_colors();
}

bool Edit1KeyPress(char& key) {
  console_state.last_key = key;
  if (key != key_escape && !gui_status.macro_playing() && !app_state.busy) {
    bool swallow = false;
    if (key == key_enter) {
      set_status_text("Executing");
      repaint_status();
      execute_command(view() ? view()->field_text() : std::string());
      field("");
      set_status_text("Ready");
      swallow = true;
    } else if (key == key_line_feed) {
      set_status_text("Ready");
      swallow = true;
    }
    run_macro_files(0, key);  // a key that started playback is used up (key = 0)
    if (swallow) key = 0;
    return key == 0;
  }
  if (gui_status.macro_playing() && key == key_escape) app_state.macro_abort = true;
  if (app_state.busy) {
    console_state.key_waiting = true;
    app_state.stop_requested = true;
  }
  key = 0;
  return true;
}

void Edit1KeyDown(history_key k) {
  auto& h = command_window.command_history;
  auto& i = command_window.history_index;
  if (k == history_key::older) {
    if (i < static_cast<int32_t>(h.size()) - 1) {
      ++i;
      if (i == 1) h[0] = view() ? view()->field_text() : std::string();
      field("");
      field(h[static_cast<size_t>(i)]);
    }
  } else if (i > 0) {
    --i;
    field("");
    field(h[static_cast<size_t>(i)]);
  }
}

void Timer1Timer() {
  if (!command_window.poll_timer_enabled || console_state.terminating || !app_state.polling_allowed) return;
  command_window.poll_timer_enabled = false;
  apply_poll_timer();
  poll_target_status();
  start_poll_timer();
}

void Timer2Timer() {
  char key = key_line_feed;
  Edit1KeyPress(key);
  note_script_end();  // a script start-up played before a command-line load
}

void Help1Click() {
  try {
    help_viewer().open_help_topic();
    return;
  } catch (const platform::service_missing&) {
    throw;
  } catch (...) {
  }
  command_error("Error opening Help File");
}

bool exception_should_show(const std::string& message) { return message != exiting_application_text; }

}  // namespace zdb::shell
