// libFuzzer harness: any bytes as what a USB cable sends back, through the libusb link's frame reader,
// the device identity query and the packet library's acknowledge and reply words.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "links/port_link.h"
#include "links/usb_cable.h"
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
  // A detection that succeeds offers the firmware update; the harness has no update files to offer.
  static links::no_firmware_offer no_offer;
  links::firmware_offer.install(no_offer);
  // A reply that breaks off mid-command asks for the recovery; a harness has no cable to bring back.
  static links::no_cable_recovery no_recovery;
  links::cable_recovery.install(no_recovery);
  input_bulk usb;
  usb.data = data;
  usb.size = size;
  platform::set_usb_bulk(&usb);
  links::wdusb_enumerate();  // the identity query's reply
  links::wdusb_state().owned = true;
  std::vector<uint8_t> dst(links::wdusb_max_payload);
  size_t n = 0;
  links::wdusb_read_packet(dst.data(), dst.size(), n, 10);
  links::wdusb_cable_io io;
  links::usb_cable_packets cable{links::family_usb_cable, &io};
  cable.detect_interface_hardware(0);
  for (int i = 0; i < 4 && cable.link_ok; ++i) {
    cable.put_byte(7);
    cable.end_command(0);
    cable.receive_word();
    cable.receive_status();
  }
  links::reset_wdusb();
  platform::set_usb_bulk(nullptr);
  return 0;
}
