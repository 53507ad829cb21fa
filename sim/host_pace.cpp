#include "sim/host_pace.h"

#include <algorithm>
#include <chrono>

namespace zdb::sim {

HostPace::HostPace(Board& board, uint64_t max_gap_ns, HostNs host_ns, uint64_t follow_ns, uint64_t max_hold_ns)
    : board_(board),
      max_gap_ns_(max_gap_ns),
      follow_ns_(std::max(follow_ns, max_gap_ns)),
      max_hold_ns_(max_hold_ns),
      host_ns_(std::move(host_ns)) {
  if (!host_ns_)
    host_ns_ = [] {
      return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
  mark_ns_ = served_ns_ = host_ns_();
}

// The host's time away passes up to the follow time and then at most the gap's limit of what is still
// owed; whatever is left is dropped.
void HostPace::catch_up() {
  const uint64_t now = host_ns_();
  const uint64_t until = std::min(now, served_ns_ + follow_ns_);
  const uint64_t run = until > mark_ns_ ? std::min(until - mark_ns_, max_gap_ns_) : 0;
  mark_ns_ = std::max(now, mark_ns_);
  // A millisecond of board time at a step, so that the hold's limit is seen on a host too busy for it.
  constexpr uint64_t step_ns = 1'000'000;
  for (uint64_t done = 0; done < run && host_ns_() - now < max_hold_ns_; done += step_ns)
    board_.advance(std::min(step_ns, run - done));
}

int HostPace::keep_up(uint64_t slice_ns) {
  bool running = false;
  for (unsigned k = 0; k < board_.core_count(); ++k)
    running = running || (!board_.core(k).in_reset && board_.core(k).mode == CoreMode::Running);
  const uint64_t end = served_ns_ + follow_ns_;
  if (!running || mark_ns_ >= end) return -1;
  const uint64_t until = std::min(host_ns_(), end);
  if (until < mark_ns_ + slice_ns && until < end) return 1;
  const uint64_t run = std::min(until - mark_ns_, slice_ns);
  mark_ns_ += run;
  if (run) board_.advance(run);
  return mark_ns_ >= end ? -1 : 0;
}

void HostPace::served() { mark_ns_ = served_ns_ = host_ns_(); }

}  // namespace zdb::sim
