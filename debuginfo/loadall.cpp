#include "debuginfo/loadall.h"

#include "debuginfo/register_names.h"
#include "debuginfo/source_map.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/dialogs.h"
#include "platform/pages.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/dump_files.h"
#include "debuginfo/load_trace.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/store_internal.h"
#include "debuginfo/store_output.h"

namespace zdb::debuginfo {

platform::service<loadall_host_service> loadall_host("debuginfo::loadall_host", "the load front end's host service");

namespace {

void call(const reader_entry& entry, reader_session& session) {
  if (entry) entry(session);
}

const debug_dll_entries& reader(core_store& s, uint16_t n) { return s.load.dll_table.readers[n - 1]; }

// Folder of the loaded file, without a trailing separator except after a drive colon or at the root.
std::string folder_of(std::string_view name) {
  const size_t cut_at = name.find_last_of("/\\");
  if (cut_at == std::string_view::npos) return std::string();
  if (cut_at == 0) return std::string(name.substr(0, 1));
  if (name[cut_at - 1] == ':') return std::string(name.substr(0, cut_at + 1));
  return std::string(name.substr(0, cut_at));
}

// The session's read failure in place of what the reader or the format test would say; false when none.
bool said_read_failure(const reader_session& session, load_verdict& verdict) {
  if (!session.read_failed()) return false;
  const std::string& text = session.read_failure();
  trace_writeln(text);
  shell::status_writeln_and_stderr(text);
  shell::command_failed(text);
  verdict.cause = text;
  return true;
}

// The reader's entry failed: its text goes to the trace and the command window.
void report_load_error(core_store& s, uint16_t n, reader_session& session, load_verdict& verdict) {
  trace_writeln("");
  call(reader(s, n).error_text, session);
  trace_writeln(session.error_text());
  shell::command_error(session.error_text());
  verdict.cause = session.error_text();
}

// An entry's failure, said once: a read failure, else the reader's own text.
void say_entry_failure(core_store& s, uint16_t n, reader_session& session, load_verdict& verdict) {
  if (!said_read_failure(session, verdict)) report_load_error(s, n, session, verdict);
}

void append_source_modules(core_store& s) {
  auto& modules = source_modules;
  forget_source_files();  // a load may bring the same module names for other files
  s.index.first_source_module = modules.source_module_count;
  for (const auto& file : s.deb.source_file_names) {
    if (!add_source_module(file->name, file->folder)) {
      store_writeln("Warning - source module table full; further source files are not listed.");
      return;
    }
    ++s.index.appended_source_modules;
  }
}

// A dump that cannot be written is skipped; the load goes on.
void dumped(bool written, const char* file) {
  if (!written) store_writeln(std::string("Warning - could not write ") + file + ".");
}

void write_debug_dumps(const core_store& s) {
  dumped(write_file_dump(s), "file.dat");
  dumped(write_line_dump(s), "line.dat");
  dumped(write_symbol_dump(s), "symbol.dat");
  dumped(write_address_dump(s), "address.dat");
  dumped(write_type_dump(s), "type.dat");
}

struct load_trace_file {
  std::unique_ptr<std::ofstream> out;
  void open() { out = std::make_unique<std::ofstream>("load.dat", std::ios::binary | std::ios::trunc); }
  std::ostream* stream() { return out && *out ? out.get() : nullptr; }
};

// Object part: every record the reader hands back goes into the store; false when the load failed.
bool load_object_part(core_store& s, uint16_t n, reader_session& session, load_trace_file& trace,
                      load_verdict& verdict) {
  auto& ld = s.load;
  ld.object_record_count = 0;
  ld.object_byte_total = 0;
  bool ok = true;
  while (ok) {
    if (!reader(s, n).load) break;
    reader(s, n).load(session);
    if (session.error() != 0) {
      call(reader(s, n).error_text, session);
      shell::command_error(session.error_text());
      verdict.cause = session.error_text();
      ok = false;
    }
    const uint32_t address = session.record_address();
    const uint16_t length = session.record_length();
    if (length == 0) break;
    if (length > max_object_data) {
      verdict.cause = "Error - object record at $" + hex8(address) + " holds more than 256 bytes.";
      shell::command_error(verdict.cause);
      ok = false;
      break;
    }
    // A record produced together with a load error is still stored.
    if (put_object_record(address, length, session.record_data().data())) {
      ++ld.object_record_count;
      ld.object_byte_total += length;
    } else {
      verdict.cause = "Error - out of memory.";
      shell::command_error(verdict.cause);
      detail::free_object_list(s);
      ok = false;
    }
    if (auto* out = trace.stream()) write_load_trace_record(*out, address, session.record_data().data(), length);
  }
  if (s.deb.load_trace) dumped(write_datalist_dump(s), "datalist.dat");
  verdict.object_records = ld.object_record_count;
  verdict.object_bytes = ld.object_byte_total;
  return ok;
}

}  // namespace

// The records live in the store's own containers, so freeing drops trees and lists alike:
// turning the trees back into lists first would only walk them.
void free_debug_information() { detail::free_debug_records(current_store()); }

void set_report_detected_type(bool on) { load_front_end().report_detected_type = on; }

load_front_end_options& load_front_end() {
  static load_front_end_options options;
  return options;
}

uint16_t find_debug_dll(reader_session& session) {
  core_store& s = current_store();
  auto& ld = s.load;
  trace_writeln("TESTING FOR VALID LOAD FILES FOR EACH EXISTING DLL");
  for (uint16_t n = 1; n <= ld.reader_count; ++n) {
    const debug_dll_entries& r = reader(s, n);
    session.set_error(0xFF);  // a reader without a test accepts nothing
    session.forget_claim();
    if (r.test)
      r.test(session);
    else if (r.open)
      r.open(session);
    call(r.set_name, session);
    ld.loader_name = session.reader_name();
    trace_write(hex2(n) + " - " + shell::pad_right(ld.loader_name, 16) + " - ");
    if (session.error() == 0) {
      if (load_front_end().report_detected_type)
        store_writeln(shell::short_string(ld.load_file_name + " detected as file type '" +
                                       shell::trim_blanks(ld.loader_name) + "'."));
      trace_writeln("Valid file found.");
      call(r.close, session);
      s.deb.debug_format = static_cast<uint8_t>(n);
      // MAP and IEEE-695 information names registers by the compiler's numbers (read again: the
      // file may have been added since the start).
      if ((n == 1 || n == 2) && !loadall_host().load_register_enumerations())
        store_writeln("Error loading register enumerations. Could not find IEEE695.INI");
      return n;
    }
    trace_writeln("Valid file NOT found.");
    call(r.error_text, session);
    trace_writeln(" Cause = " + session.error_text());
    if (session.claimed())
      session.note_claimed_cause("damaged or cut short " + shell::trim_blanks(ld.loader_name) +
                                 " file: " + session.error_text());
    call(r.close, session);
  }
  trace_writeln("");
  return 0;
}

namespace {

load_verdict load_with(core_store& s, reader_session& session, const std::string& file_name, uint8_t mode) {
  load_verdict verdict;
  auto& ld = s.load;
  ld.reader_in_use = find_debug_dll(session);
  const uint16_t n = ld.reader_in_use;
  if (n == 0) {
    if (!said_read_failure(session, verdict)) {
      // A file of a known kind that its reader refused is said as such, not as unknown.
      verdict.cause = session.claimed_cause().empty()
                          ? shell::short_string(("Error (" + file_name).substr(0, 254) +
                                                ") : File not found -or- Unknown file type.")
                          : shell::short_string("Error (" + file_name + ") : " + session.claimed_cause());
      store_writeln(verdict.cause);
    }
    return verdict;
  }
  verdict.reader = n;
  verdict.reader_name = shell::trim_blanks(ld.loader_name);
  detail::free_object_list(s);
  free_debug_information();

  // The chosen reader reads the file again: what a format test could not read counts from here on. A
  // file the open could not read fails the load even when the reader went on without it (a MAP's
  // S-records), for part of the load would be missing.
  session.forget_read_failure();
  session.set_error(0);
  call(reader(s, n).open, session);
  if (session.failed()) {
    say_entry_failure(s, n, session, verdict);
    if (session.error() == 0) call(reader(s, n).close, session);
    return verdict;
  }
  load_trace_file object_trace;
  if (s.deb.load_trace) object_trace.open();
  bool ok = true;
  if (mode == load_object_only || mode == load_object_and_debug)
    ok = load_object_part(s, n, session, object_trace, verdict);
  if (ok && said_read_failure(session, verdict)) ok = false;
  if (auto* out = object_trace.stream()) write_dump_line(*out, "");
  object_trace.out.reset();

  if ((mode == load_debug_only || mode == load_object_and_debug) && ok) {
    session.set_error(0);
    call(reader(s, n).debug, session);
    if (session.failed()) {
      say_entry_failure(s, n, session, verdict);
      ok = false;
    }
    if (s.deb.load_trace) write_debug_dumps(s);
    detail::rebuild_line_tree(s);
    detail::rebuild_symbol_tree(s);
    detail::rebuild_address_tree(s);
    if (!ok) {
      free_debug_information();
      detail::free_object_list(s);
    }
    source_modules.source_folder = folder_of(file_name);
  }
  call(reader(s, n).close, session);
  // The readers' tables are gone: what the heap kept of them goes back too.
  platform::release_free_memory();
  verdict.loaded = ok;
  return verdict;
}

}  // namespace

load_verdict do_load(const std::string& file_name, uint8_t mode) {
  core_store& s = current_store();
  if (!s.store_ready) {
    load_verdict verdict;
    verdict.cause = "the debug store is closed";
    return verdict;
  }
  s.load.load_file_name = shell::short_string(file_name);
  reader_session session(s.load.load_file_name);
  load_verdict verdict = load_with(s, session, file_name, mode);
  verdict.reader_error = session.error();
  verdict.reader_error_text = session.error_text();
  return verdict;
}

namespace {

class shell_host final : public loadall_host_service {
 public:
  bool get_file_name(std::string& name, const std::string& title, const std::string& filter,
                     bool& not_found) override {
    // The dialog opens where the last load came from; a typed name is looked for as before.
    std::string folder = shell::app_state.default_directory;
    std::error_code ec;
    if (shell::trim_blanks(name).empty() && !source_modules.source_folder.empty() &&
        std::filesystem::is_directory(source_modules.source_folder, ec))
      folder = source_modules.source_folder;
    const bool found = shell::get_file_name(name, max_short_string, title, filter, folder, max_short_string, false);
    not_found = shell::desktop_state.file_dialog_status == 2;
    return found;
  }
  bool load_register_enumerations() override { return debuginfo::load_register_enumerations(); }
};

}  // namespace

loadall_host_service& shell_loadall_host() {
  static shell_host host;  // no state of its own
  return host;
}

bool choose_load_file(std::string& file_name, std::string* refused) {
  std::string name = file_name;
  bool not_found = false;
  const bool found =
      loadall_host().get_file_name(name, std::string(load_dialog_title), current_store().deb.load_file_filter, not_found);
  if (!found) {
    const std::string why = not_found ? shell::file_not_found_text("Load aborted - ", "Load aborted - File not found.")
                                      : "Load aborted - No file specified.";
    shell::command_error(why);
    if (refused) *refused = why;
    return false;
  }
  file_name = name;
  return true;
}

load_verdict load_chosen_file(const std::string& file_name, uint8_t mode) {
  core_store& s = current_store();
  load_verdict verdict = do_load(file_name, mode);
  if (verdict.loaded) {
    append_source_modules(s);
    auto& d = s.deb;
    store_writeln(std::to_string(d.line_record_count) + " source line records in " +
                  std::to_string(d.source_file_names.size()) + " files.");
    store_writeln(std::to_string(d.symbol_count) + " symbols defined.");
    store_writeln(std::to_string(d.object_byte_count) + " object bytes loaded.");
    store_writeln("File loaded properly.");
    d.debug_info_loaded = 1;
  } else {
    // The verdict's cause comes first (a file no reader takes says nothing else that fails the command).
    if (!verdict.cause.empty()) shell::command_failed(verdict.cause);
    shell::command_error("Error during load.");
    s.deb.debug_info_loaded = 0;
  }
  shell::update_variables_windows_lists();  // what the listing controls offer follows what was loaded
  // The breakpoints set before the load lie in the new program's lines: the window names them at once.
  update_breakpoint_positions();
  return verdict;
}

load_verdict load_file(std::string& file_name, uint8_t mode) {
  load_verdict refused;
  if (!choose_load_file(file_name, &refused.cause)) return refused;
  return load_chosen_file(file_name, mode);
}

void init_debug_dll_table() {
  auto& ld = current_store().load;
  ld.reader_count = reader_slots;
  ld.dll_table = registered_debug_readers();
}

void init_debug_store() {
  core_store& s = current_store();
  s.store_ready = false;
  detail::free_object_list(s);
  free_debug_information();
  init_debug_dll_table();
  std::string filter, patterns;
  reader_session session(s.load.load_file_name);  // no load yet: the readers only name themselves
  for (uint16_t n = 1; n <= s.load.reader_count; ++n) {
    const debug_dll_entries& r = reader(s, n);
    call(r.set_name, session);
    s.load.loader_name = session.reader_name();
    const std::string d = r.describe ? r.describe() : std::string();
    if (d.empty() || filter.find(d) != std::string::npos) continue;
    if (!filter.empty()) {
      filter += "|";
      patterns += ";";
    }
    filter += d;
    const size_t bar = d.find('|');
    patterns += shell::trim_blanks(bar == std::string::npos ? std::string_view() : std::string_view(d).substr(bar + 1));
  }
  s.deb.load_file_filter =
      shell::short_string("All Debug/Object Files | " + patterns + "|" + filter + "|All Files (*.*)|*.*");
  s.store_ready = true;
  s.deb.small_pointer_byte_size = 2;
  s.deb.large_pointer_byte_size = 4;
  // Said by the load that needs the file, not here: at start-up nobody is there to read it.
  loadall_host().load_register_enumerations();
  s.deb.symbol_lookup_trace = 0;
}

void close_debug_store() {
  core_store& s = current_store();
  if (!s.store_ready) return;
  s.deb.debug_trace_file.reset();
  s.store_ready = false;
}

// The readers work through the current core's loader state, so each store is set up while
// its core is the current one.
template <class F>
static void for_each_store(F body) {
  const uint8_t saved = debug_context.store_core;
  for (uint8_t core : {uint8_t{1}, uint8_t{2}}) {
    debug_context.store_core = core;
    body();
  }
  debug_context.store_core = saved;
}

void init_debug_stores() { for_each_store(init_debug_store); }
void close_debug_stores() { for_each_store(close_debug_store); }

}  // namespace zdb::debuginfo
