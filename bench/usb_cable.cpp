// The USB cable's packet library on the host side: frames against a cable that answers at once, a
// full-size libusb frame built and its reply parsed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "links/cable_frames.h"
#include "links/port_link.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/usb_bulk.h"

using namespace zdb;

namespace {

// Acknowledges every packet and answers two bytes per frame without running anything.
class instant_cable : public links::usb_cable_io {
 public:
  bool write(const uint8_t* p, size_t n, uint32_t) override {
    const size_t frames = n > 8 ? size_t(p[6]) << 8 | p[7] : 0;
    reply_.assign(1 + 2 * frames, 0x5A);
    reply_[0] = 0xEE;
    pos_ = 0;
    return true;
  }
  size_t available() override { return reply_.size() - pos_; }
  size_t read(uint8_t* d, size_t n) override {
    const size_t k = std::min(n, available());
    std::copy(reply_.begin() + long(pos_), reply_.begin() + long(pos_ + k), d);
    pos_ += k;
    return k;
  }
  uint32_t status() override { return 0; }
  void purge() override { pos_ = reply_.size(); }
  bool libusb_based() const override { return false; }

 private:
  std::vector<uint8_t> reply_;
  size_t pos_ = 0;
};

void BM_TenThousandFrames(benchmark::State& state) {
  instant_cable io;
  links::usb_cable_packets packets{links::family_usb_cable, &io};
  links::set_cable_link(&packets);
  std::vector<links::interface_queue_entry> frames(10'000, {.bit_count = 16, .data = 0x1234, .tms_bits = 0x8000});
  for (auto _ : state) {
    (void)links::UsbCableFrames().shift_frames(frames);
    benchmark::DoNotOptimize(frames.data());
  }
  links::set_cable_link(nullptr);
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(state.iterations()) * 10'000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandFrames)->Unit(benchmark::kMillisecond);

// One 1,276-byte payload out as five transfers, one 1,280-byte reply in.
class loop_bulk : public platform::UsbBulk {
 public:
  uint32_t init() override { return 0; }
  void exit() override {}
  std::vector<platform::usb_device_id> list(uint16_t) override { return {}; }
  uint32_t open(uint32_t) override { return 0; }
  uint32_t clear_halt(uint8_t) override { return 0; }
  uint32_t bulk(uint8_t ep, uint8_t* data, size_t size, size_t& got, uint32_t) override {
    if (ep == 0x81) {
      std::copy(reply.begin() + long(in), reply.begin() + long(in + size), data);
      in = (in + size) % reply.size();
    }
    got = size;
    return 0;
  }
  void close() override {}
  std::vector<uint8_t> reply = std::vector<uint8_t>(1280, 0x11);
  size_t in = 0;
};

void BM_FullFrameOutAndReplyIn(benchmark::State& state) {
  loop_bulk usb;
  usb.reply[0] = 0x88, usb.reply[1] = 0xA5, usb.reply[2] = 1276 >> 8, usb.reply[3] = 1276 & 0xFF;
  platform::set_usb_bulk(&usb);
  links::set_wdusb_owned(true);
  std::vector<uint8_t> payload(1276, 0x42), dst(1276);
  for (auto _ : state) {
    size_t n = 0;
    benchmark::DoNotOptimize(links::wdusb_write_packet(payload.data(), payload.size()));
    benchmark::DoNotOptimize(links::wdusb_read_packet(dst.data(), dst.size(), n, 100));
  }
  links::reset_wdusb();
  platform::set_usb_bulk(nullptr);
}
BENCHMARK(BM_FullFrameOutAndReplyIn);

}  // namespace

BENCHMARK_MAIN();
