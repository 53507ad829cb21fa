#include "programmer/program_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <span>
#include <unistd.h>

#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/object_feed.h"
#include "platform/clock.h"
#include "platform/file_write.h"
#include "ppc/device_ident.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "shell/desktop_file.h"
#include "shell/flash_saves.h"
#include "shell/messages.h"
#include "shell/srecord_writer.h"
#include "shell/strutil.h"

namespace zdb::programmer {

program_staging_record program_staging;

namespace {

[[noreturn]] void fail(int code, const std::string& text, bool beep = true) { command_error(code, text, beep); }

uint32_t program_entry() { return module_state.table[11] ? 11 : 10; }

uint32_t block_limit() { return std::min<uint32_t>(module_state.table[2], 8192); }

// BLOCKING_MASK: programming units of mask + 1 bytes over routine-view addresses from..to.
bool unit_applies(uint32_t a) {
  const auto& m = module_state;
  const uint64_t rv = routine_address(a);
  return m.block_mask && rv >= m.block_from && rv <= m.block_to;
}
uint32_t unit_offset(uint32_t a) { return unit_applies(a) ? uint32_t(routine_address(a)) & module_state.block_mask : 0; }
bool same_unit(uint32_t a, uint32_t b) {
  const uint64_t mask = ~uint64_t(module_state.block_mask);
  return unit_applies(a) && unit_applies(b) && (routine_address(a) & mask) == (routine_address(b) & mask);
}

// Bytes of the flash as it is now, appended to the block to complete a programming unit.
void fill_from_flash(uint32_t a, size_t n) {
  auto& s = program_staging;
  const size_t at = s.block.size();
  s.block.resize(at + n);
  if (!read_module_span(a, s.block.data() + at, n))
    command_error_here(18, "Error - flash at $" + shell::hex_long(a) + " could not be read to complete a programming unit.");
}

void write_program_buffer(const std::vector<uint8_t>& data) {
  const auto& m = module_state;
  if (!tgt().write_block(m.table[1], data.data(), data.size()))
    command_error_here(18, "Error - the RAM buffer of table entry 1 at $" + shell::hex_long(m.table[1]) + " could not be written.");
}

// Whether the progress field is shown (PM, PR) or the command stays quiet (PB, PW, PS, re-programming).
bool show_progress = false;

// The bytes of the runs that flash does not hold yet (all of a run that cannot be read).
std::vector<object_run> not_in_flash(const std::vector<object_run>& runs) {
  std::vector<object_run> out;
  std::vector<uint8_t> now;
  for (const auto& r : runs) {
    now.resize(r.data.size());
    const bool read = read_module_span(r.address, now.data(), now.size());
    for (size_t k = 0; k < r.data.size();) {
      if (read && now[k] == r.data[k]) {
        ++k;
        continue;
      }
      size_t e = k;
      while (e < r.data.size() && !(read && now[e] == r.data[e])) ++e;
      out.push_back(
          {r.address + uint32_t(k), std::vector<uint8_t>(r.data.begin() + long(k), r.data.begin() + long(e))});
      k = e;
    }
  }
  return out;
}

}  // namespace

void begin_staging(uint32_t start, uint32_t end) {
  const auto& m = module_state;
  auto& s = program_staging;
  const bool reprogramming = s.reprogramming;
  s = program_staging_record{};
  s.reprogramming = reprogramming;
  s.start = start;
  s.end = end;
  show_progress = false;
  if (!m.table[1]) command_error_here(18, "Error - table entry 1 (the RAM buffer for program data) is 0.");
  if (!m.table[2]) command_error_here(18, "Error - table entry 2 (the size of the RAM buffer) is 0.");
  if (!m.table[10] && !m.table[11]) command_error_here(18, "Error - the .QAL file has no program routine (table entries 10, 11).");
}

void stage_program_byte(uint32_t a, uint8_t byte) {
  auto& s = program_staging;
  if (a < s.start || a > s.end ||
      (!s.reprogramming && (!in_allowed_range(a) || (!s.into_preserve && in_preserve_range(a))))) {
    flush_program_block();
    return;
  }
  if (!s.block.empty()) {
    bool follows = a == s.next;
    // A gap inside one programming unit is filled from the flash so the unit is programmed once.
    if (!follows && a > s.next && same_unit(s.next - 1, a) && s.block.size() + (a - s.next) < block_limit()) {
      fill_from_flash(s.next, a - s.next);
      follows = true;
    }
    const auto& m = module_state;
    if (!follows || s.block.size() >= block_limit() ||
        (m.boundary_mask && (a & *m.boundary_mask) != (s.block_start & *m.boundary_mask)))
      flush_program_block();
  }
  if (s.block.empty()) {
    s.block_start = a;
    const uint32_t k = unit_offset(a);
    if (k && uint64_t(a) >= uint64_t(module_state.module_base_address) + k) {
      s.block_start = a - k;
      fill_from_flash(a - k, k);
    }
  }
  s.block.push_back(byte);
  s.next = a + 1;
}

void flush_program_block() {
  auto& s = program_staging;
  const auto& m = module_state;
  if (s.block.empty()) return;
  // The tail of the last unit comes from the flash too.
  if (unit_applies(s.next - 1)) {
    const uint32_t e = unit_offset(s.next);
    if (e && s.next != 0) {
      const size_t n = std::min<size_t>(m.block_mask + 1 - e, block_limit() - std::min<size_t>(block_limit(), s.block.size()));
      fill_from_flash(s.next, n);
    }
  }
  write_program_buffer(s.block);
  const uint32_t pc = page_in_routine(m.table[program_entry()], true);
  const auto o = run_routine(pc, {{4, uint32_t(routine_address(s.block_start))}, {5, uint32_t(s.block.size())}, {6, m.table[1]}},
                             true);
  if (o.canceled) s.canceled = true;
  if (o.canceled && !o.stopped) {
    s.block.clear();
    return;
  }
  if (!o.stopped || o.r0 != 0) {
    s.error = true;
    if (s.quiet_failure) {
      s.block.clear();
      return;
    }
    if (o.stopped) {
      const uint32_t r4 = read_gpr_or(4, 0);
      shell::status_end_line();
      shell::status_writeln("The program routine failed before address $" +
                            shell::hex_long(uint32_t(uint64_t(r4) - m.table[3] + m.module_base_address)) + ".");
    }
    fail(18, "Error during programming.", false);
  }
  ++s.blocks_written;
  if (show_progress) shell::status_write(std::string(8, '\b') + shell::hex_long(s.block_start));
  s.block.clear();
  // A write-back sees a stop between its blocks, however soon each block's routine ends (a routine
  // found stopped at its first poll never reads the stop key).
  if (s.reprogramming && !s.canceled && stop_key_hit()) s.canceled = true;
}

// ---- object data ----

namespace {

object_load load_object_file(bool sorted) {
  if (!object_file.given) fail(5, "Error - S record file is not selected.");
  auto load = load_object_runs(object_file.name, sorted);
  if (load.bad_line) {
    shell::status_end_line();
    shell::status_writeln("Line " + std::to_string(load.bad_line) + " of " + object_file.name + " is no valid record.");
    fail(2, "Error reading S record file.");
  }
  if (!load.read_error.empty()) {
    shell::status_end_line();
    shell::status_writeln(object_file.name + ": " + load.read_error + ".");
    fail(2, "Error reading S record file.");
  }
  if (!load.ok) fail(5, "Error while loading S-record file.", false);
  return load;
}

void range_check(const std::vector<object_run>& runs, uint32_t start, uint32_t end) {
  const auto& m = module_state;
  shell::status_writeln("");
  shell::status_write("Checking range of S records.");
  twiddle_start();
  for (const auto& r : runs) {
    if (stop_key_hit()) command_error_here(1, "Canceled by user.");
    const uint64_t first = r.address, last = uint64_t(r.address) + r.data.size() - 1;
    bool ok = false;
    if (m.allowed.empty()) {
      ok = first >= start && last <= end;
    } else {
      for (const auto& a : m.allowed)
        ok = ok || (first >= uint64_t(a.start) + m.module_base_address && last <= uint64_t(a.end) + m.module_base_address);
    }
    if (!ok) {
      twiddle_stop();
      shell::status_writeln(" Invalid address detected.");
      shell::status_writeln("Invalid addresses in srecord block from $" + shell::hex_long(uint32_t(first)) + " to $" +
                            shell::hex_long(uint32_t(last)) + ".");
      end_script(53);
    }
  }
  twiddle_stop();
  shell::status_writeln("Checked.");
}

}  // namespace

void check_object_ranges(const std::vector<object_run>& runs, uint32_t start, uint32_t end) {
  range_check(runs, start, end);
}

// ---- program ----

void program_module(const script_line& line, bool range) {
  const auto& m = module_state;
  uint32_t start = m.module_base_address, end = uint32_t(module_end_address());
  if (range) range_parameters(line, start, end);
  page_in_routine(m.table[program_entry()], true);
  const bool file_order = m.use_cmf_driver || !programmer_state.sort_object_data;
  auto load = load_object_file(!file_order);
  // A save puts back what an erase took, preserved bytes included; what flash holds already (the
  // put-back's erase wrote it back, or it never left) is not programmed a second time.
  const bool save = shell::is_flash_save(object_file.name);
  if (save) {
    load_whole_save(object_file.name);
    load.runs = not_in_flash(load.runs);
  }
  if (!programmer_state.skip_range_check) range_check(load.runs, start, end);
  shell::status_writeln("");
  shell::status_write(std::string(m.also_verifies ? "Programming and Verifying." : "Programming.") + " Address $" +
                      std::string(m.use_cmf_driver ? 44 : 8, ' '));
  bool canceled = false;
  if (m.use_cmf_driver) {
    clear_program_pages();
    for (const auto& r : load.runs) {
      for (size_t k = 0; k < r.data.size(); ++k) {
        const uint32_t a = r.address + uint32_t(k);
        if (a < start || a > end || !in_allowed_range(a) || (!save && in_preserve_range(a))) continue;
        const uint64_t off = routine_address(a) - m.table[3];
        if (!store_page_byte(uint32_t(off), r.data[k]))
          command_error_here(18, "Error - address $" + shell::hex_long(a) + " lies past the pages of the block driver.");
      }
      if (stop_key_hit()) command_error_here(1, "Canceled by user.");
    }
    flush_cmf_pages();
    clear_program_pages();
  } else {
    begin_staging(start, end);
    show_progress = true;
    auto& s = program_staging;
    s.into_preserve = save;
    for (const auto& r : load.runs) {
      for (size_t k = 0; k < r.data.size() && !s.canceled; ++k) {
        stage_program_byte(r.address + uint32_t(k), r.data[k]);
        if ((k & 0xFFF) == 0xFFF && stop_key_hit()) s.canceled = true;
      }
      if (s.canceled || stop_key_hit()) {
        s.canceled = true;
        break;
      }
    }
    if (!s.canceled) flush_program_block();
    canceled = s.canceled;
    show_progress = false;
  }
  shell::status_write(canceled ? " " : ". ");
  if (canceled) command_error_here(1, "Canceled by user.");
  shell::status_writeln("Programmed.");
}

namespace {

// PB and PW: the values of the line are gathered into one staged block and programmed in one pass
// (flash takes one program of a unit, and several values may share one), then read back in order.
void program_values(const script_line& line, bool words) {
  const auto& m = module_state;
  const uint32_t unit = words ? 2 : 1;
  const uint32_t start = line.hex(2);
  if (!in_allowed_range(start)) fail(19, "Start address does not point into module.");
  if (words && (uint64_t(start) - m.module_base_address) % 2) fail(22, "Start address is not on an aligned word boundary.");
  begin_staging(m.module_base_address, uint32_t(module_end_address()));
  std::vector<uint8_t> values;
  bool past = false;
  for (int n = 3;; ++n) {
    const std::string& w = line.word(n);
    if (w.empty()) break;
    std::string t = w.substr(0, words ? 5 : 3);
    uint32_t v = 0;
    const bool reads = !t.empty() && t.size() <= (words ? 4u : 2u) + 1 &&
                       t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
                       (v = uint32_t(std::stoul(t, nullptr, 16))) <= (words ? 0xFFFFu : 0xFFu);
    // A list with a word that is no value is refused whole: the values after it would be left out.
    if (!reads) {
      shell::status_end_line();
      shell::status_writeln("\"" + w + "\" is no " + (words ? "word" : "byte") + " value; nothing was programmed.");
      fail(39, "Error converting hexadecimal command number.", false);
    }
    if (uint64_t(start) + values.size() + unit - 1 > module_end_address()) {
      past = true;
      break;
    }
    if (words) values.push_back(uint8_t(v >> 8));
    values.push_back(uint8_t(v));
  }
  for (size_t k = 0; k < values.size(); ++k) stage_program_byte(uint32_t(start + k), values[k]);
  flush_program_block();
  if (program_staging.canceled) fail(1, "Canceled by user.", false);
  for (size_t k = 0; k < values.size(); ++k)
    if (read_module_byte(uint32_t(start + k)) != values[k])
      fail(words ? 23 : 20, words ? "Error during last word programming." : "Error during last byte programming.");
  if (past) {
    shell::status_writeln("");
    shell::status_writeln(words ? "Warning - Programming address no longer in module." : "Programming address no longer in module.");
  }
}

// ---- erase ----

// Read in blocks, as uploads are: a byte at a time took minutes on a serial line.
void save_preserve_ranges() {
  auto& m = module_state;
  constexpr size_t chunk = 0x1000;
  shell::status_end_line();
  shell::status_write("Preserving data before erase ... ");
  for (auto& r : m.preserve) {
    const uint64_t a = uint64_t(m.module_base_address) + r.start, n = uint64_t(r.end) - r.start + 1;
    if (r.end < r.start || a + n - 1 > module_end_address()) command_error_here(24, "Preserve range $" + shell::hex_long(r.start) + " lies outside the module; nothing erased.");
    r.saved.assign(size_t(n), 0xFF);
    for (uint64_t k = 0; k < n; k += chunk) {
      const size_t len = size_t(std::min<uint64_t>(chunk, n - k));
      if (stop_key_hit()) {
        for (auto& q : m.preserve) q.saved.clear();
        command_error_here(1, "Canceled by user.");
      }
      if (!read_module_span(uint32_t(a + k), r.saved.data() + k, len)) {
        // Name the first byte that fails.
        uint64_t at = a + k;
        for (size_t j = 0; j < len; ++j)
          if (read_module_byte(uint32_t(a + k + j)) > 255) {
            at = a + k + j;
            break;
          }
        for (auto& q : m.preserve) q.saved.clear();
        command_error_here(
            24, "Preserved byte at $" + shell::hex_long(uint32_t(at)) + " could not be read; nothing erased.");
      }
    }
    r.all_erased = std::all_of(r.saved.begin(), r.saved.end(), [](uint8_t b) { return b == 0xFF; });
  }
  shell::status_writeln("Done.");
}

// EB and EW: the routine erases every whole block the range touches. What the module holds outside
// the range (its bytes that are not erased) is read first and put back afterwards.
constexpr uint32_t copy_chunk = 0x1000;

// The first user address from..to that the module's blank-check routine finds not erased, to + 1 when
// all are; nullopt when there is no routine or it did not answer.
std::optional<uint64_t> first_not_erased(uint64_t from, uint64_t to) {
  const auto& m = module_state;
  const uint64_t n = to - from + 1;
  const uint64_t rv = routine_address(uint32_t(from));
  int entry = 0;
  if (m.table[6] && rv % 2 == 0 && n % 2 == 0) entry = 6;
  else if (m.table[5]) entry = 5;
  else return std::nullopt;
  const auto r0 = call_routine(page_in_routine(m.table[size_t(entry)], false), {{4, uint32_t(rv)}, {5, uint32_t(n)}});
  if (!r0) return std::nullopt;
  if (*r0 == 0) return to + 1;
  const uint64_t at = uint64_t(read_gpr_or(4, 0)) - (entry == 6 ? 2 : 1);
  if (at < rv || at - rv >= n) return std::nullopt;
  return from + (at - rv);
}

// The blocks of the device's main flash array, as offsets from its start: the low blocks, two mid
// blocks of 128 KB from 256 KB, then high blocks of 128 KB from 512 KB to the end of the array.
// The erase routines take every block the range touches and nothing else.
constexpr uint32_t high_blocks_from = 0x80000, high_block_size = 0x20000;
constexpr uint32_t family_low_mid[] = {0x00000, 0x04000, 0x10000, 0x1C000, 0x20000, 0x30000, 0x40000, 0x60000};
constexpr uint32_t dual_core_low_mid[] = {0x00000, 0x04000, 0x08000, 0x10000, 0x18000,
                                          0x1C000, 0x20000, 0x30000, 0x40000, 0x60000};

// The first and last user address of the blocks an erase of first..last reaches, within the module;
// nullopt when the device's blocks are not known here (another device, or a module that is not the
// main array: its size is no whole number of high blocks past the low and mid ones).
std::optional<std::pair<uint64_t, uint64_t>> erase_reach(uint32_t first, uint32_t last) {
  const auto& m = module_state;
  std::span<const uint32_t> starts;
  switch (tgt().device_type()) {
    case ppc::device_5554: case ppc::device_5553: case ppc::device_5534:
    case ppc::device_5565: case ppc::device_5566: case ppc::device_5567:
      starts = family_low_mid;
      break;
    case ppc::device_5516: starts = dual_core_low_mid; break;
    default: return std::nullopt;
  }
  const uint64_t size = m.table[4];
  if (size < high_blocks_from || (size - high_blocks_from) % high_block_size) return std::nullopt;
  auto block_start = [&](uint64_t off) -> uint64_t {
    if (off >= high_blocks_from) return off - (off - high_blocks_from) % high_block_size;
    return *std::prev(std::upper_bound(starts.begin(), starts.end(), uint32_t(off)));
  };
  auto block_end = [&](uint64_t off) -> uint64_t {
    if (off >= high_blocks_from) return block_start(off) + high_block_size - 1;
    const auto next = std::upper_bound(starts.begin(), starts.end(), uint32_t(off));
    return (next == starts.end() ? high_blocks_from : *next) - 1;
  };
  const uint64_t base = m.module_base_address;
  const uint64_t lo = base + block_start(uint64_t(first) - base);
  const uint64_t hi = std::min<uint64_t>(base + block_end(uint64_t(last) - base), module_end_address());
  return std::pair{lo, hi};
}

// The save's bytes laid over a chunk of flash read at a (runs in address order, none overlapping).
void overlay(std::vector<uint8_t>& chunk, uint64_t a, size_t n, const std::vector<object_run>& runs) {
  auto r = std::upper_bound(runs.begin(), runs.end(), a,
                            [](uint64_t v, const object_run& x) { return v < uint64_t(x.address) + x.data.size(); });
  for (; r != runs.end() && r->address < a + n; ++r) {
    const uint64_t from = std::max<uint64_t>(a, r->address);
    const uint64_t to = std::min<uint64_t>(a + n, uint64_t(r->address) + r->data.size());
    std::copy(r->data.begin() + long(from - r->address), r->data.begin() + long(to - r->address),
              chunk.begin() + long(from - a));
  }
}

// The bytes outside first..last that the erase reaches and that are not erased, as runs; ends the run
// with 24 (nothing erased yet) when a part cannot be read. A put-back (put_back: the runs of a save)
// copies inside first..last too, with the save's bytes laid over the flash: what it erases and is not
// the save's is kept, and the save goes back with it in one write-back. Where the device's blocks are known only
// those blocks are read, else the whole module (said first when that is long). Erased stretches are
// skipped with the blank-check routine where there is one, so a mostly erased block is not read whole.
std::vector<object_run> copy_outside(uint32_t first, uint32_t last, const std::vector<object_run>* put_back) {
  const auto& m = module_state;
  std::vector<object_run> runs;
  std::vector<uint8_t> chunk(copy_chunk);
  const auto reach = erase_reach(first, last);
  const uint64_t lo = reach ? reach->first : m.module_base_address;
  const uint64_t hi = reach ? reach->second : module_end_address();
  const uint64_t total = put_back ? hi - lo + 1 : (first - lo) + (hi - last);
  uint64_t done = 0;
  const uint64_t started = platform::clock().now_us();
  bool told = reach.has_value();
  auto copy = [&](uint64_t from, uint64_t to) {  // inclusive
    // A put-back lays the save over what it reads: an erased stretch may be the save's.
    bool skip = !put_back;
    for (uint64_t a = from; a <= to;) {
      if (skip) {
        if (const auto f = first_not_erased(a, to)) {
          if (*f > to) {
            done += to + 1 - a;
            break;
          }
          done += (*f & ~uint64_t(1)) > a ? (*f & ~uint64_t(1)) - a : 0;
          a = std::max(a, *f & ~uint64_t(1));
        }
      }
      const uint64_t next = std::min<uint64_t>((a | (copy_chunk - 1)) + 1, to + 1);
      const size_t n = size_t(next - a);
      if (!read_module_span(uint32_t(a), chunk.data(), n))
        command_error_here(24, "Flash at $" + shell::hex_long(uint32_t(a)) + "-$" + shell::hex_long(uint32_t(next - 1)) +
                                   " outside the erase range could not be read; nothing erased.");
      if (put_back) overlay(chunk, a, n, *put_back);
      done += n;
      if (!told && done < total) {
        // The module's blocks are not known here: the whole module is copied; say how long that takes.
        const uint64_t spent = platform::clock().now_us() - started;
        const uint64_t left_s = spent * (total - done) / done / 1000000;
        if (left_s >= 5) {
          shell::status_end_line();
          shell::status_writeln("Copying the module outside the erase range first: " + std::to_string(total - done) +
                                " more bytes, about " + std::to_string(left_s) + " s.");
        }
        told = true;
      }
      for (size_t k = 0; k < n;) {
        if (chunk[k] == 0xFF) {
          ++k;
          continue;
        }
        size_t e = k;
        while (e < n && chunk[e] != 0xFF) ++e;
        const uint32_t at = uint32_t(a + k);
        if (!runs.empty() && uint64_t(runs.back().address) + runs.back().data.size() == at)
          runs.back().data.insert(runs.back().data.end(), chunk.begin() + long(k), chunk.begin() + long(e));
        else
          runs.push_back({at, std::vector<uint8_t>(chunk.begin() + long(k), chunk.begin() + long(e))});
        k = e;
      }
      // A chunk that ends erased may be followed by more: ask the routine before reading on.
      skip = !put_back && n >= 256 &&
             std::all_of(chunk.begin() + long(n - 256), chunk.begin() + long(n), [](uint8_t b) { return b == 0xFF; });
      a = next;
    }
  };
  if (put_back) {
    copy(lo, hi);
  } else {
    if (first > lo) copy(lo, uint64_t(first) - 1);
    if (last < hi) copy(uint64_t(last) + 1, hi);
  }
  return runs;
}

// The bytes of the copy that flash no longer holds. Lost bytes close together are joined into one run
// over the erased bytes between them, so a programming unit they share is programmed in one pass; a
// byte still in place keeps runs apart.
constexpr uint32_t join_gap = 256;

std::vector<object_run> lost_runs(const std::vector<object_run>& copy) {
  std::vector<object_run> lost;
  std::vector<uint8_t> now;
  bool kept_since = true;  // a byte still in place since the last lost one
  for (const auto& r : copy) {
    now.resize(r.data.size());
    // Unreadable now: every byte of the run counts as lost, so the save holds it.
    const bool unread = !read_module_span(r.address, now.data(), now.size());
    for (size_t k = 0; k < r.data.size(); ++k) {
      if (!unread && now[k] == r.data[k]) {
        kept_since = true;
        continue;
      }
      const uint32_t at = r.address + uint32_t(k);
      const uint64_t end = lost.empty() ? 0 : uint64_t(lost.back().address) + lost.back().data.size();
      if (lost.empty() || kept_since || at - end > join_gap) {
        lost.push_back({at, {}});
      } else {
        lost.back().data.resize(size_t(at - lost.back().address), 0xFF);
      }
      lost.back().data.push_back(r.data[k]);
      kept_since = false;
    }
  }
  return lost;
}

// The lost bytes themselves: the joined runs without the erased bytes that fill their gaps (a lost
// byte was never erased, since the copy keeps only bytes that were not).
std::vector<object_run> lost_bytes_only(const std::vector<object_run>& runs) {
  std::vector<object_run> out;
  for (const auto& r : runs)
    for (size_t k = 0; k < r.data.size();) {
      if (r.data[k] == 0xFF) {
        ++k;
        continue;
      }
      size_t e = k;
      while (e < r.data.size() && r.data[e] != 0xFF) ++e;
      out.push_back({r.address + uint32_t(k), std::vector<uint8_t>(r.data.begin() + long(k), r.data.begin() + long(e))});
      k = e;
    }
  return out;
}

std::string lost_range_text(const std::vector<object_run>& runs) {
  uint64_t bytes = 0;
  for (const auto& r : runs) bytes += r.data.size();
  const auto& last = runs.back();
  return "$" + shell::hex_long(runs.front().address) + "-$" +
         shell::hex_long(uint32_t(uint64_t(last.address) + last.data.size() - 1)) + " (" + std::to_string(bytes) + " bytes)";
}

// Programs the lost runs back, each in blocks that end on aligned addresses so no programming unit
// is split between two passes. True when the stop key ended it. confirmed follows the restore: every
// lost byte below it is back in flash (it stops at the first block that failed).
bool restore_outside(const std::vector<object_run>& lost, uint64_t& confirmed) {
  const auto& m = module_state;
  auto& s = program_staging;
  page_in_routine(m.table[program_entry()], true);
  s.reprogramming = true;
  begin_staging(m.module_base_address, uint32_t(module_end_address()));
  s.quiet_failure = true;
  uint32_t align = 1;
  while (align * 2 <= block_limit()) align *= 2;
  auto follow = [&] {
    if (!s.error) confirmed = s.block.empty() ? uint64_t(s.next) : uint64_t(s.block_start);
  };
  for (const auto& r : lost) {
    for (size_t k = 0; k < r.data.size() && !s.canceled; ++k) {
      const uint32_t a = r.address + uint32_t(k);
      if (k && a % align == 0) flush_program_block();
      stage_program_byte(a, r.data[k]);
      follow();
    }
    if (s.canceled) break;
    flush_program_block();
    if (!s.error) confirmed = uint64_t(r.address) + r.data.size();
  }
  s.reprogramming = false;
  s.quiet_failure = false;
  return s.canceled;
}

// ---- the save of what an erase takes ----

// What an erase may take is written to a save of its own before the erase starts, so a kill, a crash
// or a power cut of the host loses nothing; it is rewritten with what is still missing when the run
// ends early, and removed only once everything is back and read back. A new name for every erase: no
// save is ever written over another. The header carries the job's CM line for putting it back.
class flash_save {
 public:
  bool write(const std::vector<object_run>& runs, std::string& reason) {
    const auto& m = module_state;
    std::string header =
        std::string(shell::flash_save_header) + "CM " + m.algorithm_path + " " + shell::hex_long(m.module_base_address);
    if (header.size() > 200) header = shell::flash_save_header;
    std::string text = shell::srecord_line(0, std::vector<uint8_t>(header.begin(), header.end()), 1);
    text[1] = '0';
    text += "\r\n";
    uint32_t records = 0;
    for (const auto& r : runs)
      for (size_t k = 0; k < r.data.size(); k += 16, ++records)
        text += shell::srecord_file_line(
            r.address + uint32_t(k),
            std::vector<uint8_t>(r.data.begin() + long(k), r.data.begin() + long(std::min(k + 16, r.data.size()))));
    // A save cut short is told from a whole one by these.
    text += shell::flash_save_trailer(records);
    if (path_.empty()) {
      const std::string base = shell::settings_file_path(shell::flash_save_stem);
      for (int n = 1; n < 100000 && path_.empty(); ++n) {
        const std::string path = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".s19";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
          reason = std::strerror(errno);
          return false;
        }
        path_ = path;
        // Named for good too: a power cut right after the erase starts finds the file.
        if (!write_all(fd, text, reason) || !platform::sync_folder_of(path_, reason)) {
          ::unlink(path_.c_str());
          path_.clear();
          return false;
        }
        return true;
      }
      reason = "every save name is taken";
      return false;
    }
    // Rewritten beside and renamed over: the earlier save stays whole until the new one is.
    const std::string temp = path_ + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (!write_all(fd, text, reason) || ::rename(temp.c_str(), path_.c_str()) != 0) {
      if (reason.empty()) reason = std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    return platform::sync_folder_of(path_, reason);
  }
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }
  const std::string& path() const { return path_; }

