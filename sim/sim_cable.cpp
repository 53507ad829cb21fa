#include "sim/sim_cable.h"

#include "sim/board_run.h"
#include "sim/flash_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zdb::sim {
namespace {

struct SimBoardsState {
  std::map<std::string, std::shared_ptr<Board>> boards;
  std::unique_ptr<SimBoardClock> clock;
};
SimBoardsState& state() {
  static SimBoardsState s;
  return s;
}

}  // namespace

// ZDB_SIM_OPTIONS: a comma list of corehz:N, stuck:OFF:MASK:VAL, erasefail:OFF, signal[parent]:SIG:KIND:N,
// mark:KIND:N, cabledrop:V and cablecorrupt:V (C-style numbers).
bool apply_sim_options(Board& board, const std::string& options, std::string& error) {
  struct Stuck { uint32_t off, mask, value; };
  std::vector<Stuck> stuck;
  std::vector<uint32_t> erase_fails;
  uint64_t hz = 0;
  int64_t cable_drop = -1, cable_corrupt = -1;
  const uint32_t flash = board.device().flash_size;
  size_t pos = 0;
  while (pos < options.size()) {
    size_t end = options.find(',', pos);
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    std::vector<std::string> f;
    for (size_t a = 0;;) {
      size_t c = item.find(':', a);
      f.push_back(item.substr(a, c == std::string::npos ? c : c - a));
      if (c == std::string::npos) break;
      a = c + 1;
    }
    std::vector<uint64_t> n;
    bool numbers = true;
    for (size_t k = 1; k < f.size(); ++k) {
      char* stop = nullptr;
      errno = 0;
      n.push_back(std::strtoull(f[k].c_str(), &stop, 0));
      numbers = numbers && !f[k].empty() && *stop == 0 && errno == 0 && f[k][0] != '-';
    }
    const auto bad = [&](const std::string& why) {
      error = "ZDB_SIM_OPTIONS item \"" + item + "\": " + why;
      return false;
    };
    if (!numbers) return bad("not a number");
    if (f[0] == "corehz" && n.size() == 1) {
      if (n[0] == 0 || n[0] > 100000000000ull) return bad("instructions per second from 1 to 1e11");
      hz = n[0];
    } else if (f[0] == "stuck" && n.size() == 3) {
      if (n[0] >= flash) return bad("offset past the " + std::to_string(flash) + "-byte flash");
      if (n[1] > 0xFF || n[2] > 0xFF || n[1] == 0) return bad("MASK 1..0xFF and VAL 0..0xFF");
      stuck.push_back({uint32_t(n[0]), uint32_t(n[1]), uint32_t(n[2])});
    } else if (f[0] == "erasefail" && n.size() == 1) {
      if (n[0] >= flash) return bad("offset past the " + std::to_string(flash) + "-byte flash");
      erase_fails.push_back(uint32_t(n[0]));
    } else if ((f[0] == "signal" || f[0] == "signalparent") && n.size() == 3) {
      if (n[0] == 0 || n[0] > 64 || n[1] > 2 || n[2] == 0)
        return bad("SIG 1..64, KIND 0 erase, 1 program or 2 read, N from 1");
      board.phase_signal = {int(n[0]), int(n[1]), n[2], 0, f[0] == "signalparent"};
    } else if (f[0] == "mark" && n.size() == 2) {
      if (n[0] > 2 || n[1] == 0) return bad("KIND 0 erase, 1 program or 2 read, N from 1");
      board.phase_signal = {0, int(n[0]), n[1], 0, false};
    } else if ((f[0] == "cabledrop" || f[0] == "cablecorrupt") && n.size() == 1) {
      if (n[0] > 0xFFFFFFFFull) return bad("a 32-bit value");
      (f[0] == "cabledrop" ? cable_drop : cable_corrupt) = int64_t(n[0]);
    } else {
      return bad(
          "expected corehz:N, stuck:OFF:MASK:VAL, erasefail:OFF, signal:SIG:KIND:N, signalparent:SIG:KIND:N, "
          "mark:KIND:N, cabledrop:V or cablecorrupt:V");
    }
  }
  if (hz) board.config().core_hz = hz;
  board.config().cable_drop_on_value = cable_drop;
  board.config().cable_corrupt_on_value = cable_corrupt;
  if (board.flash) {
    for (const Stuck& s : stuck) board.flash->stick_bits(s.off, uint8_t(s.mask), uint8_t(s.value));
    for (uint32_t off : erase_fails) board.flash->fail_next_erase_at(off);
  }
  return true;
}

