/*
 * Reads a text debug file whose first non-blank line is the header and whose second is the
 * version, and turns its records into source files, line entries, types and symbols in the
 * debuginfo store. The session entry points registered at the end test the header, open the file
 * (header and version), and debug it. Debug splits each non-blank line into fields tagged with its
 * file line and hands them to debug_run. debug_run makes two passes: pass 1 registers FILE
 * records, widens each file's address range and reads file-level structures, and pass 2 stores
 * lines, globals, locals, functions and the start address using those ranges. Failures go through
 * fail into the session, with text built by error_text from the shared state record.
 */
#include "readers/imagecraft_reader.h"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "readers/elf_reader.h"
#include "readers/session_reads.h"
#include "readers/text_file.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::readers {

namespace dbg = zdb::debuginfo;

// Shared by every entry point: open and test fill file_name, debug reads that name again, and
// error_line is the line the record error text reports.
imagecraft_reader_state_record imagecraft_reader_state;

void reset_imagecraft_reader_state() { imagecraft_reader_state = imagecraft_reader_state_record(); }

namespace {

// Short accessor for the shared record, used throughout the reader.
imagecraft_reader_state_record& S() { return imagecraft_reader_state; }

// Compared whole against a trimmed line, so case and inner spacing must match exactly.
constexpr std::string_view header_line = "IMAGECRAFT DEBUG FORMAT";
constexpr std::string_view version_line = "VERSION 1.1";

// A field that does not convert ends the debug entry with error 7.
struct field_error : std::runtime_error {
  // Caught in debug_run::run as std::exception, which turns it into the record error.
  field_error() : std::runtime_error("field") {}
};

// NUL counts as blank, so trailing zero bytes in a line are trimmed like spaces.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of blanks separate fields and no empty field is produced: "LINE  12 1a" gives "LINE", "12",
// "1a".
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A FUNC line whose name field is empty ("FUNC  1000": two separators in a row) has its fields by
// position: the empty name, then the address.
std::vector<std::string_view> record_fields(std::string_view line) {
  std::vector<std::string_view> out = fields_of(line);
  // Only a two-field FUNC line is looked at: "FUNC  1000" gives FUNC, empty name, 1000, so the
  // address sits at index 2 as in "FUNC main 1000".
  if (out.size() == 2 && out[0] == "FUNC") {
    const size_t after = out[0].size();
    if (line.size() > after + 1 && blank(line[after]) && blank(line[after + 1]))
      out.insert(out.begin() + 1, std::string_view());
  }
  return out;
}

uint32_t hex_field(std::string_view s) {
  uint32_t v = 0;
  // Plain hex digits only: "0x10" stops at 'x' and fails the end check, and a value past 32 bits
  // fails with out-of-range.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) throw field_error();
  return v;
}

// Decimal; a frame offset may be negative and is kept as its 32-bit pattern.
uint32_t decimal_field(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Accepted from INT32_MIN to UINT32_MAX: "-4" is stored as 0xFFFFFFFC, while "4294967296" or
  // "12a" throws.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < INT32_MIN || v > UINT32_MAX)
    throw field_error();
  return static_cast<uint32_t>(v);
}

// One non-blank line as fields, with its 1-based line in the file for error reports.
struct record_line {
  std::vector<std::string_view> fields;
  uint32_t file_line = 0;
  std::string_view field(size_t i) const {
    // A missing required field throws, so a short record fails the whole debug entry.
    if (i >= fields.size()) throw field_error();
    return fields[i];
  }
  // A missing optional field is empty, which decode_type turns into type 0.
  std::string_view optional_field(size_t i) const { return i < fields.size() ? fields[i] : std::string_view(); }
  bool is(std::string_view keyword) const { return !fields.empty() && fields[0] == keyword; }
};

// A structure or union name and the type number given to it within one scope.
struct struct_name {
  std::string name;
  uint32_t number = 0;
};

struct source_file {
  std::string full_name;
  uint32_t low = 0, high = 0;
  bool zero_seen = false;
  std::vector<struct_name> structs;
  // The first nonzero address sets both ends; a zero pins low at 0 for good. Example: 0x200,
  // 0x100, 0x300 gives low 0x100, high 0x300; 0, then 0x200 gives low 0, high 0x200.
  void widen(uint32_t a) {
    if (a != 0 && low == 0 && high == 0 && !zero_seen) {
      low = high = a;
    } else if (a == 0) {
      zero_seen = true;
      low = 0;
    } else if (a < low) {
      low = a;
    } else if (a > high) {
      high = a;
    }
  }
};

// Tries the name as given, then with the extension forced to dbg; name is left holding the last
// one tried.
bool find_file_name(const std::string& load_file_name, std::string& name) {
  name = load_file_name;
  if (shell::file_exists(name)) return true;
  name = shell::force_extension(name, "dbg");
  return shell::file_exists(name);
}

// Skips blank lines; the next line trimmed, or false at the end.
bool next_text_line(TextLines& lines, std::string_view& out) {
  std::string_view line;
  while (lines.next(line)) {
    out = trim(line);
    if (!out.empty()) return true;
  }
  return false;
}

std::string error_text(uint8_t n);

// Records the code and its text in the session and marks the file as not open.
void fail(dbg::reader_session& session, uint8_t error) {
  session.set_error(error);
  session.set_error_text(error_text(error));
  S().open = false;
}

// The debug entry's tables for one run.
class debug_run {
 public:
  explicit debug_run(std::vector<record_line> lines) : lines_(std::move(lines)) {}
  uint8_t run();  // 0, or the load error

