#include "programmer/script_engine.h"

#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/program_commands.h"
#include "programmer/verify_commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/command_tables.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace zdb::programmer {

ScriptReader script_reader;

namespace {

// Completed lines of the response list go out once a newer line exists, or at the end.
class TranscriptSink : public shell::OutputSink {
 public:
  TranscriptSink(std::function<void(std::string_view)> out, shell::OutputSink* inner)
      : out_(std::move(out)), inner_(inner) {
    // Only what the run writes from now on.
    printed_ = shell::output_state.output.total_added();
    clears_ = shell::output_state.output.clear_count();
  }
  void output_changed(const shell::ResponseList& list) override {
    if (list.clear_count() != clears_) {
      clears_ = list.clear_count();
      printed_ = list.total_added() - list.size();
    }
    emit(list, list.total_added() ? list.total_added() - 1 : 0);
    if (inner_) inner_->output_changed(list);
  }
  void flush(const shell::ResponseList& list) { emit(list, list.total_added()); }
  shell::OutputSink* inner() const { return inner_; }

 private:
  void emit(const shell::ResponseList& list, uint64_t upto) {
    const uint64_t first_kept = list.total_added() - list.size();
    if (printed_ < first_kept) printed_ = first_kept;
    for (; printed_ < upto; ++printed_) {
      std::string s = shell::without_markers(list.line(static_cast<size_t>(printed_ - first_kept)));
      s += '\n';
      out_(s);
    }
  }
  std::function<void(std::string_view)> out_;
  shell::OutputSink* inner_;
  uint64_t printed_ = 0;
  uint64_t clears_ = 0;
};
std::unique_ptr<TranscriptSink> transcript_;

[[noreturn]] void not_available() {
  shell::status_writeln("");
  shell::status_writeln(not_available_text);
  end_script(33);
}

void help_command() {
  shell::status_writeln("");
  shell::status_writeln("Look at file cflsh.doc for program information.");
}

void quit_command() {
  programmer_state.quit_requested = true;
  end_script(0);
}

void reset_command() {
  auto& s = programmer_state;
  s.reset_only = true;
  reset_command_table();
  module_state.module_loaded = false;
  // A failed reset ends the run inside (errors 34, 35); the table stays at its defaults either way.
  load_programming_algorithm();
}

// DE n: n decimal milliseconds, one at a time so the stop key is seen.
void delay_command(const script_line& line) {
  shell::status_writeln("");
  const std::string& w = line.word(2);
  uint32_t n = 0;
  bool ok = !w.empty() && w.size() <= 9 && w.find_first_not_of("0123456789") == std::string::npos;
  if (ok) n = static_cast<uint32_t>(std::stoul(w));
  if (!ok || n == 0) {
    shell::status_writeln("Error specifying decimal delay in milliseconds.");
    end_script(44);
  }
  shell::status_write("Delaying.");
  twiddle_start();
  for (uint32_t i = 0; i < n; ++i) {
    shell::delay_us(1000);
    const int key = read_stop_key();
    if (key == stop_key_esc || key == stop_key_alt) {
      twiddle_stop();
      shell::status_end_line();
      shell::status_writeln("Canceled by user.");
      end_script(1);
    }
  }
  twiddle_stop();
  shell::status_writeln("Done.");
}

// GO: a fresh set-up, then the application runs from the current PC; module commands need a new CM.
void go_command() {
  ProgrammingTarget& t = programming_target();
  if (!t.initialise_target_for_programming() || !t.resume()) no_background_mode();
  module_state.module_loaded = false;
  reset_command_table();
}

void dispatch(int n, const script_line& line) {
  switch (n) {
    case 1: blank_check_module(); break;
    case 2: blank_check_range(line); break;
    case 3: erase_byte_range(line); break;
    case 4: erase_word_range(line); break;
    case 5: erase_module(); break;
    case 6: program_bytes(line); break;
    case 7: program_words(line); break;
    case 8: program_module(line, false); break;
    case 10: verify_module(line, false); break;
    case 11: verify_module(line, true); break;
    case 26: verify_crc(); break;
    case 29: choose_serial_file(line); break;
    case 30: program_serial_number(); break;
    case 32: program_module(line, true); break;
    case 9: choose_module(line); break;
    case 12: upload_module(line, false); break;
    case 13: upload_module(line, true); break;
    case 14: specify_object_file(line); break;
    case 15: show_module(line); break;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: user_command(line, n); break;
    case 16: help_command(); break;
    case 17: quit_command(); break;
    case 18: reset_command(); break;
    case 25: delay_command(line); break;
    case 31: go_command(); break;
    case 28: break;  // SA: nothing to show
    default:
      if (n >= 1 && n <= 32) not_available();
      break;  // 33-35: placeholders
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string first_word(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && is_blank(line[p])) ++p;
  size_t e = p;
  while (e < line.size() && !is_blank(line[e])) ++e;
  return std::string(line.substr(p, e - p));
}

}  // namespace

// ---- state ----

void reset_programmer_state() {
  script_reader.close();
  programmer_state = programmer_state_record{};
  reset_module_state();
  object_file = object_file_record{};
  serial_file = serial_file_record{};
  program_staging = program_staging_record{};
  clear_program_pages();
  reset_module_read_cache();
  shell::reset_command_state();
  reset_default_commands();
  reset_command_table();
}

// ---- pre-check ----

namespace {

// A script that cannot be read to its end is never taken as complete.
[[noreturn]] void script_read_error(const std::string& path, const ScriptReader& r) {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln("Error reading script file " + path + " after line " + std::to_string(r.line_number()) + ": " +
                        r.error_text() + ".");
  end_script(exit_script_read_error);
}

}  // namespace

void preprocess_script(const std::string& path) {
  if (!shell::file_exists(path)) return;
  ScriptReader r;
  if (!r.open(path)) return;
  std::string line;
  for (int n = 1;; ++n) {
    if (!r.read_line(line)) {
      if (r.failed()) script_read_error(path, r);
      break;
    }
    std::string_view t = line;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (t.empty() || t.front() != ':') continue;
    const shell::command_line parsed = shell::parse_command_line(line, line);
    const std::string text = "Pre-Processing Error on line " + std::to_string(n) + " of script.('" + line + "')";
    // The programmer's table names one word and no code that takes a number: only a word it does not
    // know fails the line.
    if (parsed.code() == shell::command_code::unknown) {
      shell::status_end_line();
      shell::status_writeln(text);
      end_script(47);
    }
    shell::status_end_line();
    shell::status_writeln("Pre-processed line " + std::to_string(n) + " Ok :" + std::string(1, '\x01') + line);
  }
}

// ---- the run ----

namespace {

// A command word with a slip ("pm;", "P M"): the line's letters and digits, before a ";" or all of
// them, spell a command's code. A line that starts with ";" is a remark on purpose.
bool reads_as_command_word(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == ';') return false;
  auto squeeze = [](std::string_view t) {
    std::string out;
    for (char c : t)
      if (std::isalnum(static_cast<unsigned char>(c)))
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  const auto& s = programmer_state;
  const size_t semi = line.find(';');
  for (const std::string& t : {squeeze(line), squeeze(std::string_view(line).substr(0, semi))})
    for (int i = 1; i <= script_command_count; ++i)
      if (!t.empty() && s.commands[static_cast<size_t>(i)].code == t) return true;
  return false;
}

}  // namespace

script_line read_script_command() {
  auto& s = programmer_state;
  s.current_command = 0;
  std::string line;
  for (;;) {
    if (!script_reader.read_line(line)) {
      if (script_reader.failed()) script_read_error(s.script_path, script_reader);
      if (s.run_active) end_if_stopped();
      if (s.erased_unprogrammed) {
        shell::status_writeln("");
        shell::status_writeln("Warning - the job erased flash and programmed nothing after the erase.");
      }
      shell::status_writeln("");
      shell::status_writeln("");
      shell::status_writeln(" All programming steps completed.");
      end_script(0);
    }
    std::string w = first_word(line);
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (w.size() == 2) {
      for (int i = 1; i <= script_command_count; ++i) {
        const auto& c = s.commands[static_cast<size_t>(i)];
        if (c.code != w) continue;
        shell::status_writeln("");
        shell::status_writeln("");
        shell::status_write("CMD>" + line);
        if (size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
        if (!c.active) {
          shell::status_end_line();
          shell::status_writeln("Command is inactive for this .QAL file");
          end_script(33);
        }
        s.current_command = static_cast<uint16_t>(i);
        return script_line(std::move(line));
      }
    }
    shell::status_writeln("");
    shell::status_writeln("");
    shell::status_writeln("REM>" + line);
    // A mistyped command would otherwise pass silently as a remark.
    const bool unknown = w.size() == 2 && first_word(line) == w && std::isupper(static_cast<unsigned char>(w[0])) &&
                         std::isupper(static_cast<unsigned char>(w[1]));
    if (unknown || reads_as_command_word(line))
      shell::status_writeln("Warning - line " + std::to_string(script_reader.line_number()) + ": '" +
                            (unknown ? w : shell::trim_blanks(line)) +
                            "' is not a programmer command; read as a remark.");
  }
}

void run_script_commands() {
  auto& s = programmer_state;
  for (;;) {
    const script_line line = read_script_command();
    if (shell::console_state.terminating) return;
    auto command = shell::command_scope::running();
    shell::command_outcome outcome(line.text());
    const int n = s.current_command;
    if (n >= 1 && n <= script_command_count && s.commands[static_cast<size_t>(n)].active) {
      dispatch(n, line);
      const std::string& code = s.commands[static_cast<size_t>(n)].code;
      if (code == "EM" || code == "EB" || code == "EW") s.erased_unprogrammed = true;
      if (code == "PM" || code == "PR" || code == "PB" || code == "PW" || code == "PS") s.erased_unprogrammed = false;
    }
    // A failure said below a command that did not end the script itself still ends it, never as a success.
    if (const std::optional<std::string> why = outcome.take_failure()) {
      command.end();
      shell::status_end_line();
      shell::status_writeln_and_stderr("Command " + line.text() + " failed: " + *why);
      end_script(1);
    }
    // A stop during a command that never polled, or one that a command saw and went on from (a
    // write-back finishing its block), still ends the run.
    command.end();
    end_if_stopped();
    command.clear_stop_request();
  }
}

void run_script() {
  struct active_run {
    active_run() { programmer_state.run_active = true; }
    ~active_run() { programmer_state.run_active = false; }
  } active;
  try {
    try {
      run_script_commands();
    } catch (const shell::CommandException&) {
      // The run ended through end_script and waits for Quit.
    } catch (const std::exception& e) {
      shell::status_end_line();
      shell::status_writeln(std::string("WARNING!!!! = ") + e.what());
      end_script(exit_foreign_exception);
    }
  } catch (const shell::CommandException&) {
  }
}

// ---- transcript ----

void start_transcript(std::function<void(std::string_view)> out) {
  if (!out)
    out = [](std::string_view t) {
      // A reader that went away (a closed pipe, a dead tee) is written no more: every write would raise
      // SIGPIPE again. The run goes on to its end without it.
      auto& s = programmer_state;
      if (s.output_lost) return;
      if (std::fwrite(t.data(), 1, t.size(), stdout) != t.size() || std::fflush(stdout) != 0) {
        s.output_lost = true;
        std::clearerr(stdout);
      }
    };
  shell::OutputSink* inner = &shell::command_output();
  if (transcript_ && inner == transcript_.get()) inner = transcript_->inner();
  transcript_ = std::make_unique<TranscriptSink>(std::move(out), inner);
  shell::command_output.install(*transcript_);
}

void stop_transcript() {
  if (!transcript_) return;
  transcript_->flush(shell::output_state.output);
  if (&shell::command_output() == transcript_.get()) shell::command_output.restore(transcript_->inner());
  transcript_.reset();
}

}  // namespace zdb::programmer
