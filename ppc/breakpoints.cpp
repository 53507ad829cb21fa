#include "ppc/breakpoints.h"

#include "ppc/target_context.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/once_regs.h"
#include "ppc/run_services.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"

#include <algorithm>
#include <utility>

namespace zdb::ppc {
namespace {
breakpoint_state g_bp;

constexpr uint32_t probe_word = 0x11AA55FF;
constexpr uint8_t core_mode_debug = 2;

bool hardware_index(int i) { return g_bp.hardware_breakpoints_on && i <= 4; }

uint8_t core_mode_of(int k) {
  return core_mode_from_status(target().core(k == 2 ? core_id::core2 : core_id::core1).once_status);
}
bool core_stopped(int k) { return core_mode_of(k) == core_mode_debug; }
// Z0 held in reset until its firmware releases it: it executes nothing, so it plants nothing itself.
bool a_core_held_in_reset() {
  return is_dual_core() && (core_mode_of(1) == mode_reset || core_mode_of(2) == mode_reset);
}

// The Nexus port reaches the shared memory whatever the cores do. While a scope stands, read_code and
// put_code go through it: the way in for code only a core held in reset runs, and the way back for a
// word no core could put back.
bool g_through_nexus = false;
class through_nexus {
 public:
  through_nexus() : keep_(std::exchange(g_through_nexus, true)) {}
  ~through_nexus() { g_through_nexus = keep_; }
  through_nexus(const through_nexus&) = delete;
  through_nexus& operator=(const through_nexus&) = delete;

 private:
  bool keep_;
};

// Runs f with core n current (the dual-core device), the user's core current again afterwards.
template <typename F>
void with_core(uint8_t n, F f) {
  auto& s = run_services();
  const uint8_t keep = s.selected_core();
  if (n != keep) s.set_current_core(n);
  f();
  if (n != keep) s.set_current_core(keep);
}

// A word still in the code after the stop: the way out tries it again.
void say_word_left(uint32_t address) {
  shell::status_writeln("Could not restore the instruction under the breakpoint at $" + shell::hex_long(address) + ".");
}

// The halves of the code under our opcodes already in the target: a word saved over a half-word opcode
// (or the reverse) must keep the code, not the opcode.
uint32_t code_under_opcodes(uint32_t address, bool half, uint32_t read) {
  auto patch = [&](uint32_t a, bool a_half, uint32_t saved, bool inserted) {
    if (!inserted) return;
    for (uint32_t k = 0; k < (a_half ? 1u : 2u); ++k) {
      const uint32_t at = a + 2 * k;
      const uint16_t code = uint16_t(saved >> (16 - 16 * k));
      if (at == address)
        read = (read & 0x0000FFFF) | uint32_t(code) << 16;
      else if (!half && at == address + 2)
        read = (read & 0xFFFF0000) | code;
    }
  };
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    const auto& e = g_bp.table[size_t(i)];
    patch(e.address, e.half, e.saved_instruction, e.inserted);
  }
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    const auto& c = g_bp.counters[size_t(i)];
    patch(c.address, c.half, c.saved_instruction, c.inserted);
  }
  return read;
}

// The TLB read once per insertion, and only when a word's form is to be decided: as far as the
// software entries still to go in need it.
class lazy_pages {
 public:
  const code_pages& get() {
    if (read_) return pages_;
    read_ = true;
    std::vector<uint32_t> wanted;
    for (int i = 1; i <= g_bp.breakpoint_count; ++i)
      if (!hardware_index(i) && !g_bp.table[size_t(i)].inserted) wanted.push_back(g_bp.table[size_t(i)].address);
    for (int i = 1; i <= g_bp.counter_point_count; ++i) wanted.push_back(g_bp.counters[size_t(i)].address);
    pages_ = read_code_pages(wanted);
    return pages_;
  }

 private:
  bool read_ = false;
  code_pages pages_;
};

