#include "platform/usb_bulk.h"

#include <libusb.h>

namespace zdb::platform {
namespace {

uint32_t code(int rc) {
  if (rc == LIBUSB_ERROR_TIMEOUT) return usb_timeout;
  return uint32_t(rc);
}

class LibusbBulk : public UsbBulk {
 public:
  ~LibusbBulk() override { exit(); }
  uint32_t init() override {
    if (ctx_) return usb_ok;
    return code(libusb_init(&ctx_));
  }
  void exit() override {
    close();
    if (ctx_) libusb_exit(ctx_);
    ctx_ = nullptr;
  }
  std::vector<usb_device_id> list(uint16_t vendor) override {
    std::vector<usb_device_id> out;
    if (!ctx_) return out;
    libusb_device** devs = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &devs);
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(devs[i], &d) != 0 || d.idVendor != vendor) continue;
      out.push_back({uint32_t(libusb_get_bus_number(devs[i])) * 256 + libusb_get_device_address(devs[i]), d.idVendor,
                     d.idProduct});
    }
    if (n >= 0) libusb_free_device_list(devs, 1);
    return out;
  }
  uint32_t open(uint32_t handle) override {
    close();
    if (!ctx_) return uint32_t(LIBUSB_ERROR_NOT_FOUND);
    libusb_device** devs = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &devs);
    int rc = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < n; ++i) {
      if (uint32_t(libusb_get_bus_number(devs[i])) * 256 + libusb_get_device_address(devs[i]) != handle) continue;
      rc = libusb_open(devs[i], &dev_);
      break;
    }
    if (n >= 0) libusb_free_device_list(devs, 1);
    if (rc != 0) return code(rc);
    libusb_set_auto_detach_kernel_driver(dev_, 1);
    rc = libusb_claim_interface(dev_, 0);
    if (rc == 0) rc = libusb_set_interface_alt_setting(dev_, 0, 0);
    if (rc != 0) close();
    return code(rc);
  }
  uint32_t clear_halt(uint8_t endpoint) override {
    return dev_ ? code(libusb_clear_halt(dev_, endpoint)) : uint32_t(LIBUSB_ERROR_NO_DEVICE);
  }
  uint32_t bulk(uint8_t endpoint, uint8_t* data, size_t size, size_t& transferred, uint32_t timeout_ms) override {
    transferred = 0;
    if (!dev_) return uint32_t(LIBUSB_ERROR_NO_DEVICE);
    int got = 0;
    const int rc = libusb_bulk_transfer(dev_, endpoint, data, int(size), &got, timeout_ms);
    transferred = size_t(got);
    return code(rc);
  }
  void close() override {
    if (!dev_) return;
    libusb_release_interface(dev_, 0);
    libusb_close(dev_);
    dev_ = nullptr;
  }

 private:
  libusb_context* ctx_ = nullptr;
  libusb_device_handle* dev_ = nullptr;
};

UsbBulk* g_installed = nullptr;

}  // namespace

UsbBulk& usb_bulk() {
  static LibusbBulk libusb;
  return g_installed ? *g_installed : libusb;
}

void set_usb_bulk(UsbBulk* bulk) { g_installed = bulk; }

}  // namespace zdb::platform