 private:
  // The whole text on the disk (fsync) before the erase may start.
  static bool write_all(int fd, const std::string& text, std::string& reason) {
    return platform::write_synced_and_close(fd, text, reason);
  }
  std::string path_;
};

// From the save before the erase until what it took is back (or reported), whatever ends the run
// (a lost link, an error, a halt, a signal) leaves the bytes not yet put back in the save, from the
// host's copy: the flash itself may no longer be reachable.
struct keep_taken {
  std::vector<object_run> taken;  // what the erase may take, erased bytes left out
  uint64_t confirmed = 0;         // taken bytes below this address are back in flash
  bool ranged = false;            // EB/EW's blocks (else EM's preserve ranges)
  bool armed = false;
  flash_save save;
  // Before the erase; a save that cannot be written ends the run with nothing erased.
  void arm() {
    taken = lost_bytes_only(taken);
    if (taken.empty()) return;
    std::string reason;
    if (!save.write(taken, reason))
      command_error_here(24, "Error - the flash contents the erase takes could not be saved in " +
                                 shell::settings_file_path(std::string(shell::flash_save_stem) + "*.s19") + ": " +
                                 reason + "; nothing erased.");
    armed = true;
    shell::status_end_line();
    shell::status_writeln("The flash contents the erase takes are kept in " + save.path() + " until they are back.");
  }
  // Everything is back and read back.
  void done() {
    armed = false;
    save.remove();
  }
  // The run ends without the bytes not yet back: the save holds just those, and says where.
  void keep_rest() {
    armed = false;
    std::vector<object_run> rest;
    for (const auto& r : taken) {
      const uint64_t end = uint64_t(r.address) + r.data.size();
      if (end <= confirmed) continue;
      const size_t from = confirmed > r.address ? size_t(confirmed - r.address) : 0;
      rest.push_back({uint32_t(r.address + from), std::vector<uint8_t>(r.data.begin() + long(from), r.data.end())});
    }
    if (rest.empty()) {
      save.remove();
      return;
    }
    const std::string what = ranged ? "lost data" : "preserved data";
    shell::status_end_line();
    if (ranged) shell::status_writeln("Error - flash outside the erase range was lost: " + lost_range_text(rest) + ".");
    std::string reason;
    if (save.write(rest, reason))
      shell::status_writeln("The " + what + " was written to " + save.path() + ".");
    else
      shell::status_writeln("WARNING - " + save.path() + " could not be brought up to date (" + reason +
                            "); it holds all the " + what + ", some of it back in flash.");
  }
  ~keep_taken() {
    if (!armed) return;
    try {
      keep_rest();
    } catch (...) {
    }
  }
};

// Puts the preserved data back after EM and reads it back; the save goes only when all of it is there.
void reprogram_preserved(keep_taken& keep) {
  auto& m = module_state;
  auto& s = program_staging;
  page_in_routine(m.table[program_entry()], true);
  shell::status_end_line();
  shell::status_write("Re-programming preserved data ...      ");
  s.reprogramming = true;
  begin_staging(m.module_base_address, uint32_t(module_end_address()));
  for (const auto& r : m.preserve) {
    if (r.all_erased) continue;
    for (size_t k = 0; k < r.saved.size() && !s.canceled; ++k)
      stage_program_byte(uint32_t(uint64_t(m.module_base_address) + r.start + k), r.saved[k]);
    if (s.canceled) break;
    flush_program_block();
  }
  s.reprogramming = false;
  if (s.canceled) {
    keep.keep_rest();
    command_error_here(1, "Canceled by user.");
  }
  std::vector<uint8_t> now;
  for (const auto& r : m.preserve) {
    if (r.all_erased) continue;
    now.resize(r.saved.size());
    const uint32_t a = uint32_t(uint64_t(m.module_base_address) + r.start);
    if (!read_module_span(a, now.data(), now.size()) || now != r.saved) {
      keep.keep_rest();
      command_error_here(24, "Error - the preserved data at $" + shell::hex_long(a) + " did not read back as it was.");
    }
  }
  shell::status_writeln("Done.");
  keep.done();
  for (auto& r : m.preserve) r.saved.clear();
}

void erase(int entry, uint64_t address, uint64_t length, uint32_t first = 0, uint32_t last = 0,
           const std::vector<object_run>* put_back = nullptr) {
  auto& m = module_state;
  const bool preserving = entry == 9 && !m.preserve.empty();
  const bool ranged = entry != 9;
  keep_taken keep;
  keep.ranged = ranged;
  if (preserving) {
    save_preserve_ranges();
    // Checked before the erase: preserved data that cannot be written back would be lost.
    const bool needed = std::any_of(m.preserve.begin(), m.preserve.end(), [](const auto& r) { return !r.all_erased; });
    if (needed && (!m.table[1] || !m.table[2] || (!m.table[10] && !m.table[11])))
      command_error_here(24, "Error - the .QAL file cannot re-program preserved data (table entries 1, 2, 10, 11); nothing erased.");
    for (const auto& r : m.preserve)
      if (!r.all_erased && !r.saved.empty())
        keep.taken.push_back({uint32_t(uint64_t(m.module_base_address) + r.start), r.saved});
  }
  std::vector<object_run> copy;
  if (ranged) {
    copy = copy_outside(first, last, put_back);
    if (!copy.empty() && (!m.table[1] || !m.table[2] || (!m.table[10] && !m.table[11])))
      command_error_here(24, "Error - the .QAL file cannot program back the flash around the range (table entries 1, 2, 10, 11); nothing erased.");
    keep.taken = copy;
  }
  keep.arm();
  // A stop seen by now (a dead output shows only at the save's line) erases nothing.
  if (stop_key_hit()) {
    keep.done();
    command_error_here(1, "Canceled by user.");
  }
  const uint32_t pc = page_in_routine(m.table[size_t(entry)], true);
  shell::status_writeln("");
  shell::status_write("Erasing.");
  twiddle_start();
  const auto o = run_routine(pc, {{4, uint32_t(address)}, {5, uint32_t(length)}}, true);
  twiddle_stop();
  const bool erased = o.stopped && o.r0 == 0;
  if (erased) shell::status_writeln("Module has been erased.");
  if (preserving && !erased) {
    if (keep.armed)
      keep.keep_rest();
    else {
      shell::status_end_line();
      shell::status_writeln("The preserved data is all erased (FF); no save was written.");
    }
  }
  if (ranged && !copy.empty()) {
    std::vector<object_run> lost = lost_runs(copy);
    keep.taken = lost_bytes_only(lost);
    bool canceled = false;
    if (!lost.empty() && erased) {
      shell::status_end_line();
      shell::status_write("Re-programming the rest of the erased blocks ...      ");
      canceled = restore_outside(lost, keep.confirmed);
      lost = lost_runs(copy);
      if (lost.empty()) shell::status_writeln("Done.");
    }
    if (!lost.empty()) {
      keep.taken = lost_bytes_only(lost);
      keep.confirmed = 0;
      keep.keep_rest();
      if (canceled || (o.canceled && !o.stopped)) command_error_here(1, "Canceled by user.");
      command_error_here(24, "Module could not be erased.", true);
    }
    keep.done();
    // A stop whose block was the last: everything is back, and the run still ends here.
    if (canceled) command_error_here(1, "Canceled by user.");
  }
  if (!erased) {
    if (o.canceled && !o.stopped) command_error_here(1, "Canceled by user.");
    command_error_here(24, "Module could not be erased.", true);
  }
  if (preserving) {
    if (keep.armed)
      reprogram_preserved(keep);
    else
      for (auto& r : m.preserve) r.saved.clear();
  }
  // A stop the erase outlived: what it took is back, and the run ends here.
  if (o.canceled) command_error_here(1, "Canceled by user.");
}

// EB and EW: both ends in the same allowed range.
void check_erase_ranges(uint32_t start, uint32_t end) {
  const auto& m = module_state;
  if (m.allowed.empty()) return;
  auto which = [&](uint32_t a) {
    for (size_t k = 0; k < m.allowed.size(); ++k)
      if (uint64_t(a) >= uint64_t(m.allowed[k].start) + m.module_base_address &&
          uint64_t(a) <= uint64_t(m.allowed[k].end) + m.module_base_address)
        return int(k);
    return -1;
  };
  const int a = which(start), b = which(end);
  if (a < 0 || b < 0) fail(7, "Erase range is not in an allowed address range.");
  if (a != b) fail(7, "Erase range is not contiguous memory.");
}

// The object file when it is a save (SS of a save before EB or EW: the job that puts it back), checked
// whole before anything is erased; nullopt for any other object file.
std::optional<std::vector<object_run>> put_back_runs() {
  if (!object_file.given || !shell::is_flash_save(object_file.name)) return std::nullopt;
  const auto load = load_whole_save(object_file.name);
  return load.runs;
}

// EB and EW: with a save as the object file the erase puts it back, or erases nothing when flash holds
// all of it already.
void erase_range(int entry, uint32_t start, uint32_t end, uint64_t length, uint32_t last) {
  const auto back = put_back_runs();
  if (back && not_in_flash(*back).empty()) {
    shell::status_writeln("");
    shell::status_writeln("Every byte of " + object_file.name + " is in flash already; nothing erased.");
    return;
  }
  erase(entry, routine_address(start), length, start, last, back ? &*back : nullptr);
}

}  // namespace

void erase_module() { erase(9, module_state.table[3], module_state.table[4]); }

void erase_byte_range(const script_line& line) {
  uint32_t start = 0, end = 0;
  range_parameters(line, start, end);
  check_erase_ranges(start, end);
  erase_range(7, start, end, uint64_t(end) - start + 1, end);
}

void erase_word_range(const script_line& line) {
  uint32_t start = 0, end = 0;
  range_parameters(line, start, end);
  const uint32_t base = module_state.module_base_address;
  if ((start - base) % 2) fail(28, "Word erase starting address must be even.");
  if ((end - base) % 2) fail(29, "Word erase ending address must be even.");
  check_erase_ranges(start, end);
  erase_range(8, start, end, uint64_t(end) - start + 2,
              uint32_t(std::min<uint64_t>(uint64_t(end) + 1, module_end_address())));
}

void program_bytes(const script_line& line) { program_values(line, false); }
void program_words(const script_line& line) { program_values(line, true); }

}  // namespace zdb::programmer
