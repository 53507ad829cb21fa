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

// Memory accesses through core n for the scope (the dual-core device); the core addressed before after it.
class core_scope {
 public:
  explicit core_scope(uint8_t n) : keep_(select_target_core(n == 2 ? core_id::core2 : core_id::core1)) {}
  ~core_scope() { select_target_core(keep_); }
  core_scope(const core_scope&) = delete;
  core_scope& operator=(const core_scope&) = delete;

 private:
  core_id keep_;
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

// Two places name the same memory: the same core's address, or Z0's physical address and the one Z1's TLB
// gave.
bool same_memory(const code_place& a, const code_place& b) {
  if (a.core == b.core) return a.address == b.address;
  const code_place& z0 = a.core == 2 ? a : b;
  const code_place& z1 = a.core == 2 ? b : a;
  return z1.physical_known ? z1.physical == z0.address : z1.address == z0.address;
}

// The halves of the code under our opcodes already in the target: a word saved over a half-word opcode
// (or the reverse) must keep the code, not the opcode.
uint32_t code_under_opcodes(const code_place& at, bool half, uint32_t read) {
  auto patch = [&](code_place other, bool other_half, uint32_t saved, bool inserted) {
    if (!inserted) return;
    for (uint32_t k = 0; k < (other_half ? 1u : 2u); ++k) {
      const uint16_t code = uint16_t(saved >> (16 - 16 * k));
      code_place piece = other;
      piece.address += 2 * k;
      piece.physical += 2 * k;
      if (same_memory(piece, at)) {
        read = (read & 0x0000FFFF) | uint32_t(code) << 16;
        continue;
      }
      code_place second = at;
      second.address += 2;
      second.physical += 2;
      if (!half && same_memory(piece, second)) read = (read & 0xFFFF0000) | code;
    }
  };
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    const auto& e = g_bp.table[size_t(i)];
    patch(place_of(e), e.half, e.saved_instruction, e.inserted);
  }
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    const auto& c = g_bp.counters[size_t(i)];
    patch(place_of(c), c.half, c.saved_instruction, c.inserted);
  }
  return read;
}

