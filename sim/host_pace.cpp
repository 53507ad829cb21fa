#include "sim/host_pace.h"

#include <algorithm>
#include <chrono>

namespace zdb::sim {

HostPace::HostPace(Board& board, uint64_t max_gap_ns, HostNs host_ns)
    : board_(board), max_gap_ns_(max_gap_ns), host_ns_(std::move(host_ns)) {
  if (!host_ns_)
    host_ns_ = [] {
      return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
  mark_ns_ = host_ns_();
}

void HostPace::catch_up() {
  const uint64_t now = host_ns_();
  const uint64_t gap = now > mark_ns_ ? now - mark_ns_ : 0;
  mark_ns_ = now;
  if (gap) board_.advance(std::min(gap, max_gap_ns_));
}

void HostPace::served() { mark_ns_ = host_ns_(); }

}  // namespace zdb::sim
