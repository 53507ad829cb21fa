#include "sim/sim_cable.h"

#include "sim/board_run.h"

#include <map>

namespace zdb::sim {
namespace {

struct SimBoardsState {
  std::map<std::string, std::shared_ptr<Board>> boards;
};
SimBoardsState& state() {
  static SimBoardsState s;
  return s;
}

} // namespace

std::shared_ptr<Board> sim_board(const std::string& device) {
  const DeviceInfo* d = find_device(device);
  if (!d) return nullptr;
  auto& slot = state().boards[d->name];
  if (!slot) {
    slot = std::make_shared<Board>(*d);
    attach_run_support(*slot); // the product's board runs programs and has its flash controller
  }
  return slot;
}

void reset_sim_boards() { state().boards.clear(); }

void register_sim_port_backend() {
  platform::register_parallel_port_backend(kSimBackendName,
                                           [](const std::string& device) -> std::unique_ptr<platform::ParallelPort> {
                                             auto board = sim_board(device);
                                             if (!board) return nullptr;
                                             return std::make_unique<SimParallelCable>(board);
                                           });
}

} // namespace zdb::sim
