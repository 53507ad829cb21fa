#pragma once
// The byte stream a USB cable's packet library drives, whichever way the cable is reached.
#include <cstddef>
#include <cstdint>

namespace zdb::links {

// What the library needs of a cable: a byte stream with a receive queue (the D2XX cable) or the
// libusb link's packets turned into one (wdusb_cable_io).
class usb_cable_io {
 public:
  virtual ~usb_cable_io() = default;
  // Sends one whole packet (header included); false when the write failed.
  virtual bool write(const uint8_t* packet, size_t n, uint32_t timeout_ms) = 0;
  virtual size_t available() = 0;
  // Moves up to n received bytes to dst; returns how many it delivered.
  virtual size_t read(uint8_t* dst, size_t n) = 0;
  virtual uint32_t status() = 0;  // 0 while the driver is happy
  virtual void purge() = 0;
  virtual bool libusb_based() const = 0;
};

}  // namespace zdb::links