std::shared_ptr<Board> sim_board(const std::string& device) {
  const DeviceInfo* d = find_device(device);
  if (!d) return nullptr;
  auto& slot = state().boards[d->name];
  if (!slot) {
    auto board = std::make_shared<Board>(*d);
    attach_run_support(*board); // the product's board runs programs and has its flash controller
    std::string error;
    if (!apply_sim_options(*board, std::getenv("ZDB_SIM_OPTIONS") ? std::getenv("ZDB_SIM_OPTIONS") : "", error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      state().boards.erase(d->name);
      return nullptr;
    }
    slot = std::move(board);
  }
  return slot;
}

namespace {

// ZDB_SIM_COUNTERS=<file>: every closing of the cable writes the board's counters there, one
// "name value" a line, so that a whole program's wire traffic can be counted from outside.
void write_counters_file(const Board& b) {
  const char* path = std::getenv("ZDB_SIM_COUNTERS");
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "ZDB_SIM_COUNTERS: cannot write %s\n", path);
    return;
  }
  const Counters& c = b.counters;
  std::fprintf(f,
               "port_writes %llu\nport_reads %llu\ntck_edges %llu\nir_scans %llu\ndr_scans %llu\n"
               "once_commands %llu\ninstructions %llu\nnexus_accesses %llu\nboard_ns %llu\n",
               (unsigned long long)c.port_writes, (unsigned long long)c.port_reads,
               (unsigned long long)c.tck_edges, (unsigned long long)c.ir_scans, (unsigned long long)c.dr_scans,
               (unsigned long long)c.once_commands, (unsigned long long)c.instructions,
               (unsigned long long)c.nexus_accesses, (unsigned long long)b.now_ns());
  std::fclose(f);
}

// ZDB_SIM_STATE=<file>: every closing of the cable writes each core's registers there ("core N", then
// "name value" lines in hex) and the SRAM's bytes to <file>.sram, so that a test can hold what a
// program showed against the board itself.
void write_state_file(Board& b) {
  const char* path = std::getenv("ZDB_SIM_STATE");
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "ZDB_SIM_STATE: cannot write %s\n", path);
    return;
  }
  for (unsigned n = 0; n < b.core_count(); ++n) {
    const CoreState& c = b.core(n).cpu;
    std::fprintf(f, "core %u\npc %08X\nmsr %08X\ncr %08X\nlr %08X\nctr %08X\nxer %08X\n", n + 1, c.pc, c.msr, c.cr,
                 c.lr, c.ctr, c.xer);
    for (int r = 0; r < 32; ++r) std::fprintf(f, "r%d %08X\nr%dh %08X\n", r, c.gpr[r], r, c.gpr_hi[r]);
  }
  std::fclose(f);
  std::vector<uint8_t> sram(b.device().sram_size);
  b.peek_bytes(0x40000000, sram.data(), sram.size());  // SRAM starts there on every device
  if (std::FILE* s = std::fopen((std::string(path) + ".sram").c_str(), "wb")) {
    std::fwrite(sram.data(), 1, sram.size(), s);
    std::fclose(s);
  }
}

}  // namespace

SimParallelCable::~SimParallelCable() {
  flash_file_closed(*board_);
  write_counters_file(*board_);
  write_state_file(*board_);
}

SimBoardClock* sim_board_clock() { return state().clock.get(); }

void reset_sim_boards() {
  auto& st = state();
  if (st.clock && &platform::clock() == st.clock.get()) platform::set_clock(nullptr);
  st.clock.reset();
  st.boards.clear();
}

// One time base: the program waits on the board it talks to.
void use_board_clock(const std::shared_ptr<Board>& board) {
  if (!board) return;
  auto& st = state();
  if (st.clock && &platform::clock() == st.clock.get() && &st.clock->board() == board.get()) return;
  auto clock = std::make_unique<SimBoardClock>(board);
  platform::set_clock(clock.get());
  st.clock = std::move(clock); // the previous clock is dropped only after the new one is installed
}

void register_sim_port_backend() {
  platform::register_parallel_port_backend(kSimBackendName,
                                           [](const std::string& device) -> std::unique_ptr<platform::ParallelPort> {
                                             auto board = sim_board(device);
                                             if (!board || !flash_file_opened(*board)) return nullptr;
                                             use_board_clock(board);
                                             return std::make_unique<SimParallelCable>(board);
                                           });
}

}  // namespace zdb::sim
