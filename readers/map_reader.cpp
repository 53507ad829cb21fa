#include "readers/map_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "platform/paths.h"
#include "readers/byte_reader.h"
#include "readers/session_reads.h"
#include "readers/srecord.h"
#include "shell/strutil.h"

namespace zdb::readers {

namespace dbg = zdb::debuginfo;

map_reader_hooks_record map_reader_hooks;
map_reader_state_record map_reader_state;

void reset_map_reader_state() {
  map_reader_state = map_reader_state_record();
  map_reader_hooks = map_reader_hooks_record();
}

namespace {

map_reader_state_record& S() { return map_reader_state; }

enum : uint8_t {
  map_error_no_file = 1,
  map_error_hex = 2,
  map_error_checksum = 3,
  map_error_header = 4,
  map_error_files = 5,
  map_error_lines = 6,
  map_error_symbols = 7,
  map_error_cut_short = 9,
  map_error_past_end = 10,
};

constexpr size_t map_header_length = sizeof(map_header_text) - 1;

void close_files() {
  std::vector<uint8_t>().swap(S().map_bytes);  // given back, not only emptied
  S().map_file_open = false;
  std::vector<uint8_t>().swap(S().srecord_bytes);
  S().srecord_lines = TextLines();
  S().srecord_file_open = false;
}

// The name with its extension replaced, as it exists on disk in any letter case; empty when absent.
std::string partner(const std::string& name, const char* extension) {
  auto found = platform::find_existing_path(shell::force_extension(name, extension));
  return found ? found->string() : std::string();
}

bool open_map(const std::string& name) {
  if (!is_map_file(name) || !read_file_bytes(name, S().map_bytes)) return false;
  S().map_file_open = true;
  return true;
}

bool open_srecord(const std::string& name) {
  if (!is_srecord_file(name) || !read_file_bytes(name, S().srecord_bytes)) return false;
  S().srecord_lines = TextLines(S().srecord_bytes);
  S().srecord_file_open = true;
  return true;
}

bool map_error(uint8_t error) {
  dbg::set_load_error(error);
  return false;
}

// Source file names: the store numbers them in order after the files already there.
bool read_map_names(ByteReader& r, uint8_t count) {
  for (unsigned i = 0; i < count; ++i) {
    std::string name = r.cstr(255);
    if (!r.ok()) return map_error(map_error_cut_short);
    if (!dbg::put_debug_file(name)) return map_error(map_error_files);
  }
  return true;
}

bool read_map_record(ByteReader& r, uint8_t file_count, uint32_t file_base) {
  const uint8_t* a = r.bytes(4);
  const uint8_t file = r.u8();
  const uint16_t line = r.u16();
  std::string name = r.cstr(255);
  if (!r.ok() || !a) return map_error(map_error_cut_short);
  // The address is the format's one little-endian field.
  const uint32_t address = a[0] | (uint32_t{a[1]} << 8) | (uint32_t{a[2]} << 16) | (uint32_t{a[3]} << 24);
  if (file != 0 && line != 0 && file <= file_count && !dbg::put_debug_line(address, file_base + file, line))
    return map_error(map_error_lines);
  if (name.empty()) return true;
  if (!dbg::put_debug_symbol(0, 0, nullptr, 0, 0xFFFFFFFF, address, name, nullptr)) return map_error(map_error_symbols);
  dbg::debug_symbol_record* record = dbg::get_last_symbol_record();
  if (!record || !dbg::put_debug_address(address, record)) return map_error(map_error_symbols);
  return true;
}

}  // namespace

bool is_map_file(const std::string& name) {
  std::vector<uint8_t> head;
  if (!shell::file_exists(name) || !read_file_head(name, head, map_header_length + 1)) return false;
  return head.size() > map_header_length && std::memcmp(head.data(), map_header_text, map_header_length) == 0;
}

// Reads until the first line that qualifies. Binary files stop at their first NUL byte, so an ELF
// that happens to hold an S-record-like line is not taken for one, and is not read through.
bool is_srecord_file(const std::string& name) {
  if (!shell::file_exists(name)) return false;
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  struct note_on_failure {
    std::ifstream& f;
    const std::string& name;
    ~note_on_failure() {
      if (f.bad()) note_read_failure(name, std::strerror(errno ? errno : EIO));
    }
  } note{f, name};
  std::string line;
  std::vector<char> chunk(65536);
  while (f) {
    f.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const size_t got = static_cast<size_t>(f.gcount());
    for (size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == 0) return false;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (is_srecord_text_line(line)) return true;
      line.clear();
    }
  }
  return is_srecord_text_line(line);
}