 private:
  std::vector<record_line> lines_;
  std::vector<source_file> files_;
  std::vector<struct_name> function_structs_, no_file_structs_;
  // -1 until a FILE record is selected; structures and ranges then fall to no_file_structs_ and 0.
  int current_file_ = -1;
  std::string directory_;
  bool in_function_ = false;
  uint32_t function_start_ = 0, function_end_ = 0;
  // Numbers for pointers, arrays, structures and nameless functions are drawn from this counter in
  // the order they are met.
  uint32_t type_counter_ = 1001;
  // Taken when the run is built; a line entry names its file as this base plus the file's index
  // plus 1.
  uint32_t file_base_ = dbg::source_modules.source_module_count;

  std::vector<struct_name>& file_structs() {
    return current_file_ < 0 ? no_file_structs_ : files_[current_file_].structs;
  }
  uint32_t file_low() const { return current_file_ < 0 ? 0 : files_[current_file_].low; }
  uint32_t file_high() const { return current_file_ < 0 ? 0 : files_[current_file_].high; }
  void set_directory(const record_line& r);
  bool select_file(const record_line& r, bool register_new);
  void widen(uint32_t address) {
    if (current_file_ >= 0) files_[current_file_].widen(address);
  }
  size_t read_structure(size_t at, std::vector<struct_name>& names);
  uint32_t decode_type(std::string_view text, int depth = 0);
  uint32_t decode_struct_ref(std::string_view text);
  uint32_t decode_array(std::string_view text, int depth);
  bool pass_1();
  void pass_2();
  void function(size_t at);
  void start(const record_line& r);
  void put_symbol(uint8_t attribute, uint32_t type, std::unique_ptr<dbg::debug_more_record> more, uint32_t low,
                  uint32_t high, uint32_t address, std::string_view name,
                  std::unique_ptr<dbg::debug_extra_record> extra, bool with_address);
};

void debug_run::set_directory(const record_line& r) {
  // Fields are never empty here, so back() has a character; "C:\src" becomes "C:\src\" and
  // "/home/src" becomes "/home/src/".
  std::string dir(r.field(1));
  // A separator is added whatever the length; the name's own kind of separator.
  if (dir.back() != '\\' && dir.back() != '/')
    dir += dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos ? '/' : '\\';
  directory_ = dir;
}

bool debug_run::select_file(const record_line& r, bool register_new) {
  // With no DIR yet, names are taken relative to the debug file's own folder.
  if (directory_.empty()) {
    std::string folder = shell::just_pathname(S().file_name);
    directory_ = folder.empty() ? std::string() : shell::add_trailing_separator(folder);
  }
  // Compared as plain strings, so a repeated FILE selects the entry already made.
  const std::string full = directory_ + std::string(r.field(1));
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].full_name == full) {
      current_file_ = static_cast<int>(i);
      return true;
    }
  }
  // In pass 2 an unknown name leaves the current file as it was and still succeeds.
  if (!register_new) return true;
  // A file the store refuses ends pass 1, and the run reports the file table error.
  if (!dbg::put_debug_file(full)) return false;
  source_file added;
  added.full_name = full;
  files_.push_back(std::move(added));
  current_file_ = static_cast<int>(files_.size() - 1);
  return true;
}

