#include "programmer/object_feed.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

#include "debuginfo/debug_store.h"
#include "debuginfo/records.h"
#include "programmer/sorted_object.h"
#include "readers/line_stream.h"
#include "readers/srecord.h"

namespace zdb::programmer {

namespace {

// The bytes of a hex text; false for an odd length or a character that is no hex digit.
bool hex_bytes(std::string_view t, std::vector<uint8_t>& out) {
  if (t.size() % 2) return false;
  out.resize(t.size() / 2);
  for (size_t k = 0; k < out.size(); ++k) {
    const uint8_t hi = readers::hex_digit_values[uint8_t(t[2 * k])],
                  lo = readers::hex_digit_values[uint8_t(t[2 * k + 1])];
    if (hi > 15 || lo > 15) return false;
    out[k] = uint8_t(hi << 4 | lo);
  }
  return true;
}

// A record's bytes: one buffer for every line of a load, not an allocation per line.
std::vector<uint8_t>& record_bytes() {
  thread_local std::vector<uint8_t> b;
  return b;
}

// Every record's checksum is checked: a damaged line must not reach flash.
object_line parse_srecord(std::string_view l, object_run& out) {
  thread_local readers::SRecordLine rec;  // one buffer for every line of a load
  if (readers::parse_srecord_line(l, rec, readers::srecord_checksum::refuse) != readers::SRecordStatus::ok)
    return object_line::bad;
  if (rec.type < 1 || rec.type > 3 || rec.length == 0) return object_line::other;
  out.address = rec.address;
  out.data.assign(rec.data.begin(), rec.data.begin() + rec.length);
  return object_line::data;
}

object_line parse_intel_hex(std::string_view l, intel_hex_state& hex, object_run& out) {
  auto& b = record_bytes();
  if (!hex_bytes(l.substr(1), b) || b.size() < 5 || b[0] + 5u != b.size()) return object_line::bad;
  uint32_t sum = 0;
  for (uint8_t v : b) sum += v;
  if (sum & 0xFF) return object_line::bad;
  const uint32_t offset = uint32_t(b[1]) << 8 | b[2];
  const uint8_t type = b[3];
  const size_t n = b[0];
  if (hex.ended) return object_line::other;
  switch (type) {
    case 0: {
      const uint64_t a = uint64_t(hex.extended) + offset;
      if (n && a + n - 1 > 0xFFFFFFFFull) return object_line::bad;
      out.address = uint32_t(a);
      out.data.assign(b.begin() + 4, b.end() - 1);
      return n ? object_line::data : object_line::other;
    }
    case 1:
      hex.ended = true;
      return object_line::other;
    case 2:
    case 4: {
      if (n != 2 || offset != 0) return object_line::bad;
      const uint32_t v = uint32_t(b[4]) << 8 | b[5];
      hex.extended = type == 2 ? v * 16 : v << 16;
      return object_line::other;
    }
    case 3:
    case 5:
      return object_line::other;
    default:
      return object_line::bad;
  }
}

std::string_view trimmed(std::string_view l) {
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
  return l;
}

void merge_sorted(std::vector<object_run>& runs) {
  std::vector<size_t> order(runs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return runs[a].address < runs[b].address; });
  auto end_of = [](const object_run& r) { return uint64_t(r.address) + r.data.size(); };
  bool overlap = false;
  for (size_t k = 1; k < order.size() && !overlap; ++k) overlap = end_of(runs[order[k - 1]]) > runs[order[k]].address;
  if (!overlap) {
    // No byte is written twice: touching runs join, and no record of who wrote what is needed.
    std::vector<object_run> joined;
    for (size_t idx : order) {
      auto& r = runs[idx];
      if (!joined.empty() && end_of(joined.back()) == r.address)
        joined.back().data.insert(joined.back().data.end(), r.data.begin(), r.data.end());
      else
        joined.push_back(std::move(r));
    }
    runs = std::move(joined);
    return;
  }
  // Later records overwrite earlier ones where they overlap.
  std::vector<object_run> out;
  std::vector<size_t> last_writer;  // per byte of the current run: the record that wrote it
  for (size_t idx : order) {
    auto& r = runs[idx];
    const uint64_t end = uint64_t(r.address) + r.data.size();
    if (!out.empty() && uint64_t(out.back().address) + out.back().data.size() >= r.address) {
      auto& cur = out.back();
      const size_t at = size_t(r.address - cur.address);
      const uint64_t cur_end = uint64_t(cur.address) + cur.data.size();
      if (end > cur_end) {
        cur.data.resize(size_t(end - cur.address), 0xFF);
        last_writer.resize(cur.data.size(), 0);
        for (size_t k = size_t(cur_end - cur.address); k < cur.data.size(); ++k) last_writer[k] = 0;
      }
      for (size_t k = 0; k < r.data.size(); ++k) {
        const size_t p = at + k;
        if (p >= size_t(cur_end - cur.address) || last_writer[p] <= idx) {
          cur.data[p] = r.data[k];
          last_writer[p] = idx;
        }
      }
    } else {
      out.push_back(std::move(r));
      last_writer.assign(out.back().data.size(), idx);
    }
  }
  runs = std::move(out);
}

}  // namespace

