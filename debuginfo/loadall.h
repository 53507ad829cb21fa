// The load front end: finds the reader that recognises a file, empties the current core's
// store and lets that reader fill it, then builds the trees and reports totals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/service.h"
#include "debuginfo/reader_interface.h"

namespace zdb::debuginfo {

enum load_mode : uint8_t { load_object_only = 0, load_debug_only = 1, load_object_and_debug = 2 };

// What the front end needs of the layers above it; the wiring installs it.
class loadall_host_service {
 public:
  virtual ~loadall_host_service() = default;
  // The open dialog and file search. False when no file results; not_found is then set when a
  // given name was not found (else nothing was chosen).
  virtual bool get_file_name(std::string& name, const std::string& title, const std::string& filter,
                             bool& not_found) = 0;
  // Reads register numbers and pointer sizes for the current core's store; false when the
  // settings file is missing.
  virtual bool load_register_enumerations() = 0;
};
extern platform::service<loadall_host_service> loadall_host;

// The shell's open dialog and the register enumerations file.
loadall_host_service& shell_loadall_host();

// Unattended loads (benchmarks, fuzzing): no dialog, no windows, no register enumerations.
class no_loadall_host final : public loadall_host_service {
 public:
  bool get_file_name(std::string&, const std::string&, const std::string&, bool&) override { return false; }
  bool load_register_enumerations() override { return false; }
};

inline constexpr std::string_view load_dialog_title = "Specify Object/Debug File to Load";

// How the front end reports: the flash programmer's build names no detected file type.
struct load_front_end_options {
  bool report_detected_type = true;
};
load_front_end_options& load_front_end();
void set_report_detected_type(bool on);

// What one load did: the reader that took the file and what it brought, or why it failed, in the words
// the command window showed (the first failure's; "Error during load." follows it there).
struct load_verdict {
  bool loaded = false;
  uint16_t reader = 0;  // 1..4; 0 when no reader took the file
  std::string reader_name;
  uint32_t object_records = 0;
  uint32_t object_bytes = 0;
  std::string cause;  // empty when loaded
  // The reader's own verdict at the end of the load: its error number (0 for none) and that error's text.
  uint8_t reader_error = 0;
  std::string reader_error_text;
};

load_verdict load_file(std::string& file_name, uint8_t mode);
// The two halves of load_file. Choosing asks for or resolves the file and writes the abort line when none
// results (and gives it as `refused`); a caller that empties anything before a load does it only once a
// file was chosen, so that a cancelled dialog changes nothing.
bool choose_load_file(std::string& file_name, std::string* refused = nullptr);
load_verdict load_chosen_file(const std::string& file_name, uint8_t mode);
// A file that is there but cannot be read fails the load with "Read error in <file>: <reason>", on stderr
// too, in place of the reader's or the "not found" text; with nobody at the screen the run then ends
// non-zero.
load_verdict do_load(const std::string& file_name, uint8_t mode);
// The reader whose format test accepts the session's file (1..4), 0 when none.
uint16_t find_debug_dll(reader_session& session);
void free_debug_information();
void init_debug_dll_table();
void init_debug_store();   // the current core's store
void close_debug_store();  // the current core's store
// Start-up and shutdown of both cores' stores.
void init_debug_stores();
void close_debug_stores();

}  // namespace zdb::debuginfo