uint32_t debug_run::decode_struct_ref(std::string_view text) {
  if (text.size() < 3 || text.back() != ']') throw field_error();
  // The name sits between the two-character prefix and the closing bracket: "S[point]" gives
  // "point".
  const std::string name(text.substr(2, text.size() - 3));
  if (in_function_)
    for (const auto& s : function_structs_)
      if (s.name == name) return s.number;
  for (const auto& s : file_structs())
    if (s.name == name) return s.number;
  // A forward reference: the later STRUCT or UNION of that name takes the number up.
  auto& list = in_function_ ? function_structs_ : file_structs();
  // A placeholder number, found and reused by read_structure when the definition comes.
  list.push_back(struct_name{name, type_counter_});
  return type_counter_++;
}

uint32_t debug_run::decode_array(std::string_view text, int depth) {
  // Format "A[total:dim:dim...]element", e.g. "A[20:5]I": total 20, one dimension 5, element 4, so
  // byte_size is 20 / 5 = 4. The array's number is taken before the element's.
  const uint32_t n = type_counter_++;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) throw field_error();
  std::vector<std::string_view> parts;
  std::string_view inner = text.substr(2, close - 2);
  for (size_t at = 0;;) {
    size_t colon = inner.find(':', at);
    parts.push_back(inner.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  // parts always holds at least one entry, since the split loop pushes before it can stop.
  const uint32_t total = decimal_field(parts[0]);
  dbg::type_detail d;
  uint64_t product = 1;
  for (size_t i = 1; i < parts.size(); ++i) {
    const uint32_t dim = decimal_field(parts[i]);
    d.member_types.push_back(dim);
    d.flags.push_back(false);
    d.names.emplace_back();
    // Once past 32 bits the product stops growing, so the 64-bit multiply cannot overflow.
    product = product > UINT32_MAX ? product : product * dim;
  }
  const uint32_t element = decode_type(text.substr(close + 1), depth + 1);
  // No dimension, a dimension 0 or a size past 32 bits: no usable array.
  const bool usable =
      element != 0 && element != 199 && !d.member_types.empty() && product != 0 && product <= UINT32_MAX;
  if (!usable) {
    dbg::put_debug_type_more(std::to_string(n), n, 199, dbg::type_detail{});
    return n;
  }
  d.element_type = element;
  // Integer division: a total that does not divide evenly loses the remainder.
  d.byte_size = static_cast<uint32_t>(total / product);
  d.total_size = total;
  dbg::put_debug_type_more(std::to_string(n), n, 90, d);
  return n;
}

uint32_t debug_run::decode_type(std::string_view text, int depth) {
  // Bounds the recursion through p and A prefixes; going too deep fails the record.
  if (depth > imagecraft_max_type_depth) throw field_error();
  if (text.empty()) return 0;
  switch (text[0]) {
    case 'C': return 2;
    case 'c': return 3;
    case 'I': return 4;
    // A lone 'S' gives the same code as 'I'; "S[" introduces a structure reference.
    case 'S': return text.size() > 1 && text[1] == '[' ? decode_struct_ref(text) : 4;
    case 'i':
    case 's': return 5;
    case 'L': return 6;
    case 'l': return 7;
    case 'D': return 10;
    case 'f': return 88;
    case 'p': {
      // The pointer's number is taken before its base is decoded. A base of 0 or the fallback 199
      // gives code 32 with the large pointer size and no referenced type; "pI" gives code 79
      // referencing 4 with the small size.
      const uint32_t n = type_counter_++;
      const uint32_t base = decode_type(text.substr(1), depth + 1);
      dbg::type_detail d;
      if (base == 0 || base == 199) {
        d.byte_size = dbg::get_large_pointer_byte_size();
        dbg::put_debug_type_more(std::to_string(n), n, 32, d);
      } else {
        d.referenced_type = base;
        d.byte_size = dbg::get_small_pointer_byte_size();
        dbg::put_debug_type_more(std::to_string(n), n, 79, d);
      }
      return n;
    }
    case 'A':
      if (text.size() > 1 && text[1] == '[') return decode_array(text, depth);
      return 199;
    default: return 199;
  }
}

// A STRUCT or UNION line and its FIELD lines; returns the index of its end line (or the list's end).
size_t debug_run::read_structure(size_t at, std::vector<struct_name>& names) {
  const record_line& head = lines_[at];
  const bool is_struct = head.is("STRUCT");
  const std::string_view end_word = is_struct ? "STRUCTEND" : "UNIONEND";
  // The head line carries the byte size in field 1 and the name in field 2.
  const uint32_t size = decimal_field(head.field(1));
  const std::string name(head.field(2));
  dbg::type_detail d;
  size_t i = at + 1;
  // FIELD lines carry offset, name and type in fields 1 to 3; any other line inside is skipped,
  // and union members get no location.
  for (; i < lines_.size() && !lines_[i].is(end_word); ++i) {
    const record_line& f = lines_[i];
    // Tracks each inner line so a bad FIELD reports its own line.
    S().error_line = f.file_line;
    if (!f.is("FIELD")) continue;
    d.names.emplace_back(f.field(2));
    d.member_types.push_back(decode_type(f.optional_field(3)));
    if (is_struct) d.member_locations.push_back({decimal_field(f.field(1))});
  }
  // With no end line nothing is stored, and returning the list's end stops the caller's loop.
  if (i == lines_.size()) return i;
  uint32_t number = 0;
  // Takes up a number a forward reference made; the last match wins.
  for (const auto& s : names)
    if (s.name == name) number = s.number;
  if (number == 0) {
    number = type_counter_++;
    names.push_back(struct_name{name, number});
  }
  // A structure with no fields or size 0 is stored under the fallback code with no detail.
  if (!d.names.empty() && size != 0) {
    d.byte_size = size;
    dbg::put_debug_type_more(name, number, is_struct ? 83 : 85, d);
  } else {
    dbg::put_debug_type_more(name, number, 199, dbg::type_detail{});
  }
  // The caller's ++i then resumes after the end line.
  return i;
}

bool debug_run::pass_1() {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const record_line& r = lines_[i];
    S().error_line = r.file_line;
    // While inside a function, structures are left for function() in pass 2; the function's
    // address range still widens the current file.
    if (r.is("DIR")) {
      set_directory(r);
    } else if (r.is("FILE")) {
      if (!select_file(r, true)) return false;
    } else if (r.is("FUNCEND")) {
      // FUNCEND carries its address in field 1, the other records in field 2.
      widen(hex_field(r.field(1)));
      in_function_ = false;
    } else if (r.is("FUNC") || r.is("BLOCK") || r.is("BLOCKEND") || r.is("LINE")) {
      widen(hex_field(r.field(2)));
      if (r.is("FUNC")) in_function_ = true;
    } else if ((r.is("STRUCT") || r.is("UNION")) && !in_function_) {
      i = read_structure(i, file_structs());
    }
  }
  return true;
}

