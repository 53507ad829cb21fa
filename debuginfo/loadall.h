// The load front end: finds the reader that recognises a file, empties the current core's
// store and lets that reader fill it, then builds the trees and reports totals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zdb::debuginfo {

enum load_mode : uint8_t { load_object_only = 0, load_debug_only = 1, load_object_and_debug = 2 };

// What the front end needs of the layers above it; all may stay empty.
struct loadall_hooks_record {
  // Replaces the shared open dialog and file search (tests). False when no file results;
  // not_found is then set when a given name was not found (else nothing was chosen).
  std::function<bool(std::string& name, const std::string& title, const std::string& filter, bool& not_found)>
      get_file_name;
  std::function<void()> refresh_variables_windows;  // any variables window visible: update its lists
  // Reads register numbers and pointer sizes for the current core's store; false when the
  // settings file is missing.
  std::function<bool()> load_register_enumerations;
};
extern loadall_hooks_record loadall_hooks;

inline constexpr std::string_view load_dialog_title = "Specify Object/Debug File to Load";

bool load_file(std::string& file_name, uint8_t mode);
bool do_load(const std::string& file_name, uint8_t mode);
uint16_t find_debug_dll();
void free_debug_information();
void init_debug_dll_table();
void init_debug_store();   // the current core's store
void close_debug_store();  // the current core's store
// Start-up and shutdown of both cores' stores.
void init_debug_stores();
void close_debug_stores();

// A line into the current store's load trace file "test.dat" (only while its load trace is on).
void trace_writeln(std::string_view text);
void trace_write(std::string_view text);

}  // namespace zdb::debuginfo