// Saves the code at the place and writes the opcode, read back; false (the code put back) when it did
// not stick.
bool plant_at(const code_place& at, bool half, uint32_t& saved) {
  iq().access_error = false;
  const uint32_t code = read_code_at(at, half);
  // Memory no path reaches now is left as it is.
  if (iq().access_error) return false;
  saved = code_under_opcodes(at, half, code);
  put_code_at(at, breakpoint_opcode, half);
  if (read_code_at(at, half) == breakpoint_opcode && !iq().access_error) return true;
  put_code_at(at, saved, half);
  return false;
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
// entry was set. Z0's code is VLE wherever it lies, and a form chosen for code of unknown kind stays.
template <typename Entry>
void take_insertion_form(Entry& e, lazy_pages& pages) {
  if ((e.address & 2) || (is_dual_core() && e.core == 2)) return;
  const code_pages& p = pages.get();
  if (!p.known) return;
  std::string why;
  e.half = half_word_form(e.address, e.core, p, why);
  uint32_t physical = 0;
  if (e.core == 1 && code_physical(p, e.address, physical)) e.physical = physical, e.physical_known = true;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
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

// Puts the saved code of an inserted word back; false (still marked inserted, said) when no path
// reaches its memory now.
template <typename Entry>
void take_out(Entry& e) {
  if (!e.inserted) return;
  iq().access_error = false;
  put_code_at(place_of(e), e.saved_instruction, e.half);
  if (iq().access_error)
    say_word_left(e.address);
  else
    e.inserted = false;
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

bool software_breakpoint_possible(code_place at) {
  at.address &= ~3u;
  at.physical &= ~3u;
  iq().access_error = false;
  const uint32_t saved = read_code_at(at, false);
  if (iq().access_error) return false;
  put_code_at(at, probe_word, false);
  const uint32_t back = read_code_at(at, false);
  put_code_at(at, saved, false);
  return back == probe_word && !iq().access_error;
}

namespace {
// The form of a new entry for its core, said under `what` (nothing when null) where the sources disagree;
// Z1's physical address with it.
struct entry_form {
  bool half = false;
  uint32_t physical = 0;
  bool physical_known = false;
};
entry_form form_for(const char* what, uint32_t address, uint8_t core) {
  entry_form f;
  const bool dual = is_dual_core();
  // Z0 needs the TLB only for raw code in a Book E page of Z1 (below); a half-word address nothing else.
  const bool need_pages =
      dual ? core == 1 || (core == 2 && !(address & 2) && !program_core_at(address)) : !(address & 2);
  const code_pages p = need_pages ? read_code_pages({address}) : code_pages{};
  std::string why;
  f.half = half_word_form(address, core, p, why);
  if (dual && core == 1) f.physical_known = code_physical(p, address, f.physical);
  // Code that no loaded program places, set on Z0 where Z1's TLB maps Book E code: either core may run it.
  // On a 32-bit VLE instruction the word covers exactly Z0's instruction and stops Z1's Book E code too;
  // on a 16-bit one it would change the next instruction, so the half-word.
  if (dual && core == 2 && need_pages && code_page(p, address) == page_kind::book_e) {
    iq().access_error = false;
    const uint32_t first = read_code_at(code_place{2, address, address, true}, true) >> 16;
    if (!iq().access_error && (first & 0x1000)) f.half = false;
  }
  if (what && !why.empty()) shell::status_writeln(std::string(what) + " at $" + shell::hex_long(address) + ": " + why);
  return f;
}
}  // namespace

code_place place_of(const breakpoint_record& e) { return {e.core, e.address, e.physical, e.physical_known}; }
code_place place_of(const counter_point_record& c) { return {c.core, c.address, c.physical, c.physical_known}; }

bool add_breakpoint(uint32_t address, uint32_t count) {
  if (count < 1 || count > 0xFFFF) {
    shell::command_error("Count value must be between 1 and $FFFF.");
    return false;
  }
  const int n = g_bp.breakpoint_count + 1;
  int swap_with = 0;
  const bool hardware = n <= 4 && g_bp.hardware_breakpoints_on;
  breakpoint_record e;
  e.address = address;
  e.count = e.reload = uint16_t(count);
  e.core = owner_core_at(address);
  // An IAC changes no code: its form is said only once it goes into the code as a word.
  const entry_form f = form_for(hardware ? nullptr : "Breakpoint", address, e.core);
  e.half = f.half;
  e.physical = f.physical;
  e.physical_known = f.physical_known;
  if (!hardware && !software_breakpoint_possible(place_of(e))) {
    if (g_bp.hardware_breakpoints_on)
      for (int i = 1; i <= std::min<int>(4, g_bp.breakpoint_count) && !swap_with; ++i)
        if (software_breakpoint_possible(place_of(g_bp.table[size_t(i)]))) swap_with = i;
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
  return count_down_entry(g_bp.found_breakpoint_index);
}

bool count_down_entry(int index) {
  if (index < 1 || index > g_bp.breakpoint_count) return true;
  auto& e = g_bp.table[size_t(index)];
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
  c.core = owner_core_at(address);
  const entry_form f = form_for("Counter", address, c.core);
  c.half = f.half;
  c.physical = f.physical;
  c.physical_known = f.physical_known;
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
  return half ? core_read_word(address) << 16 : read_long_raw(address);
}

void put_code(uint32_t address, uint32_t word, bool half) {
  if (half) write_word_raw(address, word >> 16);
  else write_breakpoint_opcode(address, word);
}

bool plant_opcode(uint32_t address, bool half, uint32_t& saved) {
  return plant_at(code_place{0, address, 0, false}, half, saved);
}

namespace {
// How the memory of a place is reached now: through its core while that core is stopped (Z1's MMU takes
// it to what Z1 runs at the address, Z0 has none), else through the Nexus port at the physical address.
enum class reach { current, core, nexus, none };
reach reach_of(const code_place& at) {
  if (!is_dual_core() || at.core == 0) return reach::current;
  if (core_stopped(at.core)) return reach::core;
  if (at.core == 2 || at.physical_known) return reach::nexus;
  return reach::none;
}
uint32_t physical_of(const code_place& at) { return at.core == 2 ? at.address : at.physical; }

uint32_t read_code_by(reach r, const code_place& at, bool half) {
  switch (r) {
    case reach::current: return read_code(at.address, half);
    case reach::core: {
      const core_scope on(at.core);
      return read_code(at.address, half);
    }
    case reach::nexus:
      return half ? nexus_read_physical(physical_of(at), 2) << 16 : nexus_read_physical(physical_of(at), 4);
    case reach::none: break;
  }
  iq().access_error = true;
  return 0;
}

void put_code_by(reach r, const code_place& at, uint32_t word, bool half) {
  switch (r) {
    case reach::current: return put_code(at.address, word, half);
    case reach::core: {
      const core_scope on(at.core);
      return put_code(at.address, word, half);
    }
    case reach::nexus: {
      const uint32_t a = physical_of(at);
      iq().access_error = false;
      nexus_write_physical(a, word >> 16, 2);
      if (half || iq().access_error) return;
      nexus_write_physical(a + 2, word & 0xFFFF, 2);
      return;
    }
    case reach::none: break;
  }
  iq().access_error = true;
}
}  // namespace

uint32_t read_code_at(const code_place& at, bool half) { return read_code_by(reach_of(at), at, half); }
void put_code_at(const code_place& at, uint32_t word, bool half) { put_code_by(reach_of(at), at, word, half); }

// The form of a new GOTIL stop, said when the sources disagree.
bool decide_form(const char* what, uint32_t address, uint8_t core) { return form_for(what, address, core).half; }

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

uint8_t owner_core_at(uint32_t address) {
  if (!is_dual_core()) return 0;
  if (const uint8_t k = program_core_at(address)) return k;
  if (target().target_core == core_id::core2) return 2;
  // Z1 runs nothing its TLB does not map: code there is Z0's.
  return code_page(read_code_pages({address}), address) == page_kind::unmapped ? 2 : 1;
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
    struct slot {
      int mas1, mas2, mas3;
    };
    std::vector<slot> slots;
    for (int k = 0; k < chunk && e <= memory_state().tlb_last_entry && !queue_nearly_full(); ++k, ++e) {
      queue_spr_write(c, spr_mas0, mas0_tlb1 | e << 16);
      core_access(insn_tlbre, 0, 0, false, false, 0);
      const int mas1 = queue_spr_read(c, spr_mas1);
      const int mas2 = queue_spr_read(c, spr_mas2);
      slots.push_back({mas1, mas2, queue_spr_read(c, spr_mas3)});
    }
    failed = flush_interface_queue(walk_none).error || failed;
    if (first) {
      for (uint32_t k = 0; k < 4; ++k) mas[k] = check_once_status(mas_at[k]).value();
      p.pid = check_once_status(pid_at).value();
      if (csr_at >= 0) p.translation_off = check_once_status(csr_at).value() & mmucsr0_map_invalid;
      first = false;
    }
    for (const slot& t : slots) {
      p.mas1.push_back(check_once_status(t.mas1).value());
      p.mas2.push_back(check_once_status(t.mas2).value());
      p.mas3.push_back(check_once_status(t.mas3).value());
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

namespace {
// The entry a fetch of the address takes (the lowest that matches), -1 for none.
int fetch_entry(const code_pages& p, uint32_t address, uint64_t& start) {
  constexpr uint32_t mas1_v = 0x80000000, mas1_ts = 0x00001000, msr_is = 0x20;
  for (size_t e = 0; e < p.mas1.size(); ++e) {
    const uint32_t mas1 = p.mas1[e], tid = (mas1 >> 16) & 0xFF, tsize = (mas1 >> 8) & 0xF;
    if (!(mas1 & mas1_v) || bool(mas1 & mas1_ts) != bool(p.msr & msr_is) || (tid != 0 && tid != p.pid)) continue;
    // 1 KB << 2 * TSIZE.
    const uint64_t size = uint64_t(1024) << (2 * std::min<uint32_t>(tsize, 11));
    start = p.mas2[e] & ~uint32_t(size - 1) & 0xFFFFFC00u;
    if (address >= start && address - start < size) return int(e);
  }
  return -1;
}
}  // namespace

page_kind code_page(const code_pages& p, uint32_t address) {
  if (!p.known) return page_kind::unknown;
  if (p.translation_off) return page_kind::book_e;
  constexpr uint32_t mas2_vle = 0x20;
  uint64_t start = 0;
  const int e = fetch_entry(p, address, start);
  if (e < 0) return page_kind::unmapped;
  return (p.mas2[size_t(e)] & mas2_vle) ? page_kind::vle : page_kind::book_e;
}

bool code_physical(const code_pages& p, uint32_t address, uint32_t& physical) {
  if (!p.known) return false;
  if (p.translation_off) return physical = address, true;
  uint64_t start = 0;
  const int e = fetch_entry(p, address, start);
  if (e < 0 || size_t(e) >= p.mas3.size()) return false;
  const uint64_t size = uint64_t(1024) << (2 * std::min<uint32_t>((p.mas1[size_t(e)] >> 8) & 0xF, 11));
  physical = uint32_t((p.mas3[size_t(e)] & ~uint32_t(size - 1) & 0xFFFFFC00u) + (address - start));
  return true;
}

bool half_word_form(uint32_t address, uint8_t core, const code_pages& p, std::string& why) {
  why.clear();
  // No Book E instruction starts there, and Z0 runs VLE only.
  if ((address & 2) || (is_dual_core() && core == 2)) return true;
  const bool dual = is_dual_core();
  const char* const word = "the word 00000000 is set, which stops a core of either kind.";
  switch (code_page(p, address)) {
    case page_kind::vle: return true;
    case page_kind::book_e: return false;
    case page_kind::unmapped:
      // The single core fetches nothing there until it is mapped.
      if (!dual) return false;
      why = std::string("Z1's code is here, but Z1's TLB does not map it: ") + word;
      return false;
    case page_kind::unknown: break;
  }
  why = std::string(dual ? "Z1's TLB cannot be read while Z1 runs: " : "the TLB cannot be read: ") + word;
  return false;
}

void insert_breakpoints() {
  lazy_pages pages;
  const int hardware = g_bp.hardware_breakpoints_on ? std::min<int>(4, g_bp.breakpoint_count) : 0;
  // The address compares of each core; the words once each, in the memory their core runs.
  for_each_core([&](int k) {
    if (k) g_bp.core_was_running[k] = !core_stopped(k);
    for (int i = 1; i <= hardware; ++i) set_hardware_breakpoint(g_bp.table[size_t(i)].address, 1, i);
  });
  for (int i = hardware + 1; i <= g_bp.breakpoint_count; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (e.inserted) continue;
    take_insertion_form(e, pages);
    if (!plant_at(place_of(e), e.half, e.saved_instruction)) {
      shell::show_error(11);
      break;
    }
    e.inserted = true;
  }
  g_bp.breakpoints_inserted = true;
}

void remove_breakpoints() {
  if (!g_bp.breakpoints_inserted) return;
  g_bp.breakpoints_inserted = false;
  for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
    if (hardware_index(i))
      clear_hardware_breakpoint(i);
    else
      take_out(g_bp.table[size_t(i)]);
  }
}

void insert_counter_points() {
  lazy_pages pages;
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    take_insertion_form(c, pages);
    if (!plant_at(place_of(c), c.half, c.saved_instruction)) {
      shell::show_error(15);
      return;
    }
    c.inserted = true;
  }
}

void remove_counter_points() {
  for (int i = 1; i <= g_bp.counter_point_count; ++i) take_out(g_bp.counters[size_t(i)]);
}

namespace {
bool restore_word(const code_place& at, uint32_t saved, bool half) {
  auto put_back = [&](reach r) {
    iq().access_error = false;
    uint32_t back = ~saved;
    return run_operation([&] { put_code_by(r, at, saved, half); }) &&
           run_operation([&] { back = read_code_by(r, at, half); }) && back == saved && !iq().access_error;
  };
  const reach r = reach_of(at);
  if (put_back(r)) return true;
  // The Nexus port reaches the physical memory whatever the cores do.
  return r != reach::nexus && is_dual_core() && (at.core == 2 || at.physical_known) && put_back(reach::nexus);
}
}  // namespace

std::vector<uint32_t> restore_breakpoint_words() {
  std::vector<uint32_t> failed;
  auto put_back = [&](const code_place& at, uint32_t saved, bool half, bool& inserted) {
    if (!inserted) return;
    inserted = false;
    if (!restore_word(at, saved, half)) failed.push_back(at.address);
  };
  for (int i = 1; i <= max_breakpoints; ++i) {
    auto& e = g_bp.table[size_t(i)];
    put_back(place_of(e), e.saved_instruction, e.half, e.inserted);
  }
  for (int i = 1; i <= max_counter_points; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    put_back(place_of(c), c.saved_instruction, c.half, c.inserted);
  }
  g_bp.breakpoints_inserted = false;
  return failed;
}

bool find_word_hit(uint8_t core, bool vle, uint32_t stood, bool second_half, word_hit& hit) {
  const uint8_t k = is_dual_core() ? core : 0;
  // A half-word opcode stops VLE code only; a word stops Book E code at its address and VLE code at
  // either half.
  auto form = [&](bool half) { return second_half ? vle && !half : vle || !half; };
  auto scan = [&](auto same) {
    for (int i = 1; i <= g_bp.breakpoint_count; ++i) {
      const auto& e = g_bp.table[size_t(i)];
      if (e.inserted && form(e.half) && same(place_of(e))) return hit = {i, 0, e.address}, true;
    }
    for (int i = 1; i <= g_bp.counter_point_count; ++i) {
      const auto& c = g_bp.counters[size_t(i)];
      if (c.inserted && form(c.half) && same(place_of(c))) return hit = {0, i, c.address}, true;
    }
    return false;
  };
  const uint32_t back = second_half ? 2 : 0;
  // The core's own words at the address it stood on.
  if (scan([&](const code_place& at) { return at.core == k && at.address + back == stood; })) return true;
  // The same memory by another name: Z0's physical address, Z1's through its TLB (read now, only here).
  std::vector<uint32_t> wanted;
  if (k != 2) wanted.push_back(stood);
  for (int i = 1; i <= g_bp.breakpoint_count; ++i)
    if (g_bp.table[size_t(i)].inserted && g_bp.table[size_t(i)].core != 2)
      wanted.push_back(g_bp.table[size_t(i)].address);
  for (int i = 1; i <= g_bp.counter_point_count; ++i)
    if (g_bp.counters[size_t(i)].inserted && g_bp.counters[size_t(i)].core != 2)
      wanted.push_back(g_bp.counters[size_t(i)].address);
  const code_pages p = wanted.empty() ? code_pages{} : read_code_pages(wanted);
  uint32_t stood_at = stood;
  if (k != 2 && !code_physical(p, stood, stood_at)) return false;
  return scan([&](const code_place& at) {
    uint32_t physical = at.address;
    if (at.core != 2 && !code_physical(p, at.address, physical)) {
      if (!at.physical_known) return false;
      physical = at.physical;
    }
    return physical + back == stood_at;
  });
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
