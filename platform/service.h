// A seam: one small abstract interface, one implementation installed by the program's wiring
// (apps/<program>/), reached through the accessor. Using a seam nobody installed throws
// service_missing naming it, so a subsystem that forgot to plug in is seen, never taken for a
// feature that does nothing. Notifications that may legitimately go unheard get an explicit
// do-nothing implementation, installed by the wiring like any other.
#pragma once

#include <stdexcept>
#include <string>


namespace zdb::platform {

class service_missing : public std::logic_error {
 public:
  explicit service_missing(const std::string& seam)
      : std::logic_error("Internal error: " + seam + " is not installed.") {}
};


template <typename I>
class service {
 public:
  explicit service(const char* name) : name_(name) {}
  service(const service&) = delete;
  service& operator=(const service&) = delete;

  void install(I& impl) { impl_ = &impl; }
  // For an implementation that stands in while it exists (a window): returns the one to put back.
  I* replace(I& impl) {
    I* previous = impl_;
    impl_ = &impl;
    return previous;
  }
  void restore(I* previous) { impl_ = previous; }
  void uninstall() { impl_ = nullptr; }
  bool installed() const { return impl_ != nullptr; }
  const char* name() const { return name_; }
  I& operator()() const {
    if (!impl_) throw service_missing(name_);
    return *impl_;
  }

 private:
  const char* name_;
  I* impl_ = nullptr;
};

}  // namespace zdb::platform