void debug_run::put_symbol(uint8_t attribute, uint32_t type, std::unique_ptr<dbg::debug_more_record> more, uint32_t low,
                           uint32_t high, uint32_t address, std::string_view name,
                           std::unique_ptr<dbg::debug_extra_record> extra, bool with_address) {
  // Only a stored symbol is entered in the address index.
  if (!dbg::put_debug_symbol(attribute, type, std::move(more), low, high, address, name, std::move(extra))) return;
  if (with_address)
    if (auto* record = dbg::get_last_symbol_record()) dbg::put_debug_address(address, record);
}

void debug_run::function(size_t at) {
  const record_line& r = lines_[at];
  in_function_ = true;
  // Each function starts a fresh scope of structure names.
  function_structs_.clear();
  std::string name(r.field(1));
  // A nameless function gets a number from the type counter as its name.
  if (name.empty()) name = std::to_string(type_counter_++);
  function_start_ = function_end_ = hex_field(r.field(2));
  size_t end_line = at + 1;
  // Scans ahead to the matching FUNCEND for the highest block or line address; pass 2 still visits
  // these lines itself afterwards.
  for (; end_line < lines_.size() && !lines_[end_line].is("FUNCEND"); ++end_line) {
    const record_line& l = lines_[end_line];
    S().error_line = l.file_line;
    if (l.is("BLOCK") || l.is("BLOCKEND") || l.is("LINE"))
      function_end_ = std::max(function_end_, hex_field(l.field(2)));
  }
  for (size_t i = at + 1; i < end_line; ++i)
    if (lines_[i].is("STRUCT") || lines_[i].is("UNION")) i = read_structure(i, function_structs_);
  if (end_line == lines_.size()) return;  // no FUNCEND: no symbol
  S().error_line = lines_[end_line].file_line;
  // The FUNCEND address is what remains as the end, used later by the locals' ranges.
  function_end_ = hex_field(lines_[end_line].field(1));
  // The symbol spans the current file's range from pass 1, at the function's start address.
  put_symbol(4, 88, nullptr, file_low(), file_high(), function_start_, name, nullptr, true);
}

