#pragma once
// A programming target for host-side tests: RAM at 0x00300000, a flash array seen at 0x30000000,
// and the algorithm's routines played by functions keyed by their address. The flash behaves as the
// chip's does: programming only clears bits, and a doubleword is never programmed twice.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "programmer/algorithm.h"
#include "programmer/module_commands.h"
#include "programmer/script_engine.h"
#include "shell/messages.h"

namespace zdb::test {

inline constexpr uint32_t fake_ram = 0x00300000, fake_flash = 0x30000000;
inline constexpr uint32_t fake_buffer = 0x00308000;
inline constexpr uint32_t fake_erase_module = 0x00300400, fake_erase_bytes = 0x00300410;
inline constexpr uint32_t fake_program_bytes = 0x00300420, fake_program_words = 0x00300430;

struct flash_fake final : programmer::ProgrammingTarget {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  std::vector<uint8_t> flash;
  uint32_t gpr[32] = {};
  uint32_t pc = 0;
  bool stopped = true;
  core_state while_running = core_state::running;
  bool hang = false;          // the routine never stops
  bool erase_fails = false;
  std::set<uint32_t> unreadable;  // host addresses whose reads fail
  std::map<uint32_t, std::function<void(flash_fake&)>> routines;
  std::map<uint32_t, int> doubleword_programs;  // flash offset / 8 -> times programmed
  std::vector<std::vector<uint32_t>> calls;     // pc, r4, r5, r6, r7, r8 of every routine run
  int halts = 0;
  uint32_t msr = 0;
  bool port_opens = true;
  bool set_up_ok = true;             // the board takes the set-up for programming
  bool gprs_stuck = false;           // register writes do not take
  bool gprs_refused = false;         // register writes fail (the link reports it)
  std::function<void()> on_set_up;  // runs as the board is set up for programming
  uint64_t run_us = 0;              // how long a routine runs on the clock before it stops
  uint64_t stop_at = 0;
  std::vector<uint64_t> polls;  // the clock at every poll

  explicit flash_fake(size_t size = 0x10000) : flash(size, 0xFF) {
    routines[fake_erase_module] = [](flash_fake& f) { f.erase(f.gpr[4] - fake_flash, f.gpr[5]); };
    routines[fake_erase_bytes] = routines[fake_erase_module];
    routines[fake_program_bytes] = [](flash_fake& f) { f.program(); };
    routines[fake_program_words] = routines[fake_program_bytes];
  }

  void erase(uint32_t off, uint32_t n) {
    gpr[0] = 0xFFFFFFFF;
    if (erase_fails) return;
    for (uint64_t k = off; k < uint64_t(off) + n && k < flash.size(); ++k) flash[k] = 0xFF;
    for (auto it = doubleword_programs.begin(); it != doubleword_programs.end();)
      it = it->first * 8 >= off && it->first * 8 < uint64_t(off) + n ? doubleword_programs.erase(it) : std::next(it);
    gpr[0] = 0;
  }
  // r4 routine-view start, r5 count, r6 buffer: doublewords that are all 0xFF are left alone.
  void program() {
    gpr[0] = 0xFFFFFFFF;
    const uint32_t off = gpr[4] - fake_flash, n = gpr[5], buf = gpr[6] - fake_ram;
    if (off % 8 || n % 8 || uint64_t(off) + n > flash.size()) {
      gpr[0] = 1;
      return;
    }
    for (uint32_t d = 0; d < n; d += 8) {
      bool all_ff = true;
      for (int k = 0; k < 8; ++k) all_ff = all_ff && ram[buf + d + k] == 0xFF;
      if (all_ff) continue;
      if (doubleword_programs[(off + d) / 8]++) {
        gpr[0] = 2;  // programmed twice
        gpr[4] = fake_flash + off + d + 8;
        return;
      }
      for (int k = 0; k < 8; ++k) flash[off + d + k] &= ram[buf + d + k];
      for (int k = 0; k < 8; ++k)
        if (flash[off + d + k] != ram[buf + d + k]) {
          gpr[0] = 3;
          gpr[4] = fake_flash + off + d + k + 1;
          return;
        }
    }
    gpr[0] = 0;
  }

  uint8_t* at(uint32_t a) {
    if (a >= fake_ram && a - fake_ram < ram.size()) return &ram[a - fake_ram];
    if (a >= fake_flash && a - fake_flash < flash.size()) return &flash[a - fake_flash];
    return nullptr;
  }

