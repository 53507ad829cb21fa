/*
 * Plays macro files from a stack of open input streams kept in macro_state, where slots 1..level
 * are in use and slot level is the innermost, and records typed commands into a single output
 * file. open_macro_file pushes a file onto the stack. read_macro_line takes lines from the
 * innermost file and pops it at its end, so playing falls back to the file that ran it, while a
 * read error closes the whole stack. start_macro_recording opens the recording file,
 * record_macro_line appends to it through the macro_recorder service only when nothing plays, and
 * end_macro_recording writes a last newline and closes it. show_message_dialog sends questions
 * with one to three buttons to the message_dialog_form service.
 */
#include "shell/macros.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/message_dialog.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace zdb::shell {

macro_state_record macro_state;

// When errno is 0 the text falls back to "I/O error", so callers clear errno just before the
// operation whose failure they report; otherwise a stale value from an earlier call would be
// shown.
std::string io_error_text() { return errno ? std::strerror(errno) : "I/O error"; }

// platform::find_existing_path is asked only when the converted path does not exist. If it finds
// nothing, the converted path comes back unchanged and the open that follows fails with the
// system's own reason. Passing ec keeps exists from throwing.
std::string existing_spelling(const std::string& name) {
  std::string path = platform::convert_separators(name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    if (auto found = platform::find_existing_path(path, {}, std::string::npos)) path = found->string();
  return path;
}

// For example "macrostart x.mac a" gives 'A'. An empty or longer third word gives 0, and the
// caller then asks.
char typed_file_mode(const command_line& line) {
  const std::string& p3 = line.word(3);
  return p3.size() == 1 ? upcase_char(p3[0]) : 0;
}

// Button 1 gives 'R' and button 2 gives 'A'. Cancel (3) and Esc (-1) both give 0.
char ask_overwrite_or_append(const std::string& title) {
  const int b = show_message_dialog(
      title,
      "The specified file already exists. Do you want to Overwrite the file, Append to the file, or Cancel the Operation?",
      3, "&Overwrite", "&Append", "&Cancel");
  return b == 1 ? 'R' : b == 2 ? 'A' : 0;
}

// Each input stream is closed first. Assigning a fresh record then drops the recording stream and
// sets level back to 0.
void reset_macro_state() {
  for (auto& f : macro_state.files) f.reset();
  macro_state = macro_state_record{};
}

platform::service<message_dialog_view> message_dialog_form("shell::message_dialog_form", "shell::message_dialog_form");

// The count is checked here as well as in ask_through_platform_dialogs, so a replacement dialog
// service never receives a count outside 1..3.
int show_message_dialog(const std::string& title, const std::string& text, int count, const std::string& caption1,
                        const std::string& caption2, const std::string& caption3) {
  if (count < 1 || count > 3) return -1;
  return message_dialog_form().run_message_dialog(title, text, count, caption1, caption2, caption3);
}

int platform_message_dialog::run_message_dialog(const std::string& title, const std::string& text, int count,
                                                const std::string& caption1, const std::string& caption2,
                                                const std::string& caption3) {
  return ask_through_platform_dialogs(title, text, count, caption1, caption2, caption3);
}

// Captions past count are dropped, so count 2 shows {caption1, caption2}. choice_box's 0-based
// index becomes 1-based, and any index outside 0..count-1, such as Esc, becomes -1.
int ask_through_platform_dialogs(const std::string& title, const std::string& text, int count,
                                 const std::string& caption1, const std::string& caption2,
                                 const std::string& caption3) {
  if (count < 1 || count > 3) return -1;
  std::vector<std::string> buttons{caption1, caption2, caption3};
  buttons.resize(static_cast<size_t>(count));
  const int chosen = platform::dialogs().choice_box(title, text, platform::MsgIcon::None, buttons);
  return chosen < 0 || chosen >= count ? -1 : chosen + 1;
}

bool open_macro_file(const std::string& name, std::string* reason) {
  if (macro_state.level >= max_macro_files) {
    command_error("Too many script files nested ... Command ignored");
    if (reason) *reason = "too many script files nested";
    return false;
  }
  // The new file's slot is one above the current level: with nothing open, level 0 gives slot 1.
  const int32_t slot = macro_state.level + 1;
  const std::string path = existing_spelling(name);
  errno = 0;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  // A folder opens but cannot be read: it would play as an empty file.
  if (*file) file->peek();
  // Three failures count: the stream did not open, a hard error occurred, or a failed read did not
  // come from end of file, as with a folder. An empty file sets eof together with fail on the peek
  // and is still accepted.
  if (file->bad() || !file->is_open() || (file->fail() && !file->eof())) {
    // The slot never opened, so there is nothing to close: the level stays as it was.
    const std::string why = io_error_text();
    status_writeln("Macro File Error : " + why + " (" + name + ")");
    if (reason) *reason = why;
    return false;
  }
  // The flags from the peek are cleared. An empty file then reaches eof on read_macro_line's first
  // peek and is popped there.
  file->clear();
  macro_state.level = slot;
  macro_state.files[static_cast<size_t>(slot)] = std::move(file);
  macro_state.names[static_cast<size_t>(slot)] = name;
  return true;
}

namespace {

// A file that cannot be read to its end stops every macro that plays: the rest of the run would
// build on commands that never ran. With nobody to see it, the program ends and says it failed.
void macro_read_failed(const std::string& name, int error) {
  const std::string why = error ? std::strerror(error) : "I/O error";
  status_writeln_and_stderr("Macro File Error : " + why + " (" + name + ")");
  close_all_macro_files();
  if (platform::nobody_can_answer()) {
    app_state.exit_code = 1;
    main_window_ui().close_main_window();
  }
}

}  // namespace

// An empty string comes back when no file is open, when the innermost file has ended (it is
// popped, so the next call reads the enclosing file), or after a read error. A blank line in the
// file reads the same way.
std::string read_macro_line() {
  if (macro_state.level == 0) return {};
  const size_t slot = static_cast<size_t>(macro_state.level);
  auto& f = *macro_state.files[slot];
  errno = 0;
  // End of file without the bad flag is the normal end of this file.
  if (f.peek() == std::char_traits<char>::eof()) {
    if (f.bad()) {
      macro_read_failed(macro_state.names[slot], errno);
      return {};
    }
    close_macro_file();
    return {};
  }
  // A line ends at LF, CR LF or a CR alone (old Mac text), as a Flshw job's lines do.
  std::string line;
  // Both "a\r\nb" and "a\rb" read as "a" and then "b". A last line with no line end is still
  // returned.
  for (int c = f.get(); c != std::char_traits<char>::eof() && c != '\n'; c = f.get()) {
    if (c == '\r') {
      if (f.peek() == '\n') f.get();
      break;
    }
    line += static_cast<char>(c);
  }
  if (f.bad()) {
    macro_read_failed(macro_state.names[slot], errno);
    return {};
  }
  // Not cut: a line too long to run is refused whole by the command window.
  return trim_blanks_long(line);
}

// This pops only the innermost slot. The playing flag is cleared only when the last file closes,
// or when nothing was open to begin with.
void close_macro_file() {
  if (macro_state.level > 0) {
    const size_t slot = static_cast<size_t>(macro_state.level);
    --macro_state.level;
    if (macro_state.level == 0) gui_status.set_macro_playing(false);
    macro_state.files[slot].reset();
    macro_state.names[slot].clear();
  } else {
    gui_status.set_macro_playing(false);
  }
}

void close_all_macro_files() {
  while (macro_state.level > 0) close_macro_file();
}

// While a macro plays, a script command with no file name shows message 36 instead of opening a
// file dialog.
void script_command(const command_line& line) {
  if (gui_status.macro_playing() && line.count() < 2) {
    show_message(36);
    return;
  }
  if (macro_state.level >= max_macro_files) {
    command_error("Too many script files nested ... Command ignored");
    return;
  }
  const std::string given = line.word(2);
  std::string name = given;
  // If the first dialog fails with a file_dialog_status other than 2, the command stops. With
  // status 2 it retries from the typed name, using a filter that lists *.zdb first.
  if (!get_file_name(name, 255, "Specify MACRO File to Execute", "Macro/Script File (*.mac) | *.mac;*.zdb;*.scr",
                     app_state.default_directory, 255, false)) {
    if (desktop_state.file_dialog_status != 2) {
      command_error("Macro aborted - No file specified.");
      return;
    }
    name = given;
    if (!get_file_name(name, 255, "Specify MACRO File to Execute", "Macro/Script File (*.mac) | *.zdb;*.mac;*.scr",
                       app_state.default_directory, 255, false)) {
      command_error(desktop_state.file_dialog_status == 2
                        ? file_not_found_text("Macro aborted - ", "Macro aborted - File not found.")
                        : "Macro aborted - No file specified.");
      return;
    }
  }
  // The result is not checked, because open_macro_file already writes its own failure to the
  // status window.
  open_macro_file(name);
}

// The playing flag is also cleared here when no file was open, a case close_all_macro_files does
// not reach.
void stop_macros() {
  close_all_macro_files();
  gui_status.set_macro_playing(false);
}

// Recording is refused while a macro plays (message 32) or while a recording already runs (message
// 31).
void start_macro_recording(const command_line& line) {
  if (macro_state.level > 0) {
    show_message(32);
    return;
  }
  if (gui_status.macro_recording()) {
    show_message(31);
    return;
  }
  std::string name = line.word(2);
  if (!get_new_file_name(name, 255, "Specify MACRO File to Record", "Macro/Script File (*.mac) | *.mac",
                         app_state.default_directory, 255, false)) {
    command_error(desktop_state.file_dialog_status == 2 ? "Macro recording aborted - Invalid file specified."
                                                        : "Macro recording aborted - No file specified.");
    return;
  }
  // Modes are 'N' for a new file, 'A' to append and 'R' to overwrite. A typed mode other than 'A'
  // or 'R' ends the command without a message.
  char mode = 'N';  // a new file
  if (file_exists(name)) {
    name = existing_spelling(name);
    mode = typed_file_mode(line);
    if (!mode) {
      mode = ask_overwrite_or_append("Macro Already Exists!");
      if (!mode) {
        command_error("Macro recording canceled. File not open.");
        return;
      }
    }
    if (mode != 'A' && mode != 'R') return;
  }
  errno = 0;
  // Only 'A' appends; 'N' and 'R' both truncate.
  auto file = std::make_unique<std::ofstream>(existing_spelling(name),
                                              mode == 'A' ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
  if (!*file) {
    command_error("File Error : " + io_error_text());
    gui_status.set_macro_recording(false);
    return;
  }
  macro_state.recording = std::move(file);
  macro_state.recording_name = name;
  gui_status.set_macro_recording(true);
  status_writeln(mode == 'A' ? std::string("Macro recording started. Appending to file.")
                             : "Macro recording started.(" + name + ")");
}

void end_macro_recording() {
  if (!gui_status.macro_recording()) {
    command_error("Error : Macro recording not in progress.");
    return;
  }
  gui_status.set_macro_recording(false);
  // Moving the stream out empties macro_state.recording, so record_macro_line stops writing at
  // once, before the close is checked.
  auto file = std::move(macro_state.recording);
  if (!file) return;
  errno = 0;
  *file << "\n";
  file->close();
  if (file->fail())
    command_error("Error while closing file - " + io_error_text());
  else
    status_writeln("Macro recording ended.");
}

platform::service<macro_recorder_service> macro_recorder("shell::macro_recorder", "the macro recorder");

void record_macro_line(const std::string& line) { macro_recorder().record_macro_line(line); }

// Nothing is recorded while a macro plays, so the commands a macro runs are not written back into
// the file. Each line is flushed, and a failed write ends the recording.
void macro_file_recorder::record_macro_line(const std::string& line) {
  if (!gui_status.macro_recording() || gui_status.macro_playing() || !macro_state.recording) return;
  *macro_state.recording << line << "\n";
  macro_state.recording->flush();
  if (!*macro_state.recording) {
    command_error("I/O Error while writing to MACRO file - Closing File.");
    end_macro_recording();
  }
}

}  // namespace zdb::shell
