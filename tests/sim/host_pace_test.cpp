// A board outside the host's process keeps pace with the host's clock between exchanges.
#include "sim/host_pace.h"

#include <gtest/gtest.h>

using namespace zdb::sim;

TEST(SimHostPace, TheHostsTimeAwayPassesOnTheBoardUpToTheLimit) {
  auto board = Board::create("mpc5554");
  uint64_t host = 1'000'000'000;
  HostPace pace(*board, 40'000'000, [&] { return host; });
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
  host += 25'000'000;  // the speed test's 20 ms run, a little late: it passes whole
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 31'000'000u);
  pace.served();
  host += 60'000'000'000ull;  // a minute away: the board runs the limit, the rest is not owed
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 71'000'000u);
  pace.served();
  pace.catch_up();  // no time away, no time passes
  EXPECT_EQ(board->now_ns() - start, 71'000'000u);
}

// While the host waits, a running core runs on towards the host's time a slice at a time, and the next
// exchange only catches up the rest; an idle board is not run ahead, and a host away past the follow time
// is not followed further.
TEST(SimHostPace, ARunningCoreKeepsUpWhileTheHostWaits) {
  auto board = Board::create("mpc5554");
  uint64_t host = 1'000'000'000;
  HostPace pace(*board, 40'000'000, [&] { return host; });
  const uint64_t start = board->now_ns();
  for (unsigned k = 0; k < board->core_count(); ++k) board->force_mode(k, CoreMode::Halted);
  host += 5'000'000;
  EXPECT_EQ(pace.keep_up(50'000), -1) << "no core runs: nothing to keep up with";
  EXPECT_EQ(board->now_ns(), start);
  board->force_mode(0, CoreMode::Running);
  EXPECT_EQ(pace.keep_up(50'000), 0);
  EXPECT_EQ(board->now_ns() - start, 50'000u);
  for (int k = 0; k < 200 && pace.keep_up(50'000) == 0;) ++k;
  EXPECT_EQ(board->now_ns() - start, 5'000'000u) << "level with the host";
  EXPECT_EQ(pace.keep_up(50'000), 1) << "level: look again soon";
  host += 20'000;
  pace.catch_up();  // the exchange comes: only what is left passes now
  EXPECT_EQ(board->now_ns() - start, 5'020'000u);
  pace.served();
  // A busy host's 10 ms timed run that took 85 ms: the chip's clock ran all of it, not the 40 ms a
  // catch-up may owe at once (the board then counted 40 ms for every longer run).
  host += 85'000'000;
  while (pace.keep_up(50'000) == 0) {}
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 90'020'000u);
  pace.served();
  host += 3'000'000'000ull;  // away for longer than the follow time: followed for that time only
  while (pace.keep_up(10'000'000) == 0) {
  }
  EXPECT_EQ(pace.keep_up(10'000'000), -1);
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 1'090'020'000u);
}

// What keep_up could not do before an exchange (zdbsim itself was held up) passes before it up to the
// limit, the rest of the lag is dropped: a reply is never held for long simulated running.
TEST(SimHostPace, AnExchangeOwesAtMostTheLimitOfWhatWasNotKeptUp) {
  auto board = Board::create("mpc5554");
  uint64_t host = 1'000'000'000;
  HostPace pace(*board, 40'000'000, [&] { return host; });
  const uint64_t start = board->now_ns();
  board->force_mode(0, CoreMode::Running);
  host += 30'000'000;
  for (int k = 0; k < 100; ++k) ASSERT_EQ(pace.keep_up(50'000), 0);  // 5 ms kept up, then held up
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 30'000'000u) << "25 ms owed: passes whole";
  pace.served();
  host += 100'000'000;
  for (int k = 0; k < 100; ++k) ASSERT_EQ(pace.keep_up(50'000), 0);
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 75'000'000u) << "95 ms owed: the limit passes";
}

// A host too busy to simulate the lag in time: the catch-up holds its exchange at most the hold limit of host
// time and drops the rest, as the chip answers its debug port while its core runs. (zdbsim's catch-ups took
// up to a second on a loaded host, past a serial host's wait for the answer.)
TEST(SimHostPace, ACatchUpHoldsItsExchangeAtMostTheHoldLimit) {
  auto board = Board::create("mpc5554");
  uint64_t host = 1'000'000'000, cost = 0;
  // Each look at the host's clock finds `cost` more host time gone: how slow the board's simulation is.
  HostPace pace(
      *board, 40'000'000, [&] { return host += cost; }, 1'000'000'000, 250'000'000);
  const uint64_t start = board->now_ns();
  host += 30'000'000;
  pace.catch_up();  // a host that keeps up: the 30 ms pass whole
  EXPECT_EQ(board->now_ns() - start, 30'000'000u);
  pace.served();
  host += 30'000'000;
  cost = 100'000'000;  // each millisecond of board time now costs 100 ms of host time
  pace.catch_up();
  EXPECT_EQ(board->now_ns() - start, 32'000'000u);  // two steps fit the 250 ms hold
  cost = 0;
  pace.served();
  pace.catch_up();  // the rest was dropped, not owed to the next exchange
  EXPECT_EQ(board->now_ns() - start, 32'000'000u);
}