  bool open_port(uint16_t, int32_t) override { return port_opens; }
  void write_port_register(int, uint8_t) override {}
  bool initialise_target_for_programming() override {
    if (on_set_up) on_set_up();
    return set_up_ok;
  }
  bool write_gpr(int n, uint32_t v) override {
    if (gprs_refused) return false;
    if (!gprs_stuck) gpr[n] = v;
    return true;
  }
  bool read_gpr(int n, uint32_t& v) override { return v = gpr[n], true; }
  bool write_msr(uint32_t v) override { return msr = v, true; }
  void set_pc(uint32_t v) override { pc = v; }
  bool halt() override { return ++halts, stopped = true; }
  bool resume() override {
    calls.push_back({pc, gpr[4], gpr[5], gpr[6], gpr[7], gpr[8]});
    stopped = false;
    if (hang) return true;
    if (auto it = routines.find(pc); it != routines.end()) it->second(*this);
    stop_at = platform::clock().now_us() + run_us;
    stopped = run_us == 0;
    return true;
  }
  core_state poll() override {
    polls.push_back(platform::clock().now_us());
    if (!stopped && run_us && polls.back() >= stop_at) stopped = true;
    return stopped ? core_state::stopped : while_running;
  }
  bool write_block(uint32_t a, const uint8_t* d, size_t n) override {
    // Only RAM takes plain writes.
    for (size_t k = 0; k < n; ++k)
      if (a + k < fake_ram || a + k - fake_ram >= ram.size()) return false;
    std::copy(d, d + n, &ram[a - fake_ram]);
    return true;
  }
  bool read_block(uint32_t a, uint8_t* d, size_t n) override {
    bool ok = true;
    for (size_t k = 0; k < n; ++k) {
      uint8_t* p = at(uint32_t(a + k));
      ok = ok && p && !unreadable.count(uint32_t(a + k));
      d[k] = p ? *p : 0;
    }
    return ok;
  }
  // Single writes, SPRs and the port table are not the algorithm's concern here.
  bool write_long(uint32_t, uint32_t) override { return false; }
  bool write_word(uint32_t, uint16_t) override { return false; }
  bool write_byte(uint32_t, uint8_t) override { return false; }
  bool write_spr(uint32_t, uint32_t) override { return false; }
  saved_connection prepare_ports(bool) override { return {}; }
  uint16_t ethernet_port(const std::string&) override { return 61; }
  void close_port() override {}
  std::vector<size_t> block_reads;  // the size of every block read
  void read_block_flags(uint32_t a, uint8_t* d, bool* failed, size_t n, int) override {
    block_reads.push_back(n);
    for (size_t k = 0; k < n; ++k) {
      uint8_t* p = at(uint32_t(a + k));
      failed[k] = !p || unreadable.count(uint32_t(a + k));
      d[k] = p ? *p : 0;
    }
  }
  size_t program_calls() const {
    size_t n = 0;
    for (const auto& c : calls) n += c[0] == fake_program_bytes || c[0] == fake_program_words;
    return n;
  }
};

// The stage that benchmarks and fuzzers share with the tests: what a script and an algorithm file
// would have left, written here so that they set no record of the programmer's themselves.
struct fake_module_setup {
  std::array<uint32_t, 12> table{};  // the routine table's first entries; the rest zero
  uint32_t block_mask = 1;
  std::optional<uint32_t> boundary_mask;
  std::vector<std::pair<uint32_t, uint32_t>> preserve;  // first, last
  bool loaded = false;
};

inline void stage_fake_module(const fake_module_setup& s) {
  auto& m = programmer::module_state;
  m.table = {};
  std::copy(s.table.begin(), s.table.end(), m.table.begin());
  m.module_loaded = m.module_loaded || s.loaded;
  m.paging_offset = fake_flash;
  m.block_mask = s.block_mask;
  if (s.boundary_mask) m.boundary_mask = s.boundary_mask;
  for (const auto& [first, last] : s.preserve) m.preserve.push_back({first, last, {}, false});
}

inline void stage_object_file(std::string name, bool given) { programmer::object_file = {std::move(name), given}; }

// An unattended run of the script at path, every command on.
inline void stage_unattended_script(const std::string& path, bool sort_object_data) {
  auto& s = programmer::programmer_state;
  for (auto& c : s.commands) c.active = true;
  s.unattended = true;
  s.sort_object_data = sort_object_data;
  s.script_path = path;
}

inline void stage_script_path(const std::string& path) { programmer::programmer_state.script_path = path; }

// A run under way (a signal then stops it rather than ending the program), with a routine time-out.
inline void stage_run(bool active, uint32_t routine_timeout_ms) {
  programmer::programmer_state.run_active = active;
  programmer::programmer_state.routine_timeout_ms = routine_timeout_ms;
}

}  // namespace zdb::test
