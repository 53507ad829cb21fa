#pragma once
// A board outside the host program's process keeps pace with the host: a real chip runs on while the
// host waits between two exchanges, so a routine the host polls for is done when it would be on silicon.
#include <cstdint>
#include <functional>

#include "sim/board.h"

namespace zdb::sim {

class HostPace {
 public:
  using HostNs = std::function<uint64_t()>;
  // host_ns: monotonic host nanoseconds (steady clock when empty). A single gap passes at most
  // max_gap_ns on the board, so a host that was away for minutes does not hold its next reply for
  // minutes of simulated running; the rest of the gap is dropped, not owed.
  explicit HostPace(Board& board, uint64_t max_gap_ns = 20'000'000, HostNs host_ns = {});
  // Before serving an exchange: the host time since the last one ended passes on the board too.
  void catch_up();
  // After serving it: the time the exchange itself took is board time the wire already charged.
  void served();
  uint64_t max_gap_ns() const { return max_gap_ns_; }

 private:
  Board& board_;
  uint64_t max_gap_ns_;
  HostNs host_ns_;
  uint64_t mark_ns_;
};

}  // namespace zdb::sim
