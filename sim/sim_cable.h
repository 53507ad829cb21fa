#pragma once
// The simulated parallel cable and its place in the platform's port back-end registry.
#include "platform/port_backend.h"
#include "sim/board.h"

#include <memory>
#include <string>

namespace zdb::sim {

// A parallel port whose three registers are wired to a simulated board.
class SimParallelCable : public platform::ParallelPort {
public:
  explicit SimParallelCable(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  void write_data(uint8_t value) override { board_->write_data(value); }
  uint8_t read_data() override { return board_->read_data(); }
  uint8_t read_status() override { return board_->read_status(); }
  void write_control(uint8_t value) override { board_->write_control(value); }
  uint8_t read_control() override { return board_->read_control(); }
  Board& board() { return *board_; }

private:
  std::shared_ptr<Board> board_;
};

// Name of the back-end under which the cable is registered.
inline constexpr const char* kSimBackendName = "sim";

// Registers the simulated cable as back-end "sim"; the device string names the board ("mpc5554").
// Programs call this at start-up; the port layer opens "sim" with $ZDB_SIM as the device.
void register_sim_port_backend();

// The board a device name is wired to in this process (one per device, kept between port openings,
// as a real board keeps its memory while the cable is unplugged). nullptr for unknown names.
std::shared_ptr<Board> sim_board(const std::string& device);
// Forgets every board (tests).
void reset_sim_boards();

} // namespace zdb::sim
