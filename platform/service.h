// A seam: one small abstract interface, one implementation installed by the program's wiring
// (apps/<program>/), reached through the accessor. Using a seam nobody installed throws
// service_missing naming it, so a subsystem that forgot to plug in is seen, never taken for a
// feature that does nothing. Notifications that may legitimately go unheard get an explicit
// do-nothing implementation, installed by the wiring like any other.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zdb::platform {

class service_missing : public std::logic_error {
 public:
  explicit service_missing(const std::string& seam)
      : std::logic_error("Internal error: " + seam + " is not installed.") {}
};

// Every seam object enters this list when it is defined, so the wiring tests walk the seams a
// program has instead of a list kept by hand.
class registered_seam {
 public:
  registered_seam(const char* seam, const char* name) : seam_(seam), name_(name) { all().push_back(this); }
  registered_seam(const registered_seam&) = delete;
  registered_seam& operator=(const registered_seam&) = delete;
  virtual ~registered_seam() { std::erase(all(), this); }

  const char* seam() const { return seam_; }  // as the code names it: "shell::read_cache"
  const char* name() const { return name_; }  // as an error names it: "the read cache service"
  virtual bool installed() const = 0;
  virtual void uninstall() = 0;

  static const std::vector<registered_seam*>& registered() { return all(); }

 private:
  static std::vector<registered_seam*>& all() {
    static std::vector<registered_seam*> seams;
    return seams;
  }
  const char* seam_;
  const char* name_;
};

template <typename I>
class service final : public registered_seam {
 public:
  service(const char* seam, const char* name) : registered_seam(seam, name) {}

  void install(I& impl) { impl_ = &impl; }
  // For an implementation that stands in while it exists (a window): returns the one to put back.
  I* replace(I& impl) {
    I* previous = impl_;
    impl_ = &impl;
    return previous;
  }
  void restore(I* previous) { impl_ = previous; }
  void uninstall() override { impl_ = nullptr; }
  bool installed() const override { return impl_ != nullptr; }
  I& operator()() const {
    if (!impl_) throw service_missing(name());
    return *impl_;
  }

 private:
  I* impl_ = nullptr;
};

}  // namespace zdb::platform
