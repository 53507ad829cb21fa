#include "platform/events.h"

#include "platform/clock.h"

namespace zdb::platform {

namespace {
struct event_state_record {
  EventHook pump;
  EventHook beep;
  uint64_t last_pump_us = 0;
  bool pumped_once = false;
  bool in_pump = false;
};
event_state_record event_state;
}  // namespace

void pump_events_now() {
  if (!event_state.pump || event_state.in_pump) return;
  event_state.in_pump = true; // a hook that ends up here again must not recurse
  try {
    event_state.pump();
  } catch (...) {
    event_state.in_pump = false;
    throw;
  }
  event_state.in_pump = false;
  event_state.last_pump_us = host_clock().now_us();
  event_state.pumped_once = true;
}

// Throttled by the host's time: a simulated board's clock stands still while nothing uses the board, and
// a script that never touches it would see no window event and no signal until it ended.
void pump_events() {
  if (!event_state.pump) return;
  uint64_t now = host_clock().now_us();
  if (event_state.pumped_once && now - event_state.last_pump_us < pump_interval_ms * 1000ull) return;
  pump_events_now();
}

void set_pump_events_hook(EventHook hook) {
  event_state.pump = std::move(hook);
  event_state.pumped_once = false;
}

void system_beep() {
  if (event_state.beep) event_state.beep();
}

void set_beep_hook(EventHook hook) { event_state.beep = std::move(hook); }

void reset_event_hooks() { event_state = event_state_record{}; }

}  // namespace zdb::platform
