#include "ppc/breakpoints.h"

#include "ppc/target_context.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/run_services.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"

#include <algorithm>

namespace zdb::ppc {
namespace {
breakpoint_state g_bp;

constexpr uint32_t probe_word = 0x11AA55FF;
constexpr uint8_t core_mode_debug = 2;

bool hardware_index(int i) { return g_bp.hardware_breakpoints_on && i <= 4; }

bool core_stopped(int k) {
  return core_mode_from_status(target().core(k == 2 ? core_id::core2 : core_id::core1).once_status) == core_mode_debug;
}

// What the core current at BR or COUNTER sees at the address, kept for insertions made while it runs.
// Only the dual-core device needs it: elsewhere the one core is always stopped and asked again.
bool owner_sees_vle(uint32_t address) {
  auto& c = current_context();
  if (core_is_vle_only(c)) return true;
  if (!is_dual_core() || core_mode_from_status(c.once_status) != core_mode_debug) return false;
  return is_vle_page(c, address);
}

// Runs f with core n current (the dual-core device), the user's core current again afterwards.
template <typename F>
void with_core(uint8_t n, F f) {
  auto& s = run_services();
  const uint8_t keep = s.selected_core();
  if (n != keep) s.set_current_core(n);
  f();
  if (n != keep) s.set_current_core(keep);
}

// The core whose code stands at the address: on the dual-core device the one whose program has a
// source line there (a BR typed with the other core current is the usual slip), else the current one.
uint8_t code_owner(uint32_t address) {
  const uint8_t typed = core_number(target().target_core);
  if (!is_dual_core()) return typed;
  source_line_ref where;
  if (run_services().srcmap_lookup_address(address, where)) return typed;
  const uint8_t other = typed == 1 ? 2 : 1;
  bool theirs = false;
  with_core(other, [&] { theirs = run_services().srcmap_lookup_address(address, where); });
  return theirs ? other : typed;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Inserts entries 1..n; a software entry that does not stick ends the insertion (error 11).
void insert_entries(int n) {
  for (int i = 1; i <= n; ++i) {
    auto& e = g_bp.table[size_t(i)];
    if (hardware_index(i)) {
      set_hardware_breakpoint(e.address, 1, i);
      continue;
    }
    if (e.inserted) continue; // memory is shared: the other core's pass put it in already
    e.half = code_is_vle(e.core, e.address, e.vle);
    if (!plant_opcode(e.address, e.half, e.saved_instruction)) {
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
    put_code(e.address, e.saved_instruction, e.half);
    e.inserted = false;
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
  const bool by_nexus = is_dual_core() && !core_stopped(core_number(target().target_core));
  auto read = [&] { return by_nexus ? nexus_read_long(a) : core_read_long(a); };
  auto write = [&](uint32_t v) {
    if (!by_nexus) return core_write_long(a, v);
    memory_core_select();
    queue_nexus_write_long(a, v);
    flush_interface_queue(walk_all);
    memory_core_restore();
  };
  iq().access_error = false;
  const uint32_t saved = read();
  write(probe_word);
  const uint32_t back = read();
  write(saved);
  return back == probe_word && !iq().access_error;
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
  e.core = code_owner(address);
  with_core(e.core, [&] {
    e.vle = owner_sees_vle(address);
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
  c.core = code_owner(address);
  with_core(c.core, [&] { c.vle = owner_sees_vle(address); });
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
  saved = read_code(address, half);
  put_code(address, breakpoint_opcode, half);
  if (read_code(address, half) == breakpoint_opcode && !iq().access_error) return true;
  put_code(address, saved, half);
  return false;
}

bool code_is_vle(uint8_t owner, uint32_t address, bool known) {
  auto& t = target();
  const core_id id = owner == 2 ? core_id::core2 : core_id::core1;
  auto& c = t.core(id);
  if (core_is_vle_only(c)) return true;
  if (t.target_core != id || core_mode_from_status(c.once_status) != core_mode_debug) return known;
  return is_vle_page(c, address);
}

void insert_breakpoints() {
  for_each_core([](int k) {
    int n = g_bp.breakpoint_count;
    if (k) {
      g_bp.core_was_running[k] = !core_stopped(k);
      if (g_bp.core_was_running[k]) n = std::min(4, n);
    }
    insert_entries(n);
  });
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
}

void insert_counter_points() {
  for (int i = 1; i <= g_bp.counter_point_count; ++i) {
    auto& c = g_bp.counters[size_t(i)];
    c.half = code_is_vle(c.core, c.address, c.vle);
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
    put_code(c.address, c.saved_instruction, c.half);
    c.inserted = false;
  }
}

namespace {
bool restore_word(uint32_t address, uint32_t saved, bool half) {
  uint32_t back = ~saved;
  return run_operation([&] { put_code(address, saved, half); }) &&
         run_operation([&] { back = read_code(address, half); }) && back == saved;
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
