#include "readers/update_file.h"

#include <array>
#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readers/line_stream.h"
#include "readers/srecord.h"
#include "shell/hr_timer.h"

namespace zdb::readers {
namespace {

constexpr uint16_t key_esc = 283;
constexpr off_t largest_file = 64 << 20;  // far above any unit's flash

struct reader_state {
  std::array<uint8_t, 256> block{};
  uint16_t count = 0;
  uint32_t next = 0xFFFFFFFF;
  uint32_t running = 0;
  std::vector<links::update_record> records;  // the last file read
  size_t cursor = 0;                          // the record next() hands out
} g;

void srec_flush_block() {
  if (g.count > 0)
    g.records.push_back({g.next - g.count, std::vector<uint8_t>(g.block.begin(), g.block.begin() + g.count)});
  g.count = 0;
  g.next = 0xFFFFFFFF;
}

void srec_add_byte(uint8_t b) {
  if (g.count == g.block.size() || g.running != g.next) srec_flush_block();
  g.block[g.count++] = b;
  ++g.running;
  g.next = g.running;
}

bool esc_pressed() { return shell::key_pressed() && shell::read_key_code() == key_esc; }

bool stopped() {
  std::vector<links::update_record>().swap(g.records);
  g.cursor = 0;
  return false;
}

// Opens a regular file only, without waiting: a FIFO or a device named like an update would hold the
// program for ever. A file larger than any unit's flash is refused before it is read.
bool open_regular_file(const std::string& file_name, LineStream& lines) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest_file) {
    ::close(fd);
    return false;
  }
  lines.attach_owned(fd);
  return true;
}

// Walks the file's lines as a stream, handing each S-record with an address to on_record (nullptr for
// the other lines); false when the file is unreadable, a record is unsound, on_record says stop, or no
// record held data.
template <class OnRecord>
bool walk_update_file(const std::string& file_name, OnRecord on_record) {
  LineStream lines;
  if (!open_regular_file(file_name, lines)) return false;
  bool data_seen = false;
  thread_local SRecordLine rec;
  std::string_view line;
  while (lines.next(line)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool has_address = srecord_address_bytes(line) != 0;
    if (has_address) {
      if (lines.cut() || parse_srecord_line(line, rec, srecord_checksum::refuse) != SRecordStatus::ok) return false;
      data_seen = data_seen || rec.length > 0;
    }
    if (!on_record(has_address ? &rec : nullptr)) return false;
  }
  return data_seen && lines.error() == 0;  // never a shorter update
}

class records_reader : public links::UpdateFileReader {
 public:
  bool read(const std::string& path) override { return read_scrambled_update_file(path); }
  bool valid(const std::string& path) override {
    return walk_update_file(path, [](const SRecordLine*) { return true; });
  }
  bool first(links::update_record& r) override {
    g.cursor = 0;
    return next(r);
  }
  bool next(links::update_record& r) override {
    if (g.cursor >= g.records.size()) return false;
    r = g.records[g.cursor++];
    return true;
  }
};

}  // namespace

bool read_update_file(const std::string& file_name) {
  stopped();
  g.count = 0;
  g.next = 0xFFFFFFFF;
  try {
    const bool read = walk_update_file(file_name, [](const SRecordLine* rec) {
      if (rec) {
        g.running = rec->address;
        for (uint16_t i = 0; i < rec->length; ++i) srec_add_byte(rec->data[i]);
      }
      return !esc_pressed();
    });
    if (!read) return stopped();
    srec_flush_block();
  } catch (const std::bad_alloc&) {
    return stopped();
  }
  return true;
}

bool read_scrambled_update_file(const std::string& file_name) { return read_update_file(file_name); }

links::UpdateFileReader& update_file_records() {
  static records_reader reader;
  return reader;
}

}  // namespace zdb::readers
