#pragma once
// Parallel-port back-ends behind one small interface: the real ppdev port, or a simulated cable.
// The product picks a back-end by name; sim/ registers its cable here, so the product never includes sim/.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zdb::platform {

// The three registers of a PC parallel port as the cable sees them.
class ParallelPort {
public:
  virtual ~ParallelPort() = default;
  virtual void write_data(uint8_t value) = 0;
  virtual uint8_t read_data() = 0;
  virtual uint8_t read_status() = 0;
  virtual void write_control(uint8_t value) = 0;
  virtual uint8_t read_control() = 0;
};

using ParallelPortFactory = std::function<std::unique_ptr<ParallelPort>(const std::string& device)>;

// Registers a factory under a name ("sim" for the simulated cable). A later registration replaces an earlier one.
void register_parallel_port_backend(const std::string& name, ParallelPortFactory factory);
// Opens a port through the named back-end; nullptr when the name is unknown or the factory refuses.
std::unique_ptr<ParallelPort> open_parallel_port(const std::string& backend, const std::string& device);
void reset_parallel_port_backends();

}  // namespace zdb::platform
