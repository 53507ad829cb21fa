// The usb_cable harness's steps, shared with the seed recorder so that recorded seeds answer exactly what
// the harness asks.
#pragma once

#include <vector>

#include "links/port_link.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "shell/command_services.h"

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

}  // namespace zdb::fuzz
