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
  // host_ns: monotonic host nanoseconds (steady clock when empty). The chip's clock does not stop while
  // the host is held up, so a gap passes whole on the board up to max_gap_ns: twice the longest wait a
  // host times over the link (the speed test's 20 ms run, which takes a little longer on the host). A
  // longer absence has the rest dropped, not owed: a running core costs host time to simulate, and a
  // reply held for it would outlast the time-out of a host that is opening the link.
  explicit HostPace(Board& board, uint64_t max_gap_ns = 40'000'000, HostNs host_ns = {});
  // Before serving an exchange: the host time since the last one ended passes on the board too.
  void catch_up();
  // While no exchange is waiting: a running core runs on towards the host's time, slice_ns at a call, as
  // the chip runs while its host waits; the next exchange then finds the board (nearly) level. Returns
  // when to call again in milliseconds: 0 at once (more is owed), 1 while a core runs and the board is
  // within a slice of the host, -1 not before the next exchange (no core runs, or the host has been away
  // for the whole limit).
  int keep_up(uint64_t slice_ns);
  // After serving it: the time the exchange itself took is board time the wire already charged.
  void served();
  uint64_t max_gap_ns() const { return max_gap_ns_; }

 private:
  void pass(uint64_t now, uint64_t limit);
  Board& board_;
  uint64_t max_gap_ns_;
  HostNs host_ns_;
  uint64_t mark_ns_;     // the host time the board has been brought to
  uint64_t ran_ns_ = 0;  // board time passed since the last exchange was served
};

}  // namespace zdb::sim