// The form at insertion: what the TLB says now; while it cannot be read, the form decided when the
// entry was set.
bool insertion_form(uint32_t address, uint8_t program_core, bool decided, lazy_pages& pages) {
  if (address & 2) return true;
  const code_pages& p = pages.get();
  if (!p.known) return decided;
  std::string why;
  return half_word_form(address, program_core, p, why);
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Inserts entries 1..n; a software entry that does not stick ends the insertion (error 11). On the
// dual-core device an address this core cannot reach waits for the other core's pass (`unreached`).
void insert_entries(int n, lazy_pages& pages, bool (&unreached)[max_breakpoints + 1]) {
  for (int i = 1; i <= n; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (hardware_index(i)) {
      set_hardware_breakpoint(e.address, 1, i);
      continue;
    }
    if (e.inserted) continue; // memory is shared: the other core's pass put it in already
    e.half = insertion_form(e.address, e.core, e.half, pages);
    if (!plant_opcode(e.address, e.half, e.saved_instruction)) {
      if (is_dual_core() && iq().access_error) {
        unreached[i] = true;
        continue;
      }
      shell::show_error(11);
      return;
    }
    e.inserted = true;
  }
}

void remove_entries(int n) {
  for (int i = 1; i <= n; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (hardware_index(i)) {
      clear_hardware_breakpoint(i);
      continue;
    }
    // Only what insertion changed goes back: an entry that never went in keeps the code as it is.
    if (!e.inserted) continue;
    iq().access_error = false;
    put_code(e.address, e.saved_instruction, e.half);
    // A core that cannot reach the address leaves the word to the other core's pass (or the way out).
    if (!iq().access_error) e.inserted = false;
  }
}

// Runs f once per core of the dual-core device (each made current), or once.
template <typename F> void for_each_core(F f) {
  if (!is_dual_core()) {
    f(0);
    return;
  }
  auto& s = run_services();
  const uint8_t keep = s.selected_core();
  for (int k = 1; k <= 2; ++k) {
    s.set_current_core(uint8_t(k));
    f(k);
  }
  s.set_current_core(keep);
}
} // namespace

breakpoint_state& breakpoints() { return g_bp; }
void reset_breakpoint_state() { g_bp = breakpoint_state{}; }

bool find_breakpoint(uint32_t address) {
  for (int i = 1; i <= g_bp.breakpoint_count; ++i)
    if (g_bp.table[size_t(i)].address == address) {
      g_bp.found_breakpoint_index = i;
      return true;
    }
  return false;
}
bool is_breakpoint(uint32_t address) { return find_breakpoint(address); }
bool is_hardware_breakpoint(uint32_t address) {
  return g_bp.hardware_breakpoints_on && find_breakpoint(address) && g_bp.found_breakpoint_index <= 4;
}
bool is_software_breakpoint(uint32_t address) { return find_breakpoint(address) && !is_hardware_breakpoint(address); }
bool breakpoints_defined() { return g_bp.breakpoint_count > 0; }
bool breakpoint_at_source_line(uint16_t file, uint32_t line) {
  for (int i = 1; i <= g_bp.breakpoint_count; ++i)
    if (g_bp.table[size_t(i)].source_file == file && g_bp.table[size_t(i)].source_line == line) return true;
  return false;
}
bool find_counter_point(uint32_t address) {
  for (int i = 1; i <= g_bp.counter_point_count; ++i)
    if (g_bp.counters[size_t(i)].address == address) {
      g_bp.found_counter_index = i;
      return true;
    }
  return false;
}
bool is_counter_point(uint32_t address) { return find_counter_point(address); }

bool software_breakpoint_possible(uint32_t address) {
  const uint32_t a = address & ~3u;
  // A core that executes nothing (Z0 held in reset until its firmware starts it) cannot test the memory;
  // the Nexus port reaches the same shared memory.
  bool by_nexus = is_dual_core() && !core_stopped(core_number(target().target_core));
  auto read = [&] { return by_nexus ? nexus_read_long(a) : core_read_long(a); };
  auto write = [&](uint32_t v) {
    if (!by_nexus) return core_write_long(a, v);
    memory_core_select();
    queue_nexus_write_long(a, v);
    flush_interface_queue(walk_all);
    memory_core_restore();
  };
  auto probe = [&] {
    iq().access_error = false;
    const uint32_t saved = read();
    if (iq().access_error) return false;
    write(probe_word);
    const uint32_t back = read();
    write(saved);
    return back == probe_word && !iq().access_error;
  };
  if (probe()) return true;
  // Memory the current core cannot reach (Z0's code where Z1 maps nothing) may be the other core's.
  const uint8_t other = core_number(target().target_core) == 1 ? 2 : 1;
  if (by_nexus || !is_dual_core() || !iq().access_error) return false;
  // A core held in reset reaches it too once its firmware releases it: the Nexus port tests it then.
  if (core_mode_of(other) == mode_reset) {
    by_nexus = true;
    return probe();
  }
  if (!core_stopped(other)) return false;
  bool reached = false;
  with_core(other, [&] { reached = probe(); });
  return reached;
}

