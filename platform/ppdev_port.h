#pragma once
// A real PC parallel port through the Linux ppdev driver (/dev/parportN), claimed for exclusive use.
#include <memory>
#include <string>

#include "platform/port_backend.h"

namespace zdb::platform {

// Opens and claims the port device; nullptr (with a reason in error) when it cannot.
std::unique_ptr<ParallelPort> open_ppdev_port(const std::string& device, std::string& error);

}  // namespace zdb::platform
