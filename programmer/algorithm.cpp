#include "programmer/algorithm.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_read.h"
#include "platform/version.h"
#include "programmer/command_table.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "readers/srecord.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::programmer {

module_state_record module_state;

void reset_module_state() { module_state = module_state_record{}; }

ProgrammingTarget& tgt() { return programming_target(); }

platform::service<mmu_map_display_service> mmu_map_display("programmer::mmu_map_display", "the MMU map display");
void no_mmu_map_display::show_mmu_map() { shell::status_writeln("Warning - No MMU map window in this program."); }

namespace {

constexpr char end_of_text = 0x1A;
constexpr const char* flsh_version = platform::version_major_minor;
// The RAM check and speed loops: a decrement loop at T and a store loop at T + 12, each ending in a trap.
constexpr uint32_t timing_words[7] = {0x34E7FFFF, 0x4082FFFC, 0x7FE00008, 0x90A60000,
                                      0x34E7FFFF, 0x4082FFF8, 0x7FE00008};



void beeps(int n) {
  for (int i = 0; i < n; ++i) shell::beep();
}

[[noreturn]] void fail(int code, const std::string& text, int beep_count = 0) {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln(text);
  beeps(beep_count);
  end_script(code);
}

bool is_hex(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Value fields at 1-based columns; a missing "/" makes the line ignored, a bad value invalid.
struct field_reader {
  const std::string& line;
  bool ignored = false, invalid = false;
  std::string text(int from, int to) const {
    if (line.size() < size_t(to)) return {};
    return line.substr(size_t(from - 1), size_t(to - from + 1));
  }
  bool slash(int col) {
    if (line.size() < size_t(col) || line[size_t(col - 1)] != '/') ignored = true;
    return !ignored;
  }
  uint32_t number(int from, int to, int slash_col, int base = 16) {
    if (!slash(slash_col)) return 0;
    const std::string t = text(from, to);
    const bool ok = base == 16 ? is_hex(t) : (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos);
    if (!ok) {
      invalid = true;
      return 0;
    }
    return uint32_t(std::stoull(t, nullptr, base));
  }
};

bool starts(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

void add_preserve_range(uint32_t start, uint32_t end) {
  auto& m = module_state;
  for (auto& r : m.preserve) {
    if (uint64_t(r.end) + 1 == start) {
      r.end = end;
      return;
    }
    if (uint64_t(end) + 1 == r.start) {
      r.start = start;
      return;
    }
  }
  m.preserve.push_back({start, end, {}, false});
}

// One keyword line; false when it makes the file invalid.
bool keyword_line(const std::string& l) {
  auto& m = module_state;
  field_reader f{l};
  if (starts(l, "NO_INDIVIDUAL_WRITES")) m.no_individual_writes = true;
  else if (starts(l, "NOSORT")) programmer_state.sort_object_data = false;
  else if (starts(l, "NO_BASE_ADDRESS")) {
    m.no_base_address = true;
    if (l.size() >= 16 && l[15] == '=') {
      const uint32_t v = f.number(17, 24, 25);
      if (!f.ignored && !f.invalid) m.no_base_address_value = v;
    }
  } else if (starts(l, "NO_BUFFERING")) m.no_buffering = true;
  else if (starts(l, "PRESERVE_RANGE=")) {
    const uint32_t a = f.number(16, 23, 24), b = f.number(25, 32, 33);
    if (!f.ignored && !f.invalid) {
      if (m.preserve.size() >= size_t(max_preserve_ranges) && std::none_of(m.preserve.begin(), m.preserve.end(), [&](auto& r) {
            return uint64_t(r.end) + 1 == a || uint64_t(b) + 1 == r.start;
          }))
        return false;  // a sixteenth range does not fit
      add_preserve_range(a, b);
    }
  } else if (starts(l, "COMMENT1=") || starts(l, "COMMENT2=") || starts(l, "WARNING=")) {
  } else if (starts(l, "ERASE_REQUIRES_A_RESET=")) {
    const uint32_t a = f.number(24, 27, 28), b = f.number(29, 30, 31), c = f.number(32, 33, 34);
    if (!f.ignored && !f.invalid && m.erase_reset.size() < 2) m.erase_reset.push_back({uint16_t(a), uint16_t(b), uint16_t(c)});
  } else if (starts(l, "ADDR_RANGE=")) {
    const uint32_t a = f.number(12, 19, 20), b = f.number(21, 28, 29);
    if (!f.ignored && !f.invalid) m.allowed.push_back({a, b});
  } else if (starts(l, "BLOCKING_MASK=")) {
    const uint32_t mask = f.number(15, 22, 23);
    if (!f.ignored && !f.invalid) {
      m.block_mask = mask;
      m.block_mask_set = true;
      if (l.size() >= 41) {
        field_reader g{l};
        const uint32_t from = g.number(24, 31, 32), to = g.number(33, 40, 41);
        if (g.invalid) return false;
        if (!g.ignored) m.block_from = from, m.block_to = to;
      }
    }
  } else if (starts(l, "DELAY=")) {
    const uint32_t ms = f.number(7, 10, 11, 10);
    if (!f.ignored && !f.invalid) script_delay(ms);
  } else if (starts(l, "BOUNDARY_MASK=")) {
    const uint32_t mask = f.number(15, 22, 23);
    if (!f.ignored && !f.invalid) m.boundary_mask = mask;
  } else if (starts(l, "SHORT_TABLE")) m.short_table = true;
  else if (starts(l, "FORCE_TABLE_ADDR=")) {
    const uint32_t n = f.number(18, 25, 26), a = f.number(27, 34, 35);
    if (!f.ignored && !f.invalid) {
      if (n >= 1 && n <= uint32_t(function_table_size)) m.forced_table.emplace_back(int(n) - 1, a);
      else shell::status_writeln("Warning - Ignoring some table functions.");
    }
  } else if (starts(l, "BLANK_MODULE_ONLY")) m.blank_module_only = true;
  else if (starts(l, "SET_TIMING=")) {
    if (!f.slash(44)) return true;
    const std::string t = f.text(12, 13);
    if (t.find_first_not_of("0123456789") != std::string::npos || t.empty()) return false;
    m.set_timing_count = std::stoi(t);
  } else if (starts(l, "ADDRESS_PAGING=")) {
    const uint32_t mask = f.number(16, 23, 24), off = f.number(25, 32, 33);
    if (!f.ignored && !f.invalid) m.paging_mask = mask, m.paging_offset = off;
  } else if (starts(l, "SRECORD_SECTION_MASK=")) {
    const uint32_t mask = f.number(22, 29, 30);
    if (!f.ignored && !f.invalid) m.section_mask = mask, m.sectioned = true;
  } else if (starts(l, "PROGRAMMING_ALSO_DOES_VERIFY")) m.also_verifies = true;
  else if (starts(l, "NO_ON_CHIP_RAM")) {
  } else if (starts(l, "NO_TIMING_TEST")) m.no_timing_test = true;
  else if (starts(l, "REQUIRES_FLSH_VERSION=")) {
    if (!f.slash(27)) return true;
    const std::string v = f.text(23, 26);
    if (v.size() != 4 || v[1] != '.') return false;
    if (std::string(flsh_version) < v) {
      shell::status_writeln("");
      shell::status_writeln("This .QAL file requires programmer version " + v + " or later.");
      shell::status_writeln(std::string("This programmer is version ") + flsh_version + ".");
      fail(14, "Error loading .QAL file : " + module_state.algorithm_path);
    }
  } else if (starts(l, "USE_CMF_DRIVER=")) {
    m.use_cmf_driver = true;
    const uint32_t a = f.number(16, 17, 18), b = f.number(19, 20, 21), c = f.number(22, 23, 24),
                   d = f.number(25, 28, 29), e = f.number(30, 37, 38);
    if (!f.ignored && !f.invalid) {
      // Geometry that would need more than 16 pages or 512 blocks a page does not fit the page table.
      if (a > 15 || b > c || c > 31 || c - b > 9 || b < 2) return false;
      m.cmf = {uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(d), e};
    }
  } else if (starts(l, "USE_CMF_DRIVER")) m.use_cmf_driver = true;
  else if (starts(l, "WRITE_LONG=")) {
    const uint32_t v = f.number(12, 19, 20), a = f.number(21, 28, 29);
    if (!f.ignored && !f.invalid) tgt().write_long(a, v);
  } else if (starts(l, "WRITE_WORD=")) {
    const uint32_t v = f.number(12, 15, 16), a = f.number(17, 24, 25);
    if (!f.ignored && !f.invalid) tgt().write_word(a, uint16_t(v));
  } else if (starts(l, "WRITE_BYTE=")) {
    const uint32_t v = f.number(12, 13, 14), a = f.number(15, 22, 23);
    if (!f.ignored && !f.invalid) tgt().write_byte(a, uint8_t(v));
  } else if (starts(l, "DEBUGSHOWMMU")) {
    mmu_map_display().show_mmu_map();
  } else if (starts(l, "WRITE_SPR=")) {
    const uint32_t v = f.number(11, 18, 19), n = f.number(20, 23, 24);
    if (!f.ignored && !f.invalid) tgt().write_spr(n, v);
  }
  return !f.invalid;
}

bool is_srecord_line(const std::string& l) { return l.size() >= 2 && l[0] == 'S' && l[1] >= '1' && l[1] <= '3'; }

uint32_t read_table_word(uint32_t address, bool& ok) {
  uint8_t b[4] = {};
  const size_t n = module_state.short_table ? 2 : 4;
  ok = tgt().read_block(address, b, n) && ok;
  return n == 2 ? uint32_t(b[0]) << 8 | b[1] : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::string trim(const std::string& s) { return shell::trim_blanks(s); }

// The records of one section (all when the routine is not sectioned) into target RAM.
bool load_algorithm_records(const std::vector<std::string>& lines, bool verify, uint32_t& bad_address) {
  auto& m = module_state;
  for (const auto& l : lines) {
    if (!is_srecord_line(l)) continue;
    uint32_t a = 0;
    std::vector<uint8_t> data;
    if (!parse_qal_srecord(l, a, data)) return false;
    if (m.sectioned) {
      if (m.current_section && (a & ~m.section_mask) != *m.current_section) continue;
      a &= m.section_mask;
    }
    if (!verify) {
      if (!tgt().write_block(a, data.data(), data.size())) {
        bad_address = a;
        return false;
      }
      continue;
    }
    std::vector<uint8_t> back(data.size());
    const bool ok = tgt().read_block(a, back.data(), back.size());
    for (size_t k = 0; k < data.size(); ++k)
      if (!ok || back[k] != data[k]) {
        bad_address = a + uint32_t(k);
        return false;
      }
  }
  return true;
}

// Rounds a quotient to the nearest whole number (half up), never below 1.
uint32_t rounded_factor(uint64_t num, uint64_t den) {
  if (den == 0) {
    shell::status_writeln("WARNING - the target clock did not advance during the speed test; speed factor 1 used.");
    return 1;
  }
  uint64_t q = num / den;
  if (num % den > den / 2) ++q;
  if (q == 0) q = 1;
  return q > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(q);
}

constexpr uint32_t timing_count_start = 0xFFFFFFFF;

struct timed_run {
  uint32_t count = 0;
  uint32_t us = 0;
};

timed_run timed_loop(uint32_t pc, uint32_t ms, std::initializer_list<std::pair<int, uint32_t>> regs) {
  auto& t = tgt();
  t.set_pc(pc);
  // The loop counts r7 down to 0. From 1000000 a core of 100 M instructions a second used it up within
  // the 20 ms run (and within the 10 ms one when the link's exchanges added 10 ms), so both runs counted
  // the same and the clock seemed to stand still; the whole register lasts any core far longer.
  std::vector<std::pair<int, uint32_t>> writes{{7, timing_count_start}};
  writes.insert(writes.end(), regs.begin(), regs.end());
  t.write_gprs(writes);
  const uint32_t before = shell::read_us_clock32();
  t.resume();
  shell::delay_us(int32_t(ms * 1000));
  const uint32_t after = shell::read_us_clock32();
  if (!t.halt()) {
    read_stop_key();
    fail(38, "Initialization canceled by user.", 2);
  }
  uint32_t r7 = 0;
  t.read_gpr(7, r7);
  return {timing_count_start - r7, after - before};
}

void measure_speed() {
  auto& m = module_state;
  const uint32_t T = m.table_address;
  for (int k = 0; k < 7; ++k) {
    uint8_t w[4] = {uint8_t(timing_words[k] >> 24), uint8_t(timing_words[k] >> 16), uint8_t(timing_words[k] >> 8),
                    uint8_t(timing_words[k])};
    uint8_t back[4] = {};
    if (!tgt().write_block(T + 4 * uint32_t(k), w, 4) || !tgt().read_block(T + 4 * uint32_t(k), back, 4) ||
        !std::equal(w, w + 4, back)) {
      m.module_loaded = false;
      fail(37, "Not able to access processor RAM. Try a software reset.", 2);
    }
  }
  // The host's clock times the runs, but the core runs from the exchange that starts it to the one that
  // stops it: a busy host sends those late by tens of milliseconds (two paced serial frames each), and a
  // host held up inside a run measures a wait the core did not run. The runs are repeated, each set
  // twice as long as the one before, until the host saw the waits it asked for: the second run one step
  // longer than the first, the third as long as the first, each within half the step. The last set
  // whose differences at least point the right way is kept in case no set comes out clean.
  constexpr int attempts = 5;
  std::optional<std::pair<uint32_t, uint32_t>> usable;
  auto factor = [](int64_t num, int64_t den) { return rounded_factor(uint64_t(num), uint64_t(den)); };
  bool counted = false;
  uint64_t loop_count = 0, loop_us = 0, store_count = 0, store_us = 0;  // whole runs, for the last resort
  for (int k = 0; k < attempts; ++k) {
    const uint32_t ms = 10u << k;
    const int64_t step_us = int64_t(ms) * 1000, slack_us = step_us / 2;
    const timed_run r1 = timed_loop(T, ms, {});
    const timed_run r2 = timed_loop(T, 2 * ms, {});
    const timed_run r3 = timed_loop(T + 12, ms, {{5, 0x1234}, {6, T + 0x20}});
    counted = counted || r1.count || r2.count || r3.count;
    loop_count += uint64_t(r1.count) + r2.count, loop_us += uint64_t(r1.us) + r2.us;
    store_count += r3.count, store_us += r3.us;
    // Differences of counts and clocks taken modulo 2^32, products in 64 bits.
    const int64_t dc2 = int64_t(int32_t(r2.count - r1.count)), dc3 = int64_t(int32_t(r3.count - r1.count));
    const int64_t dd2 = int64_t(int32_t(r2.us - r1.us)), dd3 = int64_t(int32_t(r3.us - r1.us));
    if (dc2 <= 0 || dd2 <= 0 || dc2 + dc3 <= 0 || dd2 + dd3 <= 0) continue;
    usable.emplace(factor(10 * dc2, dd2), factor(10 * (dc2 + dc3), dd2 + dd3));
    if (std::abs(dd2 - step_us) <= slack_us && std::abs(dd3) <= slack_us) break;
  }
  // The core counted, only the host's timing never held: its rate over the whole runs, never the claim
  // that the clock stood still.
  if (!usable && counted && loop_us && store_us) {
    shell::status_writeln(
        "WARNING - the host was held up in every run of the speed test; speed factors taken from whole runs.");
    usable.emplace(rounded_factor(10 * loop_count, loop_us), rounded_factor(10 * store_count, store_us));
  }
  if (!usable) usable.emplace(rounded_factor(0, 0), 1);
  m.loop_factor = usable->first;
  m.timing_factor = usable->second;
}

}  // namespace

routine_outcome run_routine(uint32_t pc, std::initializer_list<std::pair<int, uint32_t>> regs, bool grace) {
  auto& t = tgt();
  routine_outcome out;
  t.set_pc(pc);
  // The stack pointer and the arguments go over with the start, in one exchange.
  std::vector<std::pair<int, uint32_t>> writes;
  if (module_state.table[0]) writes.emplace_back(1, module_state.table[0]);
  writes.insert(writes.end(), regs.begin(), regs.end());
  auto did_not_stop = [&] {
    t.halt();
    shell::status_end_line();
    shell::status_writeln("Routine did not stop; core halted.");
    return out;
  };
  if (!t.start_with_gprs(writes)) return did_not_stop();
  auto& clock = platform::clock();
  const uint64_t start = clock.now_us();
  uint64_t grace_end = 0;
  const uint64_t limit = uint64_t(programmer_state.routine_timeout_ms) * 1000;
  // The core cannot say when it stops, so it is polled: soon at first, then at most every millisecond
  // while the routine is young (a block's program routine ends within milliseconds), and less often as it
  // grows old (an erase), never more than an eighth of its age late. Between polls the host sleeps; the
  // step runs from the start of one poll to the start of the next, so a slow link's own exchange time is
  // not waited a second time.
  uint64_t step = 20;
  // A routine run again at the same address on as many bytes (the next block of a program) takes about
  // as long as it took last time, and each poll is an exchange over the link. What is kept is the last
  // poll that found it running, never the one that found it stopped (a late poll would make the next
  // wait longer, and the next poll later still): the first poll waits that long (at most 20 ms, so a
  // cancel is still seen soon) and mostly finds it about to stop, the later ones come an eighth of it
  // apart. When the first poll already finds it stopped, the routine took no longer than that wait: the
  // time kept shrinks below it, never to nothing (which would poll the next run back to back from its
  // start), so a routine that got quicker is soon caught up with.
  uint32_t length = 0;
  for (auto [n, v] : regs)
    if (n == 5) length = v;
  const auto key = std::make_pair(pc, length);
  auto& times = module_state.routine_times;
  const auto known = times.find(key);
  if (known != times.end()) {
    clock.sleep_until_us(start + std::min<uint64_t>(known->second, 20000));
    step = std::max<uint64_t>(step, known->second / 8);
  }
  std::optional<uint64_t> seen_running;
  uint64_t seen_stopped = start;
  for (;;) {
    const uint64_t polled = clock.now_us();
    const auto st = t.poll();
    if (st == ProgrammingTarget::core_state::stopped) {
      seen_stopped = polled;
      break;
    }
    // A core in checkstop or reset never stops by itself.
    if (st != ProgrammingTarget::core_state::running) return did_not_stop();
    seen_running = polled;
    const uint64_t now = clock.now_us();
    if (out.canceled) {
      if (now >= grace_end) {
        t.halt();
        return out;
      }
    } else {
      const int key = read_stop_key();
      if (key == stop_key_esc || key == stop_key_alt) {
        out.canceled = true;
        if (!grace) {
          t.halt();
          return out;
        }
        shell::status_write(" Cancelling ...");
        grace_end = now + 1000000;
        step = 1000;
      } else if (now - start >= limit) {
        return did_not_stop();
      }
    }
    clock.sleep_until_us(polled + step);
    if (!out.canceled) step = std::min<uint64_t>({step * 2, std::max<uint64_t>(1000, (now - start) / 8), 5000});
  }
  out.stopped = true;
  if (!out.canceled) {
    const uint64_t took = seen_running ? *seen_running - start : (seen_stopped - start) * 7 / 8;
    times[key] = seen_running || known == times.end() ? took : std::min(known->second, took);
  }
  if (!t.read_gpr(0, out.r0)) out.stopped = false;
  return out;
}

// Runs the routine at pc with the registers given; its r0, or nullopt when it did not stop by itself.
std::optional<uint32_t> call_routine(uint32_t pc, std::initializer_list<std::pair<int, uint32_t>> regs) {
  const auto o = run_routine(pc, regs, false);
  if (!o.stopped) return std::nullopt;
  return o.r0;
}

uint32_t read_gpr_or(int n, uint32_t fallback) {
  uint32_t v = fallback;
  if (!tgt().read_gpr(n, v)) return fallback;
  return v;
}

uint16_t crc16_update(uint16_t crc, uint8_t b) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 8;
      for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[i] = uint16_t(c);
    }
    return t;
  }();
  return uint16_t(table[crc >> 8] ^ ((crc << 8) & 0xFF00) ^ b);
}

