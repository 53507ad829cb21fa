// A board outside the host's process keeps pace with the host's clock between exchanges.
#include "sim/host_pace.h"

#include <gtest/gtest.h>

using namespace zdb::sim;

TEST(SimHostPace, TheHostsTimeAwayPassesOnTheBoardUpToTheLimit) {
  auto board = Board::create("mpc5554");
  uint64_t host = 1'000'000'000;
  HostPace pace(*board, 20'000'000, [&] { return host; });
  const uint64_t start = board->now_ns();
  host += 5'000'000;  // the host waited 5 ms before its next exchange
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 5'000'000u);
  host += 3'000'000;  // serving it took 3 ms of host time: the wire already charged that exchange
  pace.served();
  host += 1'000'000;
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 6'000'000u);
  pace.served();
  host += 60'000'000'000ull;  // a minute away: the board runs the limit, the rest is not owed
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 26'000'000u);
  pace.served();
  pace.catch_up();  // no time away, no time passes
  EXPECT_EQ(board->now_ns() - start, 26'000'000u);
}
