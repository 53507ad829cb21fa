/*
 * Holds the shell's global application state and the helpers that change it: scoped busy and quiet
 * flags, failure reporting per command line, program exit, menu and toolbar enabling, and file
 * lookup. A command_outcome brackets one command line. It sets aside any outer failure and counts
 * the line as running. On finish it prints the line's first failure to stderr when nobody can
 * answer, then restores the outer failure.
 */
#include "shell/app_state.h"

#include <filesystem>

#include "shell/command_services.h"
#include "shell/hr_timer.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include <cstdio>
#include <system_error>
#include <utility>

namespace zdb::shell {

namespace fs = std::filesystem;

app_state_record app_state;
Tgui_status gui_status;

namespace {

void (*g_exit_hook)() = nullptr;

// An existing regular file; a name whose letters differ only in case from one on disk becomes that name.
bool file_present(std::string& name) {
  // The error_code overloads make filesystem errors count as an absent file instead of throwing.
  std::error_code ec;
  if (name.empty()) return false;
  if (fs::is_regular_file(fs::path(name), ec)) return true;
  auto found = platform::find_existing_path(name, {}, std::string::npos);
  if (!found || !fs::is_regular_file(*found, ec)) return false;
  name = found->string();
  return true;
}

bool folder_present(const std::string& name) {
  std::error_code ec;
  return fs::is_directory(fs::path(name), ec);
}

void control(std::string_view name, bool enabled) {
  main_window_ui().set_control_enabled(name, enabled);
}

std::string trim_copy(std::string_view s) {
  // Every control character and space counts as blank, so a name ending in CR or a tab is trimmed
  // too.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

void request_termination() {
  // A second request returns at once, so the message loop is asked to terminate only once.
  if (console_state.terminating) return;
  console_state.terminating = true;
  message_loop().request_terminate();
}

// The earlier busy flag is saved for end(), so nested scopes unwind to the value each one found.
command_scope::command_scope(bool busy) : was_busy_(app_state.busy) { app_state.busy = busy; }

void command_scope::clear_stop_request() { app_state.stop_requested = false; }

void command_scope::end() {
  // Later calls do nothing, so the saved flag is restored only once.
  if (ended_) return;
  ended_ = true;
  app_state.busy = was_busy_;
}

quiet_scope::quiet_scope(bool quiet, bool hold_polling)
    : was_quiet_(app_state.quiet), was_polling_(app_state.polling_allowed), hold_polling_(hold_polling) {
  if (hold_polling) app_state.polling_allowed = false;
  if (quiet) app_state.quiet = true;
}

quiet_scope::~quiet_scope() {
  // Polling is put back only if this scope held it, while quiet always returns to its earlier
  // value.
  if (hold_polling_) app_state.polling_allowed = was_polling_;
  app_state.quiet = was_quiet_;
}

void request_stop() { app_state.stop_requested = true; }
void clear_stop_request() { app_state.stop_requested = false; }

void reset_command_state() {
  app_state.stop_requested = false;
  app_state.busy = false;
  app_state.command_failure.reset();
  app_state.command_lines_running = 0;
}

void set_quiet(bool quiet) { app_state.quiet = quiet; }
void set_exiting(bool exiting) { app_state.exiting = exiting; }
void abort_macros() { app_state.macro_abort = true; }
void fail_run(int exit_code) { app_state.exit_code = exit_code; }

namespace {

void fail_unattended_line(const std::string& line, std::string_view cause) {
  if (!platform::nobody_can_answer()) return;
  // The first unattended failure sets exit code 1, but a code set earlier, for example by
  // fail_run, is kept.
  if (app_state.exit_code == 0) app_state.exit_code = 1;
  // For example, line "load x" with cause "no file\n" prints: Command "load x" failed: no file.
  std::string text = line.empty() ? std::string(cause) : "Command \"" + line + "\" failed: " + std::string(cause);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void command_failed(std::string_view cause) {
  // An empty cause still counts as a failure and reads "failed".
  if (cause.empty()) cause = "failed";
  // Outside any command line there is nothing to collect the failure, so it is reported at once.
  if (app_state.command_lines_running == 0) {
    fail_unattended_line("", cause);
    return;
  }
  // Only a line's first failure is kept, and later causes are dropped.
  if (!app_state.command_failure) app_state.command_failure = std::string(cause);
}

command_outcome::command_outcome(std::string line)
    : line_(std::move(line)), outer_(std::exchange(app_state.command_failure, std::nullopt)) {
  ++app_state.command_lines_running;
}

void command_outcome::finish() {
  if (finished_) return;
  finished_ = true;
  --app_state.command_lines_running;
  // The failure is reported only here. The destructor without finish() restores the outer failure
  // silently.
  if (app_state.command_failure) fail_unattended_line(line_, *app_state.command_failure);
  app_state.command_failure = std::move(outer_);
}

std::optional<std::string> command_outcome::take_failure() {
  // The failure is removed, so a later finish() does not print it.
  return std::exchange(app_state.command_failure, std::nullopt);
}

command_outcome::~command_outcome() {
  if (finished_) return;
  --app_state.command_lines_running;
  app_state.command_failure = std::move(outer_);
}

void set_source_path(std::string path) { app_state.source_path = std::move(path); }
void set_desktop_file_name(std::string name) { app_state.desktop_file_name = std::move(name); }
void set_program_folder(std::string folder) { app_state.program_folder = std::move(folder); }
void set_instance_message(uint16_t message) { app_state.instance_message = message; }

// The stop, macro-abort and key-waiting flags are set before the hook runs, and the throw then
// unwinds the running command, so this never returns.
void exit_application() {
  app_state.exiting = true;
  console_state.key_waiting = true;
  app_state.stop_requested = true;
  app_state.macro_abort = true;
  if (g_exit_hook) g_exit_hook();
  request_termination();
  throw CommandException(exiting_application_text);
}

void shell_application_exit::exit_application() { shell::exit_application(); }

void install_exit_hook(void (*hook)()) { g_exit_hook = hook; }

void Tgui_status::set_log_open(bool value) {
  if (value == log_open_) return;
  log_open_ = value;
  control("SpeedButton10", !value);
  control("OpenLogfile1", !value);
  control("SpeedButton15", value);
  control("CloseLogfile1", value);
}

void Tgui_status::set_macro_recording(bool value) {
  if (value == macro_recording_) return;
  macro_recording_ = value;
  control("SpeedButton9", !value);
  control("RecordMacro1", !value);
  control("SpeedButton14", value);
  control("StopMacro1", value);
}

void Tgui_status::set_macro_playing(bool value) {
  if (value == macro_playing_) return;
  macro_playing_ = value;
  control("SpeedButton7", !value);
  control("PlayMacro1", !value);
  // Recording shares the stop controls, so they stay enabled while either recording or playing is
  // active.
  const bool stop = value || macro_recording_;
  control("SpeedButton14", stop);
  control("StopMacro1", stop);
}

std::string add_trailing_separator(std::string_view folder) {
  std::string s(folder);
  // An empty folder stays empty, so a bare name is never turned into an absolute path.
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string folder_part(std::string_view name) {
  const std::string s = platform::convert_separators(name);
  const size_t slash = s.rfind('/');
  // The slash is kept: "a/b.c" gives "a/" here and "b.c" from file_part. A name with no slash
  // gives "" here and the whole name there.
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

std::string file_part(std::string_view name) {
  const std::string s = platform::convert_separators(name);
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// No drive letters here: every drive is ready.
bool drive_ready(std::string_view, bool) { return true; }

bool path_folder_present(std::string_view path) {
  // With checks off, every folder counts as present.
  if (!app_state.checks_enabled) return true;
  std::string folder = folder_part(path);
  return folder.empty() || folder_present(folder);
}

void check_default_directory() {
  // Checks are switched on first so the probe is really tested. If the program folder is missing,
  // checks stay off and the default directory becomes the program folder.
  app_state.checks_enabled = true;
  const std::string probe = add_trailing_separator(app_state.program_folder) + "test.tst";
  if (!path_folder_present(probe) || !drive_ready(probe, false)) {
    app_state.checks_enabled = false;
    app_state.default_directory = app_state.program_folder;
  }
}

std::string program_file(std::string_view file) {
  return add_trailing_separator(app_state.program_folder) + std::string(file);
}

namespace {

bool find_file_impl(std::string& name, size_t max_length, std::string& default_directory) {
  const std::string probe = add_trailing_separator(default_directory) + "test.tst";
  // An unusable default directory is replaced in place. Through find_file this changes
  // app_state.default_directory, while find_file_from changes only its copy.
  if (!drive_ready(probe, false) || !path_folder_present(probe)) default_directory = app_state.program_folder;
  std::string trimmed = platform::convert_separators(trim_copy(name));
  const bool here = file_present(trimmed);
  // A name found as given, or one that carries a folder, is settled here and never retried in the
  // other folders.
  if (here || !folder_part(trimmed).empty()) {
    const bool found = here && trimmed.size() <= max_length;
    if (found) name = trimmed;
    return found;
  }
  const std::string part = file_part(trimmed);
  // The default directory is tried before the program folder, and the first hit wins.
  for (const std::string& folder : {default_directory, app_state.program_folder}) {
    std::string candidate = add_trailing_separator(folder) + part;
    if (file_present(candidate)) {
      // A name that does not fit is not found rather than silently cut.
      if (candidate.size() > max_length) return false;
      name = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool find_file(std::string& name, size_t max_length) {
  return find_file_impl(name, max_length, app_state.default_directory);
}

bool find_file_long(std::string& name) { return find_file_impl(name, std::string::npos, app_state.default_directory); }

bool find_file_from(std::string& name, const std::string& default_directory) {
  std::string dd = default_directory;
  // The copy keeps the caller's directory from being replaced, and the limit is 255 characters.
  return find_file_impl(name, 255, dd);
}

// Tries each semicolon-separated entry in order with the name's bare file part. For example,
// "src;lib" with "x/y.c" tries "src/y.c" and then "lib/y.c". An empty entry tries the bare name as
// it stands.
std::string find_on_source_path(std::string_view name) {
  const std::string part = file_part(name);
  std::string_view rest = app_state.source_path;
  if (rest.empty()) return {};
  while (true) {
    const size_t semi = rest.find(';');
    const std::string entry = platform::convert_separators(rest.substr(0, semi));
    std::string candidate = add_trailing_separator(entry) + part;
    if (file_present(candidate)) return candidate;
    // The last entry has no semicolon after it, so the search ends after it.
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return {};
}

}  // namespace zdb::shell
