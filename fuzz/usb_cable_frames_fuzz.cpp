// libFuzzer harness: replies shaped as the cable's own frames (the short and long frame headers, a length
// that mostly fits, the identity text, the acknowledge byte and reply words), with a rare short transfer,
// time-out or failed transfer between them, through the same steps as the usb_cable harness, which feeds
// the raw bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/usb_cable_steps.h"

namespace {

using namespace zdb;

struct transfer {
  std::vector<uint8_t> bytes;
  uint32_t status = 0;
};

// Each read of the reply pipe takes the next transfer; once they are used up every read times out.
class frame_bulk : public fuzz::reply_bulk {
 public:
  std::vector<transfer> transfers;
  size_t next = 0;
  uint32_t reply(uint8_t* d, size_t n, size_t& got) override {
    if (next >= transfers.size()) {
      got = 0;
      return platform::usb_timeout;
    }
    const transfer& t = transfers[next++];
    got = std::min(n, t.bytes.size());
    std::copy(t.bytes.begin(), t.bytes.begin() + long(got), d);
    return t.status;
  }
};

std::vector<uint8_t> payload(fuzz::byte_source& in, bool first) {
  std::vector<uint8_t> p;
  if (first || in.rarely(12)) {
    std::string id = in.pick<std::string>({"QVN,USB-TB-PPCNEXUS,SIM00001", "QVN,USB-TB-PPCNEXUS,", "QVN,,",
                                           "QVN,USB-TB-PPCNEXUS,SIM00001,EXTRA", "QVN,USB-PROG,00002"});
    if (in.rarely(4) && !id.empty()) id[in.below(uint32_t(id.size()))] = char(in.u8());
    return {id.begin(), id.end()};
  }
  switch (in.below(6)) {
  case 0: p = {0xEE, '3', '.', '1', uint8_t('0' + in.below(10)), 0}; break;  // a version text
  case 1: p = {0xEE, in.u8(), in.u8()}; break;                             // acknowledge and a word
  case 2: p = {0xEE}; break;
  case 3: p = {in.u8(), in.u8(), in.u8()}; break;                          // no acknowledge
  case 4: {
    p = {0xEE};
    const auto words = in.bytes(64);
    p.insert(p.end(), words.begin(), words.end());
    break;
  }
  default: p = in.bytes(300); break;
  }
  return p;
}

void add_frame(fuzz::byte_source& in, frame_bulk& usb, bool first) {
  const std::vector<uint8_t> p = payload(in, first);
  const bool long_frame = p.size() > 252 || in.rarely(16);
  std::vector<uint8_t> f(long_frame ? links::wdusb_frame_size : 256);
  f[0] = long_frame ? 0x88 : 0x99;
  f[1] = long_frame ? 0xA5 : 0x66;
  uint32_t n = uint32_t(std::min(p.size(), f.size() - 4));
  uint32_t said = in.rarely(12) ? in.u16() : n;  // a length the frame cannot hold, now and then
  f[2] = uint8_t(said >> 8), f[3] = uint8_t(said);
  std::copy(p.begin(), p.begin() + n, f.begin() + 4);
  if (in.rarely(24)) f[in.below(2)] ^= uint8_t(1 + in.below(255));  // a damaged header
  for (size_t at = 0; at < f.size(); at += 256) {
    transfer t{{f.begin() + long(at), f.begin() + long(at + 256)}, 0};
    if (in.rarely(32)) t.bytes.resize(in.below(256));  // a short transfer
    usb.transfers.push_back(std::move(t));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::byte_source in(data, size);
  frame_bulk usb;
  const unsigned frames = 1 + in.below(40);
  for (unsigned i = 0; i < frames; ++i) {
    if (i > 0 && in.rarely(24)) {
      usb.transfers.push_back({{}, in.pick<uint32_t>({platform::usb_timeout, platform::usb_no_device, 5})});
      continue;
    }
    add_frame(in, usb, i == 0);
  }
  fuzz::run_usb_cable_harness(usb);
  return 0;
}