void debug_run::start(const record_line& r) {
  const uint32_t address = hex_field(r.field(1));
  // With a flash programmer there is no pc command; the address is still parsed, so a bad one
  // still fails.
  if (elf_reader_host().flash_programmer()) return;
  // Kept alive while the pc command runs.
  const auto nested = shell::command_scope::nested_lines();
  elf_reader_host().execute_command("pc " + shell::hex_long(address) + "   ;Setting PC to entry point of application.");
}

void debug_run::pass_2() {
  in_function_ = false;
  // Pass 2 starts where pass 1 did: no folder and no file yet, so that a FILE before the first DIR
  // takes the debug file's folder and a line before any FILE is not stored.
  directory_.clear();
  current_file_ = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const record_line& r = lines_[i];
    S().error_line = r.file_line;
    if (r.is("DIR")) {
      set_directory(r);
    } else if (r.is("FILE")) {
      // The result is ignored: pass 1 registered every FILE name already.
      select_file(r, false);
    } else if (r.is("START")) {
      start(r);
    } else if (r.is("FUNC")) {
      function(i);
    } else if (r.is("FUNCEND")) {
      function_start_ = function_end_ = 0;
      in_function_ = false;
      function_structs_.clear();
    } else if (r.is("BLOCK") || r.is("BLOCKEND") || r.is("LINE")) {
      const uint32_t address = hex_field(r.field(2));
      const uint32_t line = decimal_field(r.field(1));
      // Lines before any FILE are dropped. Example: base 3 and the second file (index 1) gives
      // file number 5.
      if (current_file_ >= 0) dbg::put_debug_line(address, file_base_ + static_cast<uint32_t>(current_file_) + 1, line);
    } else if ((r.is("DEFGLOBAL") || r.is("DEFSTATIC")) && !in_function_) {
      const uint32_t address = hex_field(r.field(2));
      const uint32_t type = decode_type(r.optional_field(3));
      put_symbol(8, type, nullptr, file_low(), file_high(), address, r.field(1), nullptr, true);
    } else if (r.is("DEFLOCAL")) {
      // A frame offset, which may be negative.
      const uint32_t offset = decimal_field(r.field(2));
      const uint32_t type = decode_type(r.optional_field(3));
      auto more = std::make_unique<dbg::debug_more_record>();
      // The more and extra records each hold a single zero byte; locals stay out of the address
      // index.
      more->more_length = 1;
      more->pointer_size = dbg::get_large_pointer_byte_size();
      more->more_bytes = {0};
      auto extra = std::make_unique<dbg::debug_extra_record>();
      extra->data = {0};
      put_symbol(98, type, std::move(more), function_start_, function_end_, offset, r.field(1), std::move(extra),
                 false);
    }
  }
}

uint8_t debug_run::run() {
  try {
    // Pass 1 fails only when a file cannot be stored.
    if (!pass_1()) {
      S().open = false;
      return imagecraft_error_file_table;
    }
    pass_2();
    return 0;
  } catch (const std::exception&) {
    // A record that does not convert: what was stored stays, the load fails with its line.
    shell::status_writeln("WARNING - An unknown error has occurred.");
    return imagecraft_error_record;
  }
}

}  // namespace

