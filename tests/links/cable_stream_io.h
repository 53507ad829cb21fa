#pragma once
// The simulated cable's byte-stream face as the packet library's cable io (what the D2XX binding gives).
#include "links/usb_cable.h"
#include "sim/usb_cable_sim.h"

namespace saptest {

class StreamIo : public zdb::links::usb_cable_io {
 public:
  explicit StreamIo(zdb::sim::SimUsbCable& cable) : stream(cable) {}
  bool write(const uint8_t* p, size_t n, uint32_t) override {
    ++writes;
    status_ = stream.write(p, n) ? 0 : 4;
    return status_ == 0;
  }
  size_t available() override { return stream.available(); }
  size_t read(uint8_t* d, size_t n) override { return stream.read(d, n); }
  uint32_t status() override { return status_; }
  void purge() override {
    stream.purge();
    status_ = 0;
  }
  bool libusb_based() const override { return false; }
  zdb::sim::SimCableStream stream;
  size_t writes = 0;

 private:
  uint32_t status_ = 0;
};

}  // namespace saptest
