#pragma once
// Hooks that other subsystems plug in may still be empty (tests, a build without that subsystem).
#include <functional>
#include <utility>

namespace zdb::shell {

// Calls f when it is set; an empty hook does nothing.
template <typename F, typename... A>
void call_hook(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// Asks f when it is set; an empty hook answers `otherwise`.
template <typename R>
R ask_hook(const std::function<R()>& f, R otherwise = R{}) {
  return f ? f() : otherwise;
}

}  // namespace zdb::shell