// Checks only the header in the first 4096 bytes; open stays false whether the test passes or
// fails.
void imagecraft_test(dbg::reader_session& session) {
  auto& s = S();
  s.open = false;
  session.set_error(0);
  if (!find_file_name(session.file_name(), s.file_name)) return fail(session, imagecraft_error_no_file);
  std::vector<uint8_t> head;
  // The header is the first non-blank line: a little of the file answers for any file.
  if (!read_file_head(s.file_name, head, 4096)) return fail(session, imagecraft_error_no_file);
  TextLines lines(head);
  std::string_view line;
  if (!next_text_line(lines, line) || line != header_line) return fail(session, imagecraft_error_header);
  s.open = false;  // nothing stays open after the test
}

void debug_dll_set_name_imagecraft(dbg::reader_session& session) { session.set_reader_name("ImageCraft(v1.1)"); }

namespace {

// Numbers 2 to 6 index the table directly; the named errors build their own text.
std::string error_text(uint8_t n) {
  static const char* const texts[] = {
      nullptr,
      nullptr,
      "ERROR - Unexpected text at line 1.",
      "ERROR - File is not ImageCraft debug file version 1.1.",
      "ERROR - An error occurred while loading s-record file.",
      "ERROR - Unknown value specified for target architecture.",
      "ERROR - Memory allocation error during debug file analysis.",
  };
  // Names the last file name tried, the dbg variant when the given name was missing.
  if (n == imagecraft_error_no_file) return "ERROR - Load file " + S().file_name + " does not exist.";
  if (n == imagecraft_error_record) return "ERROR - Invalid record at line " + std::to_string(S().error_line) + ".";
  if (n == imagecraft_error_file_table) return texts[6];
  return n >= 2 && n <= 6 ? texts[n] : "ERROR - Unknown";
}

}  // namespace

// Turns the session's current error code into its text.
void debug_dll_error_imagecraft(dbg::reader_session& session) { session.set_error_text(error_text(session.error())); }

// Only clears the error and the record length; the records are read by the debug entry.
void debug_dll_load_imagecraft(dbg::reader_session& session) {
  session.set_error(0);
  session.set_record_length(0);
}

// Reads the whole file and expects the header, then the version, as the first two non-blank lines.
// A bad header also writes its text to the status line, a bad version does not.
void debug_dll_open_imagecraft(dbg::reader_session& session) {
  auto& s = S();
  s.open = false;
  session.set_error(0);
  std::vector<uint8_t> bytes;
  if (!find_file_name(session.file_name(), s.file_name) || !read_file_bytes(s.file_name, bytes))
    return fail(session, imagecraft_error_no_file);
  TextLines lines(bytes);
  std::string_view line;
  if (!next_text_line(lines, line) || line != header_line) {
    fail(session, imagecraft_error_header);
    return shell::status_writeln(session.error_text());
  }
  if (!next_text_line(lines, line) || line != version_line) return fail(session, imagecraft_error_version);
  s.open = true;
}

void debug_dll_close_imagecraft(dbg::reader_session&) { S().open = false; }

// Reads the file named by open or test. Line numbers count blank lines too, so error_line matches
// the file.
void debug_dll_debug_imagecraft(dbg::reader_session& session) {
  auto& s = S();
  session.set_error(0);
  std::vector<uint8_t> bytes;
  if (!read_file_bytes(s.file_name, bytes)) return fail(session, imagecraft_error_no_file);
  s.open = true;
  std::vector<record_line> records;
  TextLines lines(bytes);
  std::string_view line;
  for (uint32_t n = 1; lines.next(line); ++n) {
    line = trim(line);
    if (!line.empty()) records.push_back(record_line{record_fields(line), n});
  }
  debug_run run(std::move(records));
  // Only the code is set here; debug_dll_error_imagecraft supplies its text.
  if (const uint8_t error = run.run()) session.set_error(error);
}

// The reader's name and its file filter, separated by '|'.
std::string debug_dll_describe_imagecraft() { return "ImageCraft(v1.1) | *.dbg"; }

void register_imagecraft_reader() {
  dbg::debug_dll_entries e;
  e.set_name = debug_dll_set_name_imagecraft;
  e.error_text = debug_dll_error_imagecraft;
  e.load = debug_dll_load_imagecraft;
  e.open = debug_dll_open_imagecraft;
  e.close = debug_dll_close_imagecraft;
  e.debug = debug_dll_debug_imagecraft;
  e.describe = debug_dll_describe_imagecraft;
  e.test = imagecraft_test;
  // Registers the entry table under reader number 4.
  register_session_reader(4, std::move(e));
}

}  // namespace zdb::readers