void srecord_line_parser() {
  auto& s = S();
  s.srecord_line_had_no_data = false;
  dbg::set_load_error(0);
  dbg::set_object_record_length(0);
  if (!s.srecord_file_open) return;
  std::string_view line;
  while (true) {
    if (!s.srecord_lines.next(line)) return;
    line = trim_srecord_indent(line);
    if (line.size() > 7 && srecord_address_bytes(line) != 0) break;
  }
  SRecordLine record;
  switch (parse_srecord_line(
      line, record, dbg::get_skip_srecord_checksum() == 0 ? srecord_checksum::refuse : srecord_checksum::keep)) {
    case SRecordStatus::ok: break;
    case SRecordStatus::bad_checksum: return dbg::set_load_error(map_error_checksum);
    case SRecordStatus::past_end: return dbg::set_load_error(map_error_past_end);
    default: return dbg::set_load_error(map_error_hex);
  }
  dbg::set_object_record_address(record.address);
  dbg::set_object_record_length(record.length);
  dbg::set_object_record_data(std::span<const uint8_t>(record.data.data(), record.length));
  if (record.length == 0) s.srecord_line_had_no_data = true;
}

void debug_dll_set_name_map(dbg::reader_session& session) { session.set_reader_name("S-RECORD/QVN-MAP"); }

void debug_dll_error_map(dbg::reader_session& session) {
  std::string text;
  switch (session.error()) {
    case map_error_no_file: text = "ERROR - Neither MAP nor S-Record file " + session.file_name() + " exists."; break;
    case map_error_hex: text = "ERROR - Invalid HEX character in S-Record file."; break;
    case map_error_checksum: text = "ERROR - Invalid Checksum in S-Record file."; break;
    case map_error_header: text = "ERROR - Invalid header in MAP file."; break;
    case map_error_files: text = "ERROR - To Many Files or Insufficient Space."; break;
    case map_error_lines: text = "ERROR - Insufficient Space for Debug Line Numbers."; break;
    case map_error_symbols: text = "ERROR - Insufficient Space for Debug Symbols."; break;
    case 8: text = "ERROR - An S-record line contains no data."; break;
    case map_error_cut_short: text = "ERROR - MAP file ends inside a record."; break;
    case map_error_past_end: text = "ERROR - S-Record data runs past address FFFFFFFF."; break;
    default: text = "ERROR - Unknown";
  }
  session.set_error_text(text);
}

// Lines without data never end the object stream; a bad one does.
void debug_dll_load_map(dbg::reader_session& session) {
  do srecord_line_parser();
  while (S().srecord_line_had_no_data && session.error() == 0);
}

void debug_dll_open_map(dbg::reader_session& session) {
  close_files();
  session.set_error(0);
  const std::string& name = session.file_name();
  if (shell::file_exists(name) && !open_map(name) && !open_srecord(name)) return session.set_error(map_error_no_file);
  if (!S().map_file_open) {
    std::string map = partner(name, "MAP");
    if (!map.empty()) open_map(map);
  }
  if (!S().srecord_file_open) {
    std::string srec = partner(name, "S19");
    if (!srec.empty()) open_srecord(srec);
  }
  if (!S().map_file_open && !S().srecord_file_open) session.set_error(map_error_no_file);
}

void debug_dll_close_map(dbg::reader_session&) { close_files(); }

void debug_dll_debug_map(dbg::reader_session& session) {
  session.set_error(0);
  if (!S().map_file_open) return;
  ByteReader r(S().map_bytes.data(), S().map_bytes.size());
  r.seek(map_header_length);
  const uint8_t mark = r.u8();
  const uint16_t value = r.u16();
  const uint8_t file_count = r.u8();
  if (!r.ok() || mark != 0x1A || value == 0) return session.set_error(map_error_header);
  // File numbers follow those of earlier loads, as the module table counts them.
  const uint32_t file_base = dbg::source_modules.source_module_count;
  if (!read_map_names(r, file_count)) return;
  while (!r.at_end())
    if (!read_map_record(r, file_count, file_base)) return;
}

std::string debug_dll_describe_map() {
  return map_reader_hooks.flash_programmer ? "S-RECORD Object File (*.s19) | *.phy;*.s19"
                                           : "S-RECORD/QVN-MAP Object/Debug | *.map;*.s19";
}

void register_map_reader() {
  dbg::debug_dll_entries e;
  e.set_name = debug_dll_set_name_map;
  e.error_text = debug_dll_error_map;
  e.load = debug_dll_load_map;
  e.open = debug_dll_open_map;
  e.close = debug_dll_close_map;
  e.debug = debug_dll_debug_map;
  e.describe = debug_dll_describe_map;
  register_session_reader(1, std::move(e));
}

}  // namespace zdb::readers