bool add_breakpoint(uint32_t address, uint32_t count) {
  if (count < 1 || count > 0xFFFF) {
    shell::command_error("Count value must be between 1 and $FFFF.");
    return false;
  }
  const int n = g_bp.breakpoint_count + 1;
  int swap_with = 0;
  if (!(n <= 4 && g_bp.hardware_breakpoints_on) && !software_breakpoint_possible(address)) {
    if (g_bp.hardware_breakpoints_on)
      for (int i = 1; i <= std::min<int>(4, g_bp.breakpoint_count) && !swap_with; ++i)
        if (software_breakpoint_possible(g_bp.table[size_t(i)].address)) swap_with = i;
    if (!swap_with) {
      shell::command_error("Could not write software breakpoint to memory.(Address=$" + shell::hex_long(address) + ")");
      if (g_bp.hardware_breakpoints_on) {
        shell::status_writeln("Use NOBR to clear current hardware breakpoints:");
        list_breakpoints();
      }
      return false;
    }
  }
  if (n > max_breakpoints) {
    shell::show_error(9);
    list_breakpoints();
    return false;
  }
  breakpoint_record e;
  e.address = address;
  e.count = e.reload = uint16_t(count);
  e.core = program_core_at(address);
  // An IAC changes no code: its form waits until it is ever inserted as a word.
  if (!(n <= 4 && g_bp.hardware_breakpoints_on) && !swap_with) e.half = decide_form("Breakpoint", address, e.core);
  with_core(e.core ? e.core : core_number(target().target_core), [&] {
    source_line_ref where;
    if (run_services().srcmap_lookup_address(address, where)) {
      e.source_file = where.file;
      e.source_line = where.line;
    }
  });
  g_bp.table[size_t(n)] = e;
  g_bp.breakpoint_count = uint8_t(n);
  if (swap_with) std::swap(g_bp.table[size_t(n)], g_bp.table[size_t(swap_with)]);
  list_breakpoints();
  return true;
}

void remove_breakpoint(uint32_t address) {
  if (!find_breakpoint(address)) return;
  for (int i = g_bp.found_breakpoint_index; i < g_bp.breakpoint_count; ++i) g_bp.table[size_t(i)] = g_bp.table[size_t(i + 1)];
  g_bp.table[g_bp.breakpoint_count] = breakpoint_record{};
  --g_bp.breakpoint_count;
  list_breakpoints();
}

void list_breakpoints() {
  std::string line;
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    const auto& e = g_bp.table[size_t(i)];
    std::string item = rtrim(run_services().find_address_symbol(e.address)) + " : " + shell::hex_word(e.count);
    if (item.size() < 25) item.resize(25, ' ');
    shell::status_write(item);
    if (i % 3 == 0) shell::status_end_line();
  }
  if (g_bp.breakpoint_count % 3 != 0) shell::status_end_line();
  run_services().refresh_breakpoint_lines();
}

bool count_down_breakpoint(uint32_t address) {
  if (!find_breakpoint(address)) return true;
  auto& e = g_bp.table[size_t(g_bp.found_breakpoint_index)];
  if (e.count > 0) --e.count;
  if (e.count != 0) return false;
  e.count = e.reload;
  return true;
}

bool add_counter_point(uint32_t address) {
  if (g_bp.counter_point_count >= max_counter_points) {
    shell::show_error(14);
    return false;
  }
  counter_point_record c;
  c.address = address;
  c.core = program_core_at(address);
  c.half = decide_form("Counter", address, c.core);
  g_bp.counters[size_t(++g_bp.counter_point_count)] = c;
  return true;
}

