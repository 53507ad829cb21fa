// Macro files: the stack of open files (at most 10), the commands that play and stop them, and
// the recording of typed commands into a macro file.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "shell/command_line.h"
#include "platform/service.h"

namespace zdb::shell {

inline constexpr int32_t max_macro_files = 10;

struct macro_state_record {
  int32_t level = 0;  // open files; the innermost is slot level
  std::array<std::unique_ptr<std::ifstream>, max_macro_files + 1> files;  // 1..10
  std::array<std::string, max_macro_files + 1> names;
  std::unique_ptr<std::ofstream> recording;
  std::string recording_name;
};
extern macro_state_record macro_state;
void reset_macro_state();

// False when the file could not be pushed (nesting full, or it did not open or cannot be read);
// reason then holds the system's reason.
bool open_macro_file(const std::string& name, std::string* reason = nullptr);
std::string read_macro_line();
void close_macro_file();
void close_all_macro_files();

void script_command(const command_line& line);
void stop_macros();
void start_macro_recording(const command_line& line);
void end_macro_recording();
// Records a typed command through macro_recorder.
void record_macro_line(const std::string& line);

// Where typed commands are recorded (the windows and the assembler record theirs too).
class macro_recorder_service {
 public:
  virtual ~macro_recorder_service() = default;
  virtual void record_macro_line(const std::string& line) = 0;
};
extern platform::service<macro_recorder_service> macro_recorder;
// The programs' recorder: into the open macro file while recording and not playing.
class macro_file_recorder final : public macro_recorder_service {
 public:
  void record_macro_line(const std::string& line) override;
};

// Generic three-button question: 1..3 for the button chosen, -1 for Esc or a count out of range.
int show_message_dialog(const std::string& title, const std::string& text, int count,
                        const std::string& caption1, const std::string& caption2 = {},
                        const std::string& caption3 = {});

// For a file that already exists: the mode typed as the third parameter (one letter, upper-cased),
// or 0 when none was typed.
char typed_file_mode(const command_line& line);
// Asks whether an existing file is overwritten ('R') or appended to ('A'); 0 when cancelled.
char ask_overwrite_or_append(const std::string& title);
// The C library's text for the last input/output error.
std::string io_error_text();
// The name as it stands on disk: separators converted and, when only a spelling of another case
// exists, that spelling (every lookup here ignores case, so opening must too).
std::string existing_spelling(const std::string& name);

}  // namespace zdb::shell
