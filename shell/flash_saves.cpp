/*
 * Finds, checks, summarises and closes S-record files that hold saved flash contents.
 * waiting_flash_saves lists the files in the settings folder whose names start with the save stem
 * and end in ".s19". read_flash_save_summary walks the S1–S3 data records of one file to get its
 * address range and byte count, and say_waiting_flash_saves reports each file with the job lines
 * that put it back. flash_save_is_whole checks a save line by line, and flash_save_trailer builds
 * the records that close one; all parsing goes through hex_value and header_text.
 */
#include "shell/flash_saves.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/file_read.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/srecord_writer.h"
#include "shell/strutil.h"

namespace zdb::shell {

namespace {

// Reads the two hex digits at `at` as one byte, 0..255, or -1 when the line is too short or a
// character is no hex digit; for example "3A" gives 3*16+10 = 58.
int hex_value(const std::string& l, size_t at) {
  if (at + 2 > l.size()) return -1;
  int v = 0;
  for (size_t k = at; k < at + 2; ++k) {
    const char c = l[k];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The text of an S0 record's data, empty when the line is none.
std::string header_text(const std::string& l) {
  // Data starts at index 8, after "S0", the count and four address characters, and runs for
  // count-3 bytes, since the count also covers the two address bytes and the checksum; a count of
  // 0x0E gives 11 characters, and a count of 3 or less gives empty text.
  if (l.size() < 10 || l[0] != 'S' || l[1] != '0') return {};
  const int count = hex_value(l, 2);
  std::string t;
  for (int k = 0; count > 3 && k < count - 3; ++k) {
    const int b = hex_value(l, 8 + 2 * size_t(k));
    if (b < 0) return {};
    t += char(b);
  }
  return t;
}

}  // namespace

std::vector<std::string> waiting_flash_saves() {
  std::vector<std::string> out;
  // The parent of where a bare stem would be placed is the settings folder that settings_file_path
  // uses.
  const std::filesystem::path folder = std::filesystem::path(settings_file_path(flash_save_stem)).parent_path();
  std::error_code ec;
  // With an error code the iterator does not throw; a missing folder just gives no entries.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(flash_save_stem, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".s19" &&
        e.is_regular_file(ec))
      out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool read_flash_save_summary(const std::string& path, flash_save_summary& out) {
  std::ifstream in(path, std::ios::binary);
  std::string l;
  bool any = false;
  // Cleared first, so a false result leaves no values from an earlier file.
  out = {};
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const std::string h = header_text(l);
    // Every line is tried as a header, so a later S0 line replaces an earlier CM line.
    if (h.rfind(flash_save_header, 0) == 0) out.cm_line = h.substr(std::string(flash_save_header).size());
    if (l.size() < 4 || l[0] != 'S' || l[1] < '1' || l[1] > '3') continue;
    // S1 has 2 address bytes, S2 has 3 and S3 has 4.
    const size_t alen = size_t(l[1] - '0') + 1;
    const int count = hex_value(l, 2);
    if (count < int(alen) + 1) continue;
    uint32_t at = 0;
    for (size_t k = 0; k < alen; ++k) {
      const int b = hex_value(l, 4 + 2 * k);
      // One bad address digit makes the whole summary false, even after good records.
      if (b < 0) return false;
      at = at << 8 | uint32_t(b);
    }
    // Data bytes are the count minus the address and the checksum; an S1 line with count 0x13 (19)
    // holds 19-2-1 = 16 bytes.
    const uint32_t n = uint32_t(count) - uint32_t(alen) - 1;
    if (!n) continue;
    const uint32_t end = at + n - 1;
    // The first data record sets both bounds, and later ones only widen them; `last` is inclusive.
    out.first = any ? std::min(out.first, at) : at;
    out.last = any ? std::max(out.last, end) : end;
    out.bytes += n;
    any = true;
  }
  return any;
}

bool is_flash_save(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string l;
  // Only the first line is checked, and an empty file is no save.
  if (!std::getline(in, l)) return false;
  if (!l.empty() && l.back() == '\r') l.pop_back();
  return header_text(l).rfind(flash_save_header, 0) == 0;
}

bool flash_save_is_whole(const std::string& path, std::string& reason) {
  std::string text;
  int error = 0;
  if (!platform::read_whole_file(path, text, error)) {
    reason = std::strerror(error);
    return false;
  }
  uint64_t data_records = 0, line_number = 0;
  std::optional<uint64_t> counted;
  bool ended = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(pos, e - pos);
    pos = e + 1;
    ++line_number;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Blank lines are skipped but still counted, so reasons name the right line.
    if (l.empty()) continue;
    const std::string at = "line " + std::to_string(line_number);
    if (ended) {
      reason = at + " follows the end record";
      return false;
    }
    const int count = hex_value(l, 2);
    const char type = l.size() > 1 && l[0] == 'S' ? l[1] : 0;
    // Type '4' and unknown types get width 0 and are rejected below as no record.
    const size_t address_bytes = type == '0' || type == '1' || type == '5' || type == '9' ? 2
                                 : type == '2' || type == '6' || type == '8'              ? 3
                                 : type == '3' || type == '7'                             ? 4
                                                                                          : 0;
    // The length must match the count exactly: four characters for "S", the type and the count,
    // then two per counted byte.
    if (!address_bytes || count < int(address_bytes) + 1 || l.size() != 4 + 2 * size_t(count)) {
      reason = at + " is no record";
      return false;
    }
    unsigned sum = 0;
    uint64_t address = 0;
    // k=0 is the count byte and k=count is the checksum; the checksum makes the low byte of the
    // sum 0xFF.
    for (size_t k = 0; k <= size_t(count); ++k) {
      const int b = hex_value(l, 2 + 2 * k);
      if (b < 0) {
        reason = at + " is no record";
        return false;
      }
      sum += unsigned(b);
      if (k >= 1 && k <= address_bytes) address = address << 8 | unsigned(b);
    }
    if ((sum & 0xFF) != 0xFF) {
      reason = at + " fails its checksum";
      return false;
    }
    if (type >= '1' && type <= '3') {
      if (counted) {
        reason = at + " follows the count record";
        return false;
      }
      ++data_records;
    } else if (type == '5' || type == '6') {
      // S5 and S6 carry the data record count in their address field; a second count record
      // replaces the first.
      counted = address;
    } else if (type >= '7') {
      ended = true;
    }
  }
  if (!ended || !counted) {
    reason = "it ends before its " + std::string(counted ? "end" : "count") + " record: it was cut short";
    return false;
  }
  if (*counted != data_records) {
    reason =
        "it holds " + std::to_string(data_records) + " data records, its count record says " + std::to_string(*counted);
    return false;
  }
  return true;
}

std::string flash_save_trailer(uint32_t data_records) {
  // Above 0xFFFF data records the count needs a 3-byte field (S6); otherwise S5 uses 2. The type
  // character is not part of the checksum, so replacing it leaves the line valid.
  const bool wide = data_records > 0xFFFF;
  std::string count = srecord_line(data_records, {}, wide ? 2 : 1);
  count[1] = wide ? '6' : '5';
  return count + "\r\n" + srecord_s7_end + "\r\n";
}

void say_waiting_flash_saves() {
  for (const auto& path : waiting_flash_saves()) {
    flash_save_summary s;
    // A save without any data record is passed over without a word.
    if (!read_flash_save_summary(path, s)) continue;
    status_writeln_and_stderr("WARNING - flash contents that an erase took and a job did not put back are waiting in " +
                              path + ": $" + hex_long(s.first) + "-$" + hex_long(s.last) + ", " +
                              std::to_string(s.bytes) + " bytes.");
    status_writeln_and_stderr("Put them back with a Flshw job of these lines, then delete the file: " +
                              (s.cm_line.empty() ? std::string("CM <algorithm file> <module base>") : s.cm_line) +
                              " / SS " + path + " / EB " + hex_long(s.first) + " " + hex_long(s.last) + " / PM");
  }
}

}  // namespace zdb::shell