uint16_t crc16(std::string_view bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) crc = crc16_update(crc, b);
  return crc;
}

bool check_algorithm_crc16(const std::string& path, uint16_t& crc) {
  std::string bytes;
  int error = 0;
  platform::read_whole_file(path, bytes, error);  // an unreadable file has no CRC to match
  const size_t n = std::min(bytes.find(end_of_text), bytes.size());
  crc = crc16(std::string_view(bytes).substr(0, n));
  if (bytes.size() < n + 3) return false;
  const uint16_t stored = uint16_t(uint8_t(bytes[n + 1]) | uint8_t(bytes[n + 2]) << 8);
  return stored == crc;
}

std::vector<std::string> read_algorithm_lines(const std::string& path, bool& opened) {
  std::string bytes;
  int error = 0;
  opened = platform::read_whole_file(path, bytes, error);
  std::vector<std::string> lines;
  if (!opened) return lines;
  bytes.resize(std::min(bytes.find(end_of_text), bytes.size()));
  std::string cur;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else if (cur.size() < script_line_max) {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::optional<user_command_record> parse_user_line(const std::string& l) {
  if (!starts(l, "USER=") || l.size() < 57 || l[38] != '/' || l[47] != '/' || l[56] != '/') return std::nullopt;
  user_command_record u;
  u.label = l.substr(5, 22);
  u.code = u.label.substr(0, 2);
  const char d = l[27];
  u.digit = uint8_t(std::isxdigit(static_cast<unsigned char>(d)) ? std::stoi(std::string(1, d), nullptr, 16) : 0);
  u.name = shell::trim_blanks(l.substr(28, 10));
  const std::string a = l.substr(39, 8), b = l.substr(48, 8);
  if (is_hex(a)) u.first = uint32_t(std::stoul(a, nullptr, 16));
  if (is_hex(b)) u.second = uint32_t(std::stoul(b, nullptr, 16));
  u.text = l.substr(57);
  return u;
}

bool parse_qal_srecord(const std::string& l, uint32_t& address, std::vector<uint8_t>& data) {
  if (!is_srecord_line(l)) return false;
  // Algorithm files were never held to their checksums: a mismatch is a warning, the record stands.
  readers::SRecordLine rec;
  if (readers::parse_srecord_line(l, rec, readers::srecord_checksum::keep) != readers::SRecordStatus::ok) return false;
  address = rec.address;
  data.assign(rec.data.begin(), rec.data.begin() + rec.length);
  if (!rec.checksum_matches) shell::status_writeln("WARNING - Bad S-record checksum in .QAL line : " + l);
  return true;
}

uint64_t routine_address(uint32_t user_address) {
  return uint64_t(module_state.table[3]) + uint64_t(user_address) - uint64_t(module_state.module_base_address);
}

bool parse_algorithm_keywords(const std::vector<std::string>& lines, std::string& bad_line) {
  auto& m = module_state;
  bool valid = true;
  for (const auto& l : lines) {
    bool ok = true;
    if (is_srecord_line(l)) {
      uint32_t a = 0;
      std::vector<uint8_t> d;
      ok = parse_qal_srecord(l, a, d);
      if (ok && !m.table_address_set) {
        m.table_address = m.sectioned ? a & m.section_mask : a;
        m.table_address_set = true;
        // The first record's section is the one CM downloads.
        if (m.sectioned) m.current_section = a & ~m.section_mask;
      }
    } else if (!starts(l, "USER=")) {
      ok = keyword_line(l);
    }
    if (!ok && valid) {
      valid = false;
      bad_line = l;
    }
  }
  return valid;
}

void finish_algorithm_load() {
  auto& m = module_state;
  const std::string path = m.algorithm_path;
  const uint32_t base_given = m.module_base_address;
  const bool given = m.base_address_given;
  reset_module_state();
  m.algorithm_path = path;
  m.module_base_address = base_given;
  m.base_address_given = given;
  bool opened = false;
  const auto lines = read_algorithm_lines(path, opened);
  if (!opened) fail(11, "Error opening file: " + path);
  std::string bad;
  if (!parse_algorithm_keywords(lines, bad)) {
    twiddle_stop();
    shell::status_writeln("");
    shell::status_writeln("Invalid algorithm line : " + bad);
    shell::beep();
    fail(36, "Invalid programmer file : " + path, 2);
  }
  if (!m.table_address_set) fail(36, "Invalid programmer file : " + path, 2);
  if (programmer_state.target_frequency_given) {
    const int64_t f = programmer_state.target_frequency;
    m.loop_factor = uint32_t(std::max<int64_t>(1, f / 1000000));
    m.timing_factor = uint32_t(std::max<int64_t>(1, f * 5 / 9000000));
  } else if (!m.no_timing_test) {
    measure_speed();
  }
  const std::pair<int, uint32_t> factors[] = {{2, m.timing_factor}, {3, m.loop_factor}};
  tgt().write_gprs(factors);
  twiddle_stop();
  shell::status_writeln("Initialized.");
}

namespace {

void read_algorithm_file() {
  auto& m = module_state;
  auto& s = programmer_state;
  bool opened = false;
  const auto lines = read_algorithm_lines(m.algorithm_path, opened);
  if (!opened) fail(11, "Error opening file: " + m.algorithm_path);
  s.algorithm_source = lines;
  int shown = 0;
  for (const auto& l : lines) {
    if (auto u = parse_user_line(l)) {
      if (int(m.user_commands.size()) >= max_user_commands) continue;
      const int n = s.user_command_count + 1;
      auto& c = s.commands[size_t(n)];
      c.code = u->code;
      c.label = u->label;
      c.active = c.allowed = true;
      s.user_command_count = n;
      m.user_commands.push_back(*u);
    } else if (shown < 3) {
      ++shown;
      shell::status_writeln("");
      shell::status_writeln(l);
    }
  }
  s.commands[26].allowed = true;  // VC
  build_command_list();
  shell::status_writeln("");
  shell::status_write("Loading programming algorithm ... ");
  uint32_t bad = 0;
  if (!load_algorithm_records(lines, false, bad)) fail(12, "Error reading .QAL file.");
  if (!load_algorithm_records(lines, true, bad))
    fail(14, "Error loading .QAL file : " + m.algorithm_path + " at address " + shell::hex_long(bad));
  shell::status_writeln("Done.");
}

void read_function_table() {
  auto& m = module_state;
  m.table.fill(0);
  const uint32_t T = m.table_address;
  const uint32_t step = m.short_table ? 2 : 4;
  const int last = 17 + int(m.user_commands.size());
  if (!m.forced_table.empty()) {
    for (auto [n, a] : m.forced_table) m.table[size_t(n)] = a;
    return;
  }
  bool ok = true;
  for (int i = 0; i <= last && i < function_table_size; ++i) {
    if (i >= 18) {
      // User command k sits after the host's 18 entries.
      const uint32_t k = uint32_t(i - 18);
      m.table[size_t(i)] = read_table_word(T + (m.short_table ? 0x24 + 2 * k : 0x48 + 4 * k), ok);
    } else {
      m.table[size_t(i)] = read_table_word(T + step * uint32_t(i), ok);
    }
  }
  if (!ok) fail(12, "Error reading .QAL file.");
}

void switch_commands_on() {
  auto& m = module_state;
  auto& c = programmer_state.commands;
  auto on = [&](int n, bool v) {
    if (v) c[size_t(n)].active = true;
  };
  const auto& t = m.table;
  on(1, t[5] || t[6]);
  on(2, (t[5] || t[6]) && !m.blank_module_only);
  on(3, t[7] != 0);
  on(4, t[8] != 0);
  on(5, t[9] != 0);
  on(6, t[10] || t[11]);
  on(7, t[11] != 0);
  on(8, t[10] || t[11]);
  for (int n : {10, 11, 12, 13, 15, 26, 28, 29, 30, 31, 32}) on(n, true);
  if (m.no_individual_writes) c[6].active = c[7].active = false;
  build_command_list();
  m.module_loaded = true;
}

void run_init_routine() {
  auto& m = module_state;
  if (!m.table[14]) return;
  const auto r0 = call_routine(page_in_routine(m.table[14], true), {});
  if (!r0 || *r0 == 0xFFFFFFFF) {
    m.module_loaded = false;
    reset_command_table();
    fail(15, "Error enabling module just selected.", 1);
  }
  if (m.set_timing_count > 0) {
    for (int k = 0; k < m.set_timing_count; ++k) {
      const uint32_t a = *r0 + 4 * uint32_t(k);
      uint8_t b[4] = {};
      if (!tgt().read_block(a, b, 4)) fail(15, "Error enabling module just selected.", 1);
      const uint64_t v = uint64_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]) * m.timing_factor;
      if (v > 0xFFFFFFFF) fail(36, "Invalid programmer file : " + m.algorithm_path, 2);
      const uint8_t w[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
      if (!tgt().write_block(a, w, 4)) fail(15, "Error enabling module just selected.", 1);
    }
  }
  shell::status_writeln("Done.");
  m.table[14] = 0;
}

}  // namespace

void choose_module(const script_line& line) {
  auto& m = module_state;
  reset_command_table();
  m.module_loaded = false;
  m.base_address_given = false;
  // The path, and a last word that reads as hexadecimal is the base address.
  std::string text = trim(line.text_after(1));
  std::string path = text;
  const size_t blank = text.find_last_of(" \t");
  if (blank != std::string::npos && blank > 0 && is_hex(text.substr(blank + 1)) && text.size() - blank - 1 <= 8) {
    m.module_base_address = uint32_t(std::stoul(text.substr(blank + 1), nullptr, 16));
    m.base_address_given = true;
    path = trim(text.substr(0, blank));
  }
  if (path.empty() || !shell::file_exists(path)) {
    shell::status_writeln("");
    shell::status_writeln(".QAL file does not exist.");
    shell::beep();
    end_script(41);
  }
  m.algorithm_path = path;
  load_programming_algorithm();  // ends the run itself on failure
  read_algorithm_file();
  uint16_t crc = 0;
  if (!check_algorithm_crc16(path, crc)) {
    shell::status_writeln("");
    shell::status_writeln("WARNING - Selected .QAL file has been modified. CRC16 = $" + shell::hex_word(crc));
  }
  read_function_table();
  switch_commands_on();
  run_init_routine();
  if (m.no_base_address) {
    m.module_base_address = m.no_base_address_value.value_or(0);
  } else if (!m.base_address_given) {
    // The line's words all went to the path: no base address (error 39).
    m.module_base_address = hex_parameter({});
  }
  if (!m.block_mask_set && m.table[11]) {
    m.block_mask = 1;
    m.block_from = 0;
    m.block_to = 0xFFFFFFFF;
  }
}

uint32_t page_in_routine(uint32_t address, bool verbose) {
  auto& m = module_state;
  if (!m.sectioned || address == 0) return address;
  const uint32_t section = address & ~m.section_mask;
  if (m.current_section != section) {
    if (verbose) {
      shell::status_end_line();
      shell::status_write("Loading programming algorithm routine...");
    }
    m.current_section = section;
    uint32_t bad = 0;
    if (!load_algorithm_records(programmer_state.algorithm_source, false, bad) ||
        !load_algorithm_records(programmer_state.algorithm_source, true, bad))
      fail(12, "Error loading .QAL file : " + m.algorithm_path + " at address " + shell::hex_long(bad));
    if (verbose) shell::status_writeln("Done.");
  }
  return address & m.section_mask;
}

}  // namespace zdb::programmer
