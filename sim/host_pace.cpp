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

// Up to limit of the host time since the mark passes on the board, never more than the gap's limit since
// the last exchange; the mark moves to now when the whole gap passed or was dropped.
void HostPace::pass(uint64_t now, uint64_t limit) {
  const uint64_t gap = now > mark_ns_ ? now - mark_ns_ : 0;
  const uint64_t left = max_gap_ns_ > ran_ns_ ? max_gap_ns_ - ran_ns_ : 0;
  const uint64_t run = std::min({gap, limit, left});
  mark_ns_ = run == gap || run == left ? std::max(now, mark_ns_) : mark_ns_ + run;
  ran_ns_ += run;
  if (run) board_.advance(run);
}

void HostPace::catch_up() { pass(host_ns_(), UINT64_MAX); }

int HostPace::keep_up(uint64_t slice_ns) {
  bool running = false;
  for (unsigned k = 0; k < board_.core_count(); ++k)
    running = running || (!board_.core(k).in_reset && board_.core(k).mode == CoreMode::Running);
  if (!running || ran_ns_ >= max_gap_ns_) return -1;
  const uint64_t now = host_ns_();
  if (now < mark_ns_ + slice_ns) return 1;
  pass(now, slice_ns);
  return 0;
}

void HostPace::served() {
  mark_ns_ = host_ns_();
  ran_ns_ = 0;
}

}  // namespace zdb::sim
