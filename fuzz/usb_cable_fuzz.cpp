// libFuzzer harness: any bytes as what a USB cable sends back, through the libusb link's frame reader,
// the device identity query and the packet library's acknowledge and reply words.
#include <algorithm>
#include <cstdint>

#include "fuzz/usb_cable_steps.h"

namespace {

using namespace zdb;

// Replies come from the input in transfers of the size the reader asks for, a short one at the end.
class input_bulk : public fuzz::reply_bulk {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  uint32_t reply(uint8_t* d, size_t n, size_t& got) override {
    got = std::min(n, size - pos);
    std::copy(data + pos, data + pos + got, d);
    pos += got;
    return got ? 0 : platform::usb_timeout;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_bulk usb;
  usb.data = data;
  usb.size = size;
  fuzz::run_usb_cable_harness(usb);
  return 0;
}
