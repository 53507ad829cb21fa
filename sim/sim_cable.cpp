#include "sim/sim_cable.h"

#include "sim/board_run.h"

#include <cstdlib>
#include <map>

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

// ZDB_SIM_OPTIONS: a comma list; "corehz:N" sets the running cores' instruction rate (C-style number).
void apply_sim_options(Board& board, const std::string& options) {
  size_t pos = 0;
  while (pos <= options.size()) {
    size_t end = options.find(',', pos);
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(pos, end - pos);
    if (item.rfind("corehz:", 0) == 0) {
      const uint64_t hz = std::strtoull(item.c_str() + 7, nullptr, 0);
      if (hz) board.config().core_hz = hz;
    }
    pos = end + 1;
  }
}

std::shared_ptr<Board> sim_board(const std::string& device) {
  const DeviceInfo* d = find_device(device);
  if (!d) return nullptr;
  auto& slot = state().boards[d->name];
  if (!slot) {
    slot = std::make_shared<Board>(*d);
    apply_sim_options(*slot, std::getenv("ZDB_SIM_OPTIONS") ? std::getenv("ZDB_SIM_OPTIONS") : "");
    attach_run_support(*slot); // the product's board runs programs and has its flash controller
  }
  return slot;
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
                                             if (!board) return nullptr;
                                             use_board_clock(board);
                                             return std::make_unique<SimParallelCable>(board);
                                           });
}

}  // namespace zdb::sim