void remove_counter_point() {
  const int at = g_bp.found_counter_index;
  if (at < 1 || at > g_bp.counter_point_count) return;
  for (int i = at; i < g_bp.counter_point_count; ++i) g_bp.counters[size_t(i)] = g_bp.counters[size_t(i + 1)];
  g_bp.counters[size_t(g_bp.counter_point_count--)] = counter_point_record{};
}

void write_breakpoint_opcode(uint32_t address, uint32_t word) {
  write_word_raw(address, word >> 16);
  write_word_raw(address + 2, word & 0xFFFF);
}

uint32_t read_code(uint32_t address, bool half) {
  if (g_through_nexus) return half ? nexus_read_word(address) << 16 : nexus_read_long(address);
  return half ? core_read_word(address) << 16 : read_long_raw(address);
}

void put_code(uint32_t address, uint32_t word, bool half) {
  if (g_through_nexus) {
    iq().access_error = false;
    nexus_write_word(address, word >> 16);
    if (!half) nexus_write_word(address + 2, word & 0xFFFF);
    return;
  }
  if (half) write_word_raw(address, word >> 16);
  else write_breakpoint_opcode(address, word);
}

bool plant_opcode(uint32_t address, bool half, uint32_t& saved) {
  iq().access_error = false;
  const uint32_t code = read_code(address, half);
  // Memory this core cannot reach is left as it is.
  if (iq().access_error) return false;
  saved = code_under_opcodes(address, half, code);
  put_code(address, breakpoint_opcode, half);
  if (read_code(address, half) == breakpoint_opcode && !iq().access_error) return true;
  put_code(address, saved, half);
  return false;
}

// The form of a new breakpoint, counter point or GOTIL stop, said when the sources disagree.
bool decide_form(const char* what, uint32_t address, uint8_t program_core) {
  std::string why;
  const bool half =
      half_word_form(address, program_core, (address & 2) ? code_pages{} : read_code_pages({address}), why);
  if (!why.empty()) shell::status_writeln(std::string(what) + " at $" + shell::hex_long(address) + ": " + why);
  return half;
}

uint8_t program_core_at(uint32_t address) {
  if (!is_dual_core()) return 0;
  source_line_ref where;
  const uint8_t typed = core_number(target().target_core);
  if (run_services().srcmap_lookup_address(address, where)) return typed;
  const uint8_t other = typed == 1 ? 2 : 1;
  bool theirs = false;
  with_core(other, [&] { theirs = run_services().srcmap_lookup_address(address, where); });
  return theirs ? other : 0;
}

code_pages read_code_pages(const std::vector<uint32_t>& wanted) {
  code_pages p;
  // Core 1 has the MMU on both devices (Z0 of the dual-core device has none); tlbre runs only on a
  // stopped core, and a running core's TLB is not stopped for.
  if (!core_stopped(1)) return p;
  constexpr uint32_t spr_pid0 = 48;
  constexpr int chunk = 4;
  const core_id previous = select_target_core(core_id::core1);
  auto& c = current_context();
  iq().access_error = false;
  // MAS0..3 are the program's: saved first, put back last.
  int mas_at[4], pid_at = 0, csr_at = -1;
  for (uint32_t k = 0; k < 4; ++k) mas_at[k] = queue_spr_read(c, spr_mas0 + k);
  pid_at = queue_spr_read(c, spr_pid0);
  if (is_dual_core()) csr_at = queue_spr_read(c, spr_mmucsr0);
  uint32_t mas[4] = {};
  bool failed = false, first = true;
  // Entries in order, a few at a time, until every wanted address has its lowest match: a fetch takes
  // no later entry.
  auto resolved = [&] {
    if (p.translation_off) return true;
    for (uint32_t a : wanted)
      if (code_page(p, a) == page_kind::unmapped) return false;
    return true;
  };
  p.known = true;
  for (uint32_t e = 0; e <= memory_state().tlb_last_entry && (first || !resolved());) {
    std::vector<std::pair<int, int>> slots;
    for (int k = 0; k < chunk && e <= memory_state().tlb_last_entry && !queue_nearly_full(); ++k, ++e) {
      queue_spr_write(c, spr_mas0, mas0_tlb1 | e << 16);
      core_access(insn_tlbre, 0, 0, false, false, 0);
      const int mas1 = queue_spr_read(c, spr_mas1);
      slots.emplace_back(mas1, queue_spr_read(c, spr_mas2));
    }
    failed = flush_interface_queue(walk_none).error || failed;
    if (first) {
      for (uint32_t k = 0; k < 4; ++k) mas[k] = check_once_status(mas_at[k]).value();
      p.pid = check_once_status(pid_at).value();
      if (csr_at >= 0) p.translation_off = check_once_status(csr_at).value() & mmucsr0_map_invalid;
      first = false;
    }
    for (const auto& [mas1, mas2] : slots) {
      p.mas1.push_back(check_once_status(mas1).value());
      p.mas2.push_back(check_once_status(mas2).value());
    }
  }
  p.msr = c.msr;
  failed = failed || iq().access_error;
  iq().access_error = false;
  for (uint32_t k = 0; k < 4; ++k) queue_spr_write(c, spr_mas0 + k, mas[k]);
  failed = flush_interface_queue(walk_all).error || failed;
  select_target_core(previous);
  if (failed) return code_pages{};
  return p;
}