object_line parse_object_line(std::string_view line, intel_hex_state& hex, object_run& out) {
  const std::string_view l = trimmed(line);
  if (l.empty()) return object_line::other;
  if (l[0] == 'S' || l[0] == 's') return parse_srecord(l, out);
  if (l[0] == ':') return parse_intel_hex(l, hex, out);
  return object_line::bad;
}

bool is_object_text_file(const std::string& name) {
  readers::LineStream lines;
  std::string_view line;
  if (!lines.open(name) || !lines.next(line)) return false;
  line = trimmed(line);
  return !line.empty() && (line[0] == 'S' || line[0] == ':');
}

object_load load_object_runs(const std::string& name, bool sorted) {
  object_load r;
  if (!is_object_text_file(name)) {
    // Any other format: the reader that knows it, records in address order.
    if (!open_sorted_object(name)) return r;
    for (const auto* o = debuginfo::get_object_list_head(); o; o = o->next) {
      if (!o->length) continue;
      if (!r.runs.empty() && uint64_t(r.runs.back().address) + r.runs.back().data.size() == o->address)
        r.runs.back().data.insert(r.runs.back().data.end(), o->data.begin(), o->data.begin() + o->length);
      else
        r.runs.push_back({o->address, std::vector<uint8_t>(o->data.begin(), o->data.begin() + o->length)});
    }
    r.ok = true;
    return r;
  }
  // The text is read as a stream: memory holds the records' data, never the file. A file that stops
  // reading is an error, never a shorter image.
  readers::LineStream lines;
  if (!lines.open(name)) {
    r.read_error = std::strerror(lines.error());
    return r;
  }
  intel_hex_state hex;
  std::string_view line;
  object_run run;  // its buffer serves the next line while records join the run before
  while (lines.next(line)) {
    const auto kind = line.size() > 1024 || lines.cut() ? object_line::bad : parse_object_line(line, hex, run);
    if (kind == object_line::bad) {
      r.bad_line = int(std::min<uint64_t>(lines.line_number(), INT32_MAX));
      r.runs.clear();
      return r;
    }
    if (kind != object_line::data) continue;
    // Records that continue the previous one join its run.
    if (!r.runs.empty() && uint64_t(r.runs.back().address) + r.runs.back().data.size() == run.address)
      r.runs.back().data.insert(r.runs.back().data.end(), run.data.begin(), run.data.end());
    else
      r.runs.push_back(std::exchange(run, {}));
  }
  if (lines.error()) {
    r.read_error = std::strerror(lines.error());
    r.runs.clear();
    return r;
  }
  if (sorted) merge_sorted(r.runs);
  r.ok = true;
  return r;
}

}  // namespace zdb::programmer
