#include "readers/map_reader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_modules.h"
#include "platform/paths.h"
#include "readers/byte_reader.h"
#include "readers/session_reads.h"
#include "readers/srecord.h"
#include "readers/text_file.h"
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
  S().map_file.reset();
  S().map_file_open = false;
  S().srecord_file.reset();
  S().srecord_file_open = false;
}

// The name with its extension replaced, as it exists on disk in any letter case; empty when absent.
std::string partner(const std::string& name, const char* extension) {
  auto found = platform::find_existing_path(shell::force_extension(name, extension));
  return found ? found->string() : std::string();
}

// A file that is there but does not open is a read failure of the load, not a missing file.
void note_open_failure(const std::string& name, int e) {
  if (e != ENOENT && e != ENOTDIR) note_read_failure(name, std::strerror(e));
}

bool open_map(const std::string& name) {
  if (!is_map_file(name)) return false;
  auto f = std::make_unique<ByteStream>();
  if (!f->open(name)) {
    note_open_failure(name, f->error());
    return false;
  }
  S().map_file = std::move(f);
  S().map_file_name = name;
  S().map_file_open = true;
  return true;
}

bool open_srecord(const std::string& name) {
  if (!is_srecord_file(name)) return false;
  auto f = std::make_unique<LineStream>();
  if (!f->open(name)) {
    note_open_failure(name, f->error());
    return false;
  }
  S().srecord_file = std::move(f);
  S().srecord_file_name = name;
  S().srecord_file_open = true;
  return true;
}

bool map_error(dbg::reader_session& session, uint8_t error) {
  session.set_error(error);
  return false;
}

// Source file names: the store numbers them in order after the files already there.
bool read_map_names(dbg::reader_session& session, ByteStream& r, uint8_t count) {
  for (unsigned i = 0; i < count; ++i) {
    std::string name = r.cstr(255);
    if (!r.ok()) return map_error(session, map_error_cut_short);
    if (!dbg::put_debug_file(name)) return map_error(session, map_error_files);
  }
  return true;
}

bool read_map_record(dbg::reader_session& session, ByteStream& r, uint8_t file_count, uint32_t file_base) {
  uint8_t a[4];
  r.bytes(a, sizeof a);
  const uint8_t file = r.u8();
  const uint16_t line = r.u16();
  std::string name = r.cstr(255);
  if (!r.ok()) return map_error(session, map_error_cut_short);
  // The address is the format's one little-endian field.
  const uint32_t address = a[0] | (uint32_t{a[1]} << 8) | (uint32_t{a[2]} << 16) | (uint32_t{a[3]} << 24);
  if (file != 0 && line != 0 && file <= file_count && !dbg::put_debug_line(address, file_base + file, line))
    return map_error(session, map_error_lines);
  if (name.empty()) return true;
  if (!dbg::put_debug_symbol(0, 0, nullptr, 0, 0xFFFFFFFF, address, name, nullptr))
    return map_error(session, map_error_symbols);
  dbg::debug_symbol_record* record = dbg::get_last_symbol_record();
  if (!record || !dbg::put_debug_address(address, record)) return map_error(session, map_error_symbols);
  return true;
}

}  // namespace

bool is_map_file(const std::string& name) {
  std::vector<uint8_t> head;
  if (!shell::file_exists(name) || !read_file_head(name, head, map_header_length + 1)) return false;
  return head.size() > map_header_length && std::memcmp(head.data(), map_header_text, map_header_length) == 0;
}

// Reads until the first line that qualifies, one character at a time into a running verdict, so that a
// line of any length costs no memory. Binary files stop at their first NUL byte, so an ELF that happens
// to hold an S-record-like line is not taken for one, and is not read through.
bool is_srecord_file(const std::string& name) {
  if (!shell::file_exists(name)) return false;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    note_open_failure(name, errno);
    return false;
  }
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_at_end{fd};
  // The line so far; a carriage return waits to see whether a line feed follows it.
  srecord_text_line_test line;
  bool cr = false;
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      note_read_failure(name, std::strerror(errno ? errno : EIO));
      return false;
    }
    if (got == 0) break;
    const char* p = chunk.data();
    const char* const e = p + got;
    while (p < e) {
      if (line.bad) {
        // The rest of a line that cannot qualify is only looked through for its end and a NUL.
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
        const char* stop = nl ? nl : e;
        if (std::memchr(p, 0, size_t(stop - p))) return false;
        p = stop;
        if (!nl) break;
      }
      const char c = *p++;
      if (c == 0) return false;
      if (c == '\n') {
        if (line.qualifies()) return true;
        line = srecord_text_line_test();
        cr = false;
        continue;
      }
      if (cr) line.add('\r');
      cr = c == '\r';
      if (!cr) line.add(c);
    }
  }
  if (cr) line.add('\r');  // no line feed came after it
  return line.qualifies();
}

void srecord_line_parser(dbg::reader_session& session) {
  auto& s = S();
  s.srecord_line_had_no_data = false;
  session.set_error(0);
  session.set_record_length(0);
  if (!s.srecord_file_open) return;
  LineStream& f = *s.srecord_file;
  std::string_view line;
  while (true) {
    if (!f.next(line)) {
      if (f.error()) note_read_failure(s.srecord_file_name, std::strerror(f.error()));
      return;
    }
    line = trim_srecord_indent(line);
    if (line.size() > 7 && srecord_address_bytes(line) != 0) break;
  }
  // A record line longer than any record could be is no record: its count cannot match it.
  if (f.cut()) return session.set_error(map_error_hex);
  thread_local SRecordLine record;
  switch (parse_srecord_line(
      line, record, dbg::get_skip_srecord_checksum() == 0 ? srecord_checksum::refuse : srecord_checksum::keep)) {
    case SRecordStatus::ok: break;
    case SRecordStatus::bad_checksum: return session.set_error(map_error_checksum);
    case SRecordStatus::past_end: return session.set_error(map_error_past_end);
    default: return session.set_error(map_error_hex);
  }
  session.set_record_address(record.address);
  session.set_record_length(record.length);
  session.set_record_data(std::span<const uint8_t>(record.data.data(), record.length));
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
  do srecord_line_parser(session);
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
  ByteStream& r = *S().map_file;
  uint8_t header[map_header_length];
  r.rewind();
  r.bytes(header, sizeof header);
  const uint8_t mark = r.u8();
  const uint16_t value = r.u16();
  const uint8_t file_count = r.u8();
  if (!r.ok() || mark != 0x1A || value == 0) return session.set_error(map_error_header);
  // File numbers follow those of earlier loads, as the module table counts them.
  const uint32_t file_base = dbg::source_modules.source_module_count;
  if (read_map_names(session, r, file_count))
    while (!r.at_end())
      if (!read_map_record(session, r, file_count, file_base)) break;
  // A MAP file that stopped reading is the load's read failure, whatever the records made of it.
  if (r.error()) note_read_failure(S().map_file_name, std::strerror(r.error()));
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