page_kind code_page(const code_pages& p, uint32_t address) {
  if (!p.known) return page_kind::unknown;
  if (p.translation_off) return page_kind::book_e;
  constexpr uint32_t mas1_v = 0x80000000, mas1_ts = 0x00001000, mas2_vle = 0x20, msr_is = 0x20;
  for (size_t e = 0; e < p.mas1.size(); ++e) {
    const uint32_t mas1 = p.mas1[e], tid = (mas1 >> 16) & 0xFF, tsize = (mas1 >> 8) & 0xF;
    if (!(mas1 & mas1_v) || bool(mas1 & mas1_ts) != bool(p.msr & msr_is) || (tid != 0 && tid != p.pid)) continue;
    // 1 KB << 2 * TSIZE; the lowest matching entry decides, as for a fetch.
    const uint64_t size = uint64_t(1024) << (2 * std::min<uint32_t>(tsize, 11));
    const uint64_t start = p.mas2[e] & ~uint32_t(size - 1) & 0xFFFFFC00u;
    if (address >= start && address - start < size) return (p.mas2[e] & mas2_vle) ? page_kind::vle : page_kind::book_e;
  }
  return page_kind::unmapped;
}

bool half_word_form(uint32_t address, uint8_t program_core, const code_pages& p, std::string& why) {
  why.clear();
  // No Book E instruction starts there.
  if (address & 2) return true;
  const bool dual = is_dual_core();
  const char* const word = "the word 00000000 is set, which stops a core of either kind.";
  switch (code_page(p, address)) {
    case page_kind::vle: return true;
    case page_kind::book_e:
      if (dual && program_core == 2)
        why = std::string("Z0's program has a source line here, but Z1's TLB maps it as Book E code: ") + word;
      return false;
    case page_kind::unmapped:
      // Z0 runs VLE wherever Z1 maps nothing; the single core fetches nothing there until it is mapped.
      if (!dual) return false;
      if (program_core != 1) return true;
      why = std::string("Z1's program has a source line here, but Z1's TLB does not map it: ") + word;
      return false;
    case page_kind::unknown: break;
  }
  why = std::string(dual ? "Z1's TLB cannot be read while Z1 runs: " : "the TLB cannot be read: ") + word;
  return false;
}

void insert_breakpoints() {
  lazy_pages pages;
  bool unreached[max_breakpoints + 1] = {};
  for_each_core([&](int k) {
    int n = g_bp.breakpoint_count;
    if (k) {
      g_bp.core_was_running[k] = !core_stopped(k);
      if (g_bp.core_was_running[k]) n = std::min(4, n);
    }
    insert_entries(n, pages, unreached);
  });
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (!unreached[i] || e.inserted) continue;
    // Code no stopped core reaches, while Z0 stands in reset: Z0 runs it once its firmware releases it.
    if (a_core_held_in_reset()) {
      const through_nexus via;
      e.inserted = plant_opcode(e.address, e.half, e.saved_instruction);
    }
    if (!e.inserted) {
      shell::show_error(11);
      break;
    }
  }
  g_bp.breakpoints_inserted = true;
}

