#include "sim/devices.h"

#include <array>
#include <cctype>

namespace zdb::sim {
namespace {

// IEEE 1149.1 layout: version (31..28), part (27..12), manufacturer 0x00E (11..1), 1.
constexpr uint32_t jtag_id(uint32_t version, uint32_t part) { return version << 28 | part << 12 | 0x01D; }

constexpr CoreInfo kZ6{"e200z6", jtag_id(0, 0x07E0), false, true, true, true, 32};
constexpr CoreInfo kZ6_16{"e200z6", jtag_id(0, 0x07E0), false, true, true, true, 16};
constexpr CoreInfo kZ1{"e200z1", jtag_id(0, 0x07E1), false, true, false, true, 8};
constexpr CoreInfo kZ0{"e200z0", jtag_id(0, 0x07E2), true, false, false, true, 0};
constexpr CoreInfo kNone{"", 0, false, false, false, false, 0};

constexpr std::array<DeviceInfo, 7> kDevices{{
    {"mpc5554", jtag_id(0, 0xA000), 0x5554, 1, {kZ6, kNone}, 0x200000, 0x10000, 0xC3F90000},
    {"mpc5553", jtag_id(0, 0xA053), 0x5553, 1, {kZ6, kNone}, 0x180000, 0x10000, 0xC3F90000},
    {"mpc5534", jtag_id(0, 0xA034), 0x5534, 1, {kZ6_16, kNone}, 0x100000, 0x10000, 0xC3F90000},
    {"mpc5565", jtag_id(0, 0xA065), 0x5565, 1, {kZ6, kNone}, 0x200000, 0x14000, 0xC3F90000},
    {"mpc5566", jtag_id(0, 0xA066), 0x5566, 1, {kZ6, kNone}, 0x300000, 0x20000, 0xC3F90000},
    {"mpc5567", jtag_id(0, 0xA067), 0x5567, 1, {kZ6, kNone}, 0x200000, 0x14000, 0xC3F90000},
    {"mpc5516", jtag_id(0, 0xA116), 0x5516, 2, {kZ1, kZ0}, 0x100000, 0x10000, 0xFFFE8000},
}};

}  // namespace

const DeviceInfo* find_device(std::string_view name) {
  for (const auto& d : kDevices) {
    std::string_view n = d.name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = n[i] == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &d;
  }
  return nullptr;
}

}  // namespace zdb::sim
