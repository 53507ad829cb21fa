#include "platform/port_backend.h"

#include <map>

namespace zdb::platform {
namespace {
struct PortBackendState {
  std::map<std::string, ParallelPortFactory> factories;
};
PortBackendState& state() {
  static PortBackendState s;
  return s;
}
}  // namespace

void register_parallel_port_backend(const std::string& name, ParallelPortFactory factory) {
  state().factories[name] = std::move(factory);
}

std::unique_ptr<ParallelPort> open_parallel_port(const std::string& backend, const std::string& device) {
  auto it = state().factories.find(backend);
  if (it == state().factories.end() || !it->second) return nullptr;
  return it->second(device);
}

void reset_parallel_port_backends() { state().factories.clear(); }

}  // namespace zdb::platform
