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
  // the host is held up: keep_up follows a running core with the host's time for follow_ns after the
  // last exchange (a busy host stretches the speed test's 10 ms run past 80 ms; the chip counts all of
  // it). What is still owed when an exchange comes passes before it, up to max_gap_ns; the rest of a
  // longer lag is dropped, not owed: a running core costs host time to simulate, and a reply held for it
  // would outlast the time-out of a host that is opening the link. A host away past follow_ns has the
  // rest of its absence dropped too. A catch-up holds its exchange for at most max_hold_ns of host time
  // (no limit when not given): the chip answers its debug port while its core runs, so a board too slow
  // to simulate the lag in time drops the rest of it rather than outlast the host's wait for the answer.
  explicit HostPace(Board& board, uint64_t max_gap_ns = 40'000'000, HostNs host_ns = {},
                    uint64_t follow_ns = 1'000'000'000, uint64_t max_hold_ns = UINT64_MAX);
  // Before serving an exchange: the host time since the last one ended passes on the board too.
  void catch_up();
  // While no exchange is waiting: a running core runs on towards the host's time, slice_ns at a call, as
  // the chip runs while its host waits; the next exchange then finds the board (nearly) level. Returns
  // when to call again in milliseconds: 0 at once (more is owed), 1 while a core runs and the board is
  // within a slice of the host, -1 not before the next exchange (no core runs, or the host has been away
  // for the whole follow time).
  int keep_up(uint64_t slice_ns);
  // After serving it: the time the exchange itself took is board time the wire already charged.
  void served();
  uint64_t max_gap_ns() const { return max_gap_ns_; }

 private:
  Board& board_;
  uint64_t max_gap_ns_, follow_ns_, max_hold_ns_;
  HostNs host_ns_;
  uint64_t mark_ns_;    // the host time the board has been brought to
  uint64_t served_ns_;  // the host time the last exchange was served
};

}  // namespace zdb::sim
