// Writes the usb_cable harness's seeds (tests/fixtures/usb_cable): what the simulated cable sends back while
// the harness's own steps run against it, one file per device. Usage: usb_cable_seeds DIR (built by hand
// against the libraries, zdb_sim included).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/usb_cable_steps.h"
#include "links/usb_link.h"
#include "platform/clock.h"
#include "platform/usb_bulk.h"
#include "sim/board.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"

namespace {

using namespace zdb;

// Passes every call to the simulated cable and keeps what comes back on the reply pipe. A read that
// gets nothing keeps an empty reply frame, so the harness's later reads stay in step with the seed.
class recording_bulk : public platform::UsbBulk {
 public:
  platform::UsbBulk* real = nullptr;
  std::vector<uint8_t> replies;
  uint32_t init() override { return real->init(); }
  void exit() override { real->exit(); }
  std::vector<platform::usb_device_id> list(uint16_t vendor) override {
    std::vector<platform::usb_device_id> cables;
    for (const auto& d : real->list(vendor))
      if (d.handle == 0x0102) cables.push_back(d);
    return cables;
  }
  uint32_t open(uint32_t handle) override { return real->open(handle); }
  uint32_t clear_halt(uint8_t pipe) override { return real->clear_halt(pipe); }
  uint32_t bulk(uint8_t ep, uint8_t* d, size_t n, size_t& got, uint32_t timeout_ms) override {
    const uint32_t st = real->bulk(ep, d, n, got, timeout_ms);
    if (ep != 0x81) return st;
    if (st == platform::usb_ok) {
      replies.insert(replies.end(), d, d + got);
    } else {
      std::vector<uint8_t> empty(n);
      empty[0] = 0x99;
      empty[1] = 0x66;
      replies.insert(replies.end(), empty.begin(), empty.end());
    }
    return st;
  }
  void close() override { real->close(); }
};

bool record(const std::string& device, const std::string& path) {
  sim::reset_sim_boards();
  auto board = sim::sim_board(device);
  if (!board) return false;
  sim::SimBoardClock clock(board);
  platform::set_clock(&clock);
  fuzz::install_usb_cable_services();
  recording_bulk usb;
  usb.real = sim::sim_usb_bulk(device);
  platform::set_usb_bulk(&usb);
  // The harness's steps, in its order.
  links::wdusb_enumerate();
  // The harness takes the cable as open without asking again: the second identity reply is not its.
  const size_t enumerated = usb.replies.size();
  if (!links::wdusb_open("SIM00001")) return false;
  usb.replies.resize(enumerated);
  const bool found = fuzz::drive_open_usb_cable();
  platform::set_usb_bulk(nullptr);
  platform::set_clock(nullptr);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(usb.replies.data()), std::streamsize(usb.replies.size()));
  return found && bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: usb_cable_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  int failed = 0;
  for (const char* device : {"MPC5554", "MPC5516"}) {
    if (!record(device, dir + "/sim_" + device)) {
      std::fprintf(stderr, "usb_cable_seeds: no seed from the simulated %s cable\n", device);
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
