// libFuzzer harness: any bytes as what a USB cable sends back, through the libusb link's frame reader,
// the device identity query and the packet library's acknowledge and reply words.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/usb_cable_steps.h"
#include "links/usb_link.h"
#include "platform/clock.h"
#include "platform/usb_bulk.h"

namespace {

using namespace zdb;

// Replies come from the input in transfers of the size the reader asks for, a short one at the end.
class input_bulk : public platform::UsbBulk {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  uint32_t init() override { return 0; }
  void exit() override {}
  std::vector<platform::usb_device_id> list(uint16_t) override { return {{0x0101, 0x1357, 1}}; }
  uint32_t open(uint32_t) override { return 0; }
  uint32_t clear_halt(uint8_t) override { return 0; }
  uint32_t bulk(uint8_t ep, uint8_t* d, size_t n, size_t& got, uint32_t) override {
    got = n;
    if (ep != 0x81) return 0;
    got = std::min(n, size - pos);
    std::copy(data + pos, data + pos + got, d);
    pos += got;
    return got ? 0 : platform::usb_timeout;
  }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::FakeClock clock;
  platform::set_clock(&clock);
  fuzz::install_usb_cable_services();
  input_bulk usb;
  usb.data = data;
  usb.size = size;
  platform::set_usb_bulk(&usb);
  links::wdusb_enumerate();  // the identity query's reply
  links::wdusb_state().owned = true;
  fuzz::drive_open_usb_cable();
  platform::set_usb_bulk(nullptr);
  return 0;
}
