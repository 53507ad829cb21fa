#pragma once
// The only route from long operations to the event loop, and the system beep.
// The Qt programs install the real hooks at start-up; without one (tests) both do nothing.
#include <functional>

namespace zdb::platform {

using EventHook = std::function<void()>;

// Processes pending window events, at most once every pump_interval_ms of the host's time.
void pump_events();
// Processes pending window events now (for routines that must see a key typed just before).
void pump_events_now();
void set_pump_events_hook(EventHook hook);
constexpr unsigned pump_interval_ms = 15;

void system_beep();
void set_beep_hook(EventHook hook);

void reset_event_hooks();

}  // namespace zdb::platform
