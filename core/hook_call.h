#pragma once
// Hooks that other subsystems plug in may still be empty (tests, a build without that subsystem).
#include <utility>

namespace zdb::core {

// Calls f when it is set; an empty hook does nothing.
template <typename F, typename... A>
void call_hook(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

}  // namespace zdb::core
