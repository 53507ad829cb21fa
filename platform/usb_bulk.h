#pragma once
// Bulk USB access for the maker's vendor-0x1357 devices: list, open (interface 0, alternate 0), clear
// halt, one bulk transfer with a time-out, close. Nothing else: frames, identities and retries live
// above it in links/. libusb-1.0 by default; the simulator installs its in-process device instead.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdb::platform {

// Status codes of the seam: 0 success, the time-out code of the cable protocol, or a library error
// (negative libusb codes widened to 32 bits).
inline constexpr uint32_t usb_ok = 0;
inline constexpr uint32_t usb_timeout = 0x20000015;
inline constexpr uint32_t usb_no_access = 0xFFFFFFFDu;  // libusb's LIBUSB_ERROR_ACCESS
inline constexpr uint32_t usb_no_device = 0xFFFFFFFCu;  // LIBUSB_ERROR_NO_DEVICE: unplugged

struct usb_device_id {
  uint32_t handle = 0;  // bus * 256 + address
  uint16_t vendor = 0, product = 0;
};

class UsbBulk {
 public:
  virtual ~UsbBulk() = default;
  virtual uint32_t init() = 0;  // 0, or the library's code
  virtual void exit() = 0;
  virtual std::vector<usb_device_id> list(uint16_t vendor) = 0;
  // Opens the device and claims interface 0, alternate setting 0. One device open at a time.
  virtual uint32_t open(uint32_t handle) = 0;
  virtual uint32_t clear_halt(uint8_t endpoint) = 0;
  virtual uint32_t bulk(uint8_t endpoint, uint8_t* data, size_t size, size_t& transferred, uint32_t timeout_ms) = 0;
  virtual void close() = 0;
};

// The installed back-end; libusb-1.0 unless one was installed. The caller keeps ownership.
UsbBulk& usb_bulk();
void set_usb_bulk(UsbBulk* bulk);  // nullptr: back to libusb

}  // namespace zdb::platform