void remove_breakpoints() {
  if (!g_bp.breakpoints_inserted) return;
  g_bp.breakpoints_inserted = false;
  for_each_core([](int k) {
    int n = g_bp.breakpoint_count;
    if (k && (g_bp.core_was_running[k] || !core_stopped(k))) n = std::min(4, n);
    remove_entries(n);
  });
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (hardware_index(i) || !e.inserted) continue;
    if (is_dual_core()) {
      const through_nexus via;
      iq().access_error = false;
      put_code(e.address, e.saved_instruction, e.half);
      e.inserted = iq().access_error;
    }
    if (e.inserted) say_word_left(e.address);
  }
}

void insert_counter_points() {
  lazy_pages pages;
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    c.half = insertion_form(c.address, c.core, c.half, pages);
    if (!plant_opcode(c.address, c.half, c.saved_instruction)) {
      shell::show_error(15);
      return;
    }
    c.inserted = true;
  }
}

void remove_counter_points() {
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    if (!c.inserted) continue;
    iq().access_error = false;
    put_code(c.address, c.saved_instruction, c.half);
    if (iq().access_error)
      say_word_left(c.address);
    else
      c.inserted = false;
  }
}

namespace {
bool restore_word(uint32_t address, uint32_t saved, bool half) {
  auto put_back = [&] {
    iq().access_error = false;
    uint32_t back = ~saved;
    return run_operation([&] { put_code(address, saved, half); }) &&
           run_operation([&] { back = read_code(address, half); }) && back == saved && !iq().access_error;
  };
  if (put_back()) return true;
  if (!is_dual_core()) return false;
  // Memory only the other core reaches (Z0's code where Z1 maps nothing).
  const uint8_t other = core_number(target().target_core) == 1 ? 2 : 1;
  bool ok = false;
  run_operation([&] { with_core(other, [&] { ok = put_back(); }); });
  if (ok) return true;
  const through_nexus via;
  return put_back();
}
}  // namespace

std::vector<uint32_t> restore_breakpoint_words() {
  std::vector<uint32_t> failed;
  auto put_back = [&](uint32_t address, uint32_t saved, bool half, bool& inserted) {
    if (!inserted) return;
    inserted = false;
    if (!restore_word(address, saved, half)) failed.push_back(address);
  };
  for (int i = 1; i <= max_breakpoints; ++i) {
    auto& e = g_bp.table[size_t(i)];
    put_back(e.address, e.saved_instruction, e.half, e.inserted);
  }
  for (int i = 1; i <= max_counter_points; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    put_back(c.address, c.saved_instruction, c.half, c.inserted);
  }
  g_bp.breakpoints_inserted = false;
  return failed;
}

void enable_hardware_breakpoints() { g_bp.hardware_breakpoints_on = true; }

void set_hardware_breakpoint(uint32_t address, uint32_t count, int n) {
  if (n < 1 || n > 4) {
    shell::command_error("Error - breaknum > 4");
    return;
  }
  if (count == 0) return;
  once_write_register(uint16_t(0x20 + n - 1), 32, address);
  g_bp.dbcr0_base |= dbcr0_iac1 >> (n - 1);
}

void clear_hardware_breakpoint(int n) {
  if (n < 1 || n > 4) {
    shell::command_error("Error - breaknum > 4");
    return;
  }
  g_bp.dbcr0_base &= ~(dbcr0_iac1 >> (n - 1));
}

void breakpoint_command(uint32_t address, bool converted, uint32_t count, bool count_converted) {
  if (!converted) {
    shell::show_message(1);
    list_breakpoints();
    return;
  }
  if (address & 1) return shell::show_error(3);
  if (is_counter_point(address)) return shell::show_error(35);
  if (find_breakpoint(address)) {
    remove_breakpoint(address);
    shell::refresh_code_windows();
    return;
  }
  if (add_breakpoint(address, count_converted ? count : 1)) shell::refresh_code_windows();
}

void counter_point_command(uint32_t address) {
  if (address & 3) return shell::show_error(17);
  if (is_breakpoint(address)) return shell::show_error(18);
  if (find_counter_point(address)) {
    remove_counter_point();
    shell::refresh_code_windows();
    return;
  }
  if (add_counter_point(address)) shell::refresh_code_windows();
}

} // namespace zdb::ppc
