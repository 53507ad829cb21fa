#pragma once
// The simulated parallel cable and its place in the platform's port back-end registry.
#include "platform/clock.h"
#include "platform/port_backend.h"
#include "sim/board.h"

#include <memory>
#include <string>

namespace zdb::sim {

// A parallel port whose three registers are wired to a simulated board.
class SimParallelCable : public platform::ParallelPort {
public:
  explicit SimParallelCable(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  ~SimParallelCable() override; // closing the port writes $ZDB_SIM_FLASH (sim/flash_file.h)
  void write_data(uint8_t value) override { board_->write_data(value); }
  uint8_t read_data() override { return board_->read_data(); }
  uint8_t read_status() override { return board_->read_status(); }
  void write_control(uint8_t value) override { board_->write_control(value); }
  uint8_t read_control() override { return board_->read_control(); }
  Board& board() { return *board_; }

private:
  std::shared_ptr<Board> board_;
};

// Board time as the program's clock: readings follow the board, a wait advances it by its length.
// The simulated cable installs one, so resets, delays and timed runs all happen on one time base.
class SimBoardClock : public platform::Clock {
public:
  explicit SimBoardClock(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  uint64_t now_us() override { return board_->now_ns() / 1000; }
  uint64_t counter() override { return board_->now_ns(); }
  uint64_t counter_frequency() override { return 1'000'000'000ull; }
  void pass_us(uint64_t us) override { board_->advance(us * 1000); }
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
// as a real board keeps its memory while the cable is unplugged). nullptr for unknown names, and when
// ZDB_SIM_OPTIONS is bad (the reason goes to stderr).
std::shared_ptr<Board> sim_board(const std::string& device);
// The clock the last opened cable installed (nullptr before any).
SimBoardClock* sim_board_clock();
// Makes this board's time the program's clock (a cable of the board was opened).
void use_board_clock(const std::shared_ptr<Board>& board);
// Applies a ZDB_SIM_OPTIONS list to a board (sim/README.md lists the options). A bad item applies
// nothing and says why in `error`.
bool apply_sim_options(Board& board, const std::string& options, std::string& error);
// Forgets every board (tests); a board clock still installed is taken out again.
void reset_sim_boards();

}  // namespace zdb::sim
