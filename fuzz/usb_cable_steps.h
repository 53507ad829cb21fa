// The usb_cable harnesses' steps and their fake cable. The steps are shared with the seed recorder, so that
// recorded seeds answer exactly what the harness asks.
#pragma once

#include <vector>

#include "links/port_link.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/clock.h"
#include "platform/usb_bulk.h"
#include "shell/command_services.h"
#include "shell/startup.h"

namespace zdb::fuzz {

// A detection that succeeds offers the firmware update, and a reply that breaks off mid-command asks for
// the recovery: neither has anything to offer or bring back here.
inline void install_usb_cable_services() {
  shell::install_text_layer_alone();  // no window: the lines reach the log
  static links::no_firmware_offer no_offer;
  links::firmware_offer.install(no_offer);
  static links::no_cable_recovery no_recovery;
  links::cable_recovery.install(no_recovery);
}

// After the cable is open: one packet read, the detection, and a few commands while the link holds.
// True when the detection found the cable.
inline bool drive_open_usb_cable() {
  std::vector<uint8_t> dst(links::wdusb_max_payload);
  size_t n = 0;
  links::wdusb_read_packet(dst.data(), dst.size(), n, 10);
  links::wdusb_cable_io io;
  links::usb_cable_packets cable{links::family_usb_cable, &io};
  const bool found = cable.detect_interface_hardware(0);
  for (int i = 0; i < 4 && cable.link_ok; ++i) {
    cable.put_byte(7);
    cable.end_command(0);
    cable.receive_word();
    cable.receive_status();
  }
  links::reset_wdusb();
  return found;
}

// A cable whose replies the harness makes up: every call but a read of the reply pipe succeeds whole.
class reply_bulk : public platform::UsbBulk {
 public:
  uint32_t init() override { return 0; }
  void exit() override {}
  std::vector<platform::usb_device_id> list(uint16_t) override { return {{0x0101, 0x1357, 1}}; }
  uint32_t open(uint32_t) override { return 0; }
  uint32_t clear_halt(uint8_t) override { return 0; }
  uint32_t bulk(uint8_t ep, uint8_t* d, size_t n, size_t& got, uint32_t) override {
    got = n;
    return ep == 0x81 ? reply(d, n, got) : 0;
  }
  void close() override {}
  // One read of at most n bytes from the reply pipe: its status, with the bytes read in got.
  virtual uint32_t reply(uint8_t* d, size_t n, size_t& got) = 0;
};

// The harness's steps on simulated time with the cable on usb, taken as enumerated and open.
inline void run_usb_cable_harness(reply_bulk& usb) {
  static platform::FakeClock clock;
  platform::set_clock(&clock);
  install_usb_cable_services();
  platform::set_usb_bulk(&usb);
  links::wdusb_enumerate();  // the identity query's reply
  links::set_wdusb_owned(true);
  drive_open_usb_cable();
  platform::set_usb_bulk(nullptr);
}

}  // namespace zdb::fuzz
