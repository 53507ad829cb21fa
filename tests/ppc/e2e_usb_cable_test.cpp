// Target access through the simulated USB cable (its D2XX byte stream and its libusb device) gives
// what the parallel cable gives for the same script.
#include <gtest/gtest.h>

#include <cstdlib>

#include "debuginfo/debug_context.h"
#include "links/cable_link.h"
#include "links/ftdi_binding.h"
#include "links/port_link.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/usb_bulk.h"
#include "ppc/run_core.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "tests/ppc/sim_target.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

// Wire selects the cable path run_script drives. parallel uses the test target's own open. d2xx
// wraps the simulated USB cable's byte stream in StreamIo. libusb goes through a simulated bulk
// device found by enumeration. d2xx_library loads the shared library named by ZDB_D2XX, which
// simulates its own board.
enum class Wire { parallel, d2xx, libusb, d2xx_library };

// Adapts the simulated cable stream to the usb_cable_io interface that usb_cable_packets sends
// through, and reports itself as not libusb based.
class StreamIo : public links::usb_cable_io {
 public:
  explicit StreamIo(sim::SimUsbCable& cable) : stream(cable) {}
  // The timeout argument is ignored. A failed stream write stores status 4 and a successful one
  // stores 0, so status() reflects only the latest write.
  bool write(const uint8_t* p, size_t n, uint32_t) override { return (status_ = stream.write(p, n) ? 0 : 4) == 0; }
  size_t available() override { return stream.available(); }
  size_t read(uint8_t* d, size_t n) override { return stream.read(d, n); }
  uint32_t status() override { return status_; }
  void purge() override { stream.purge(); }
  bool libusb_based() const override { return false; }
  sim::SimCableStream stream;

 private:
  uint32_t status_ = 0;
};

// Holds what the comparison looks at: each value the script read back in order, the captured
// output lines, and the packet count, which stays 0 on the parallel wire where no packet layer
// exists.
struct ScriptRun {
  std::vector<uint64_t> values;
  std::vector<std::string> lines;
  uint64_t packets = 0;
};

// Sets up one wire, runs the same script over it and tears the wire down again. USB wires skip
// t.open, so the target access, debug context, fakes and board clock are reset and installed here
// before the cable link is detected. The cable link, bulk device, USB and FTDI state are cleared
// at the end so the next run starts fresh.
ScriptRun run_script(const char* device, Wire wire) {
  testing_fakes::SimTarget t;
  ScriptRun r;
  // Declared outside the branches so the cable, adapter, packet layer and clock outlive the
  // script, which reaches them through the raw pointers given to set_cable_link and set_clock.
  std::unique_ptr<sim::SimUsbCable> cable;
  std::unique_ptr<StreamIo> io;
  std::unique_ptr<links::usb_cable_packets> packets;
  std::unique_ptr<sim::SimBoardClock> clock;
  links::wdusb_cable_io wio;
  links::ftdi_cable_io fio;
  if (wire == Wire::parallel) {
    t.open(device);
  } else {
    testing_fakes::reset_target_access(t.clock);
    debuginfo::reset_debug_context();
    // Routes the fakes' core-count and core-selection hooks to the real debug-context and
    // target-core functions, so dual-core handling also runs on the USB wires.
    zdb::test::fakes().target_events.on_set_core_count = debuginfo::set_core_count;
    zdb::test::fakes().core_switch.on_select_target_core = [](uint8_t n) { select_target_core(core_id(n)); };
    zdb::test::fakes().core_switch.on_dual_core_device = [] { return is_dual_core(); };
    sim::reset_sim_boards();
    t.board = sim::sim_board(device);
    clock = std::make_unique<sim::SimBoardClock>(t.board);
    platform::set_clock(clock.get());
    auto& link = links::port_link();
    // Port registers keep their parallel address even over USB; the 0xFC written to 0x378 after
    // detection goes out through the cable link installed just before.
    link.port_base = 0x378;
    link.port_type_code = links::port_type_usb_cable;
    link.interface_family_code = links::family_usb_cable;
    if (wire == Wire::d2xx) {
      cable = std::make_unique<sim::SimUsbCable>(t.board);
      io = std::make_unique<StreamIo>(*cable);
      packets = std::make_unique<links::usb_cable_packets>(links::family_usb_cable, io.get());
    } else if (wire == Wire::d2xx_library) {
      // The library's own board: the program's clock stays the test's.
      platform::set_clock(&t.clock);
      setenv("ZDB_D2XX", ZDB_BINARY_DIR "/bin/libzdbsim_d2xx.so", 1);
      setenv("ZDB_SIM", device, 1);
      // On failure the library's load error is printed, and the run continues so the comparison
      // still reports what differs.
      EXPECT_TRUE(links::ftdi_load()) << links::ftdi_state().load_error;
      EXPECT_TRUE(links::ftdi_open_device(1));
      packets = std::make_unique<links::usb_cable_packets>(links::family_usb_cable, &fio);
    } else {
      platform::set_usb_bulk(sim::sim_usb_bulk(device));
      links::wdusb_enumerate();
      // The simulated bulk device must enumerate as exactly one cable, opened by the serial
      // "SIM00001".
      EXPECT_EQ(links::wdusb_cable_count(), 1u);
      EXPECT_TRUE(links::wdusb_open("SIM00001"));
      packets = std::make_unique<links::usb_cable_packets>(links::family_usb_cable, &wio);
    }
    links::set_cable_link(packets.get());
    EXPECT_TRUE(packets->detect_interface_hardware(0));
    links::write_port_register(0x378, 0xFC);
  }
  testing_fakes::capture_output();
  auto& b = *t.board;
  if (b.core_count() == 2) b.start_core(1, 0x40000000);
  identify_device();
  if (is_dual_core()) request_debug_mode_both();
  else request_debug_mode();
  // The value order is fixed because the test indexes it: [0] stopped state, [1..3] GPRs 0, 5, 29,
  // [4] SPR 272, [5] word at 0x40000100, [6] block write result, [7] word at 0x40000204, [8] PC,
  // [9] step result, [10] PC after the step. Two dual-core values may follow, then the access
  // error, then the four Nexus-path values.
  r.values.push_back(poll_core_stopped());
  auto& ctx = current_context();
  for (uint32_t n : {0u, 5u, 29u}) {
    // GPR n receives 0xC0DE0000 | n, so GPR 5 reads back 0xC0DE0005, which the test checks at
    // values[2].
    write_gpr(ctx, n, 0xC0DE0000 | n);
    r.values.push_back(read_gpr(ctx, n));
  }
  write_spr(ctx, 272, 0xA5A5F00D);
  r.values.push_back(read_spr(ctx, 272));
  core_write_long(0x40000100, 0x11223344);
  r.values.push_back(core_read_long(0x40000100));
  // block[i] is i*7 truncated to a byte. Written from 0x40000201, the word at 0x40000204 holds
  // block[3..6] = 21, 28, 35, 42, read as 0x151C232A.
  std::vector<uint8_t> block(203);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  r.values.push_back(write_target_block(0x40000201, 203, block.data()));
  r.values.push_back(core_read_long(0x40000204));
  r.values.push_back(read_pc(ctx));
  r.values.push_back(step_core(target().target_core));
  r.values.push_back(read_pc(current_context()));
  // On a dual-core device this switches to core 2, writes and reads its GPR 5, reads 0x40000100
  // again, then switches back to core 1 for the remaining steps.
  if (debuginfo::core_count() == 2) {
    debuginfo::set_current_core(2);
    write_gpr(current_context(), 5, 0x20202020);
    r.values.push_back(read_gpr(current_context(), 5));
    r.values.push_back(core_read_long(0x40000100));
    debuginfo::set_current_core(1);
  }
  r.values.push_back(iq().access_error);
  // The same block through the Nexus path, which a TLB map switches on (both cores' TAPs on the
  // dual-core device).
  read_tlb_map();
  r.values.push_back(nexus_path_active());
  r.values.push_back(write_target_block(0x40000301, 203, block.data()));
  r.values.push_back(nexus_read_long(0x40000304));
  r.values.push_back(iq().access_error);
  r.lines = testing_fakes::output_lines();
  // Only the USB wires have a packet layer, so the parallel run reports 0 packets.
  r.packets = packets ? packets->packets_sent : 0;
  links::set_cable_link(nullptr);
  platform::set_usb_bulk(nullptr);
  links::reset_wdusb();
  links::reset_ftdi();
  unsetenv("ZDB_D2XX");
  t.close();
  return r;
}

TEST(E2EUsbCable, TheScriptGivesWhatTheParallelCableGives) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    // mpc5516 is not run on d2xx_library.
    const bool own_board_ok = std::string(device) != "mpc5516";  // the library's board needs no second core started
    const ScriptRun lpt = run_script(device, Wire::parallel);
    // Twelve values guarantee that indexes 0..7 and the last five all exist.
    ASSERT_GE(lpt.values.size(), 12u);
    EXPECT_EQ(lpt.values.front(), 1u) << device;
    EXPECT_EQ(lpt.values[2], 0xC0DE0005u) << device;
    EXPECT_EQ(lpt.values[4], 0xA5A5F00Du) << device;
    EXPECT_EQ(lpt.values[5], 0x11223344u) << device;
    // A block at an odd address: the core splits the misaligned word stores (e200z6, z1 and z0 alike).
    EXPECT_EQ(lpt.values[6], 1u) << device;
    EXPECT_EQ(lpt.values[7], 0x151C232Au) << device;
    const auto n = lpt.values.size();
    // The last four values are: Nexus path active, block write succeeded, the same 0x151C232A at
    // offset 3 of the block at 0x40000301, and no access error. values[n-5] is the access error
    // taken before the TLB map.
    EXPECT_EQ(std::vector<uint64_t>(lpt.values.end() - 4, lpt.values.end()),
              (std::vector<uint64_t>{1, 1, 0x151C232A, 0}))
        << device;
    EXPECT_EQ(lpt.values[n - 5], 0u) << device;
    for (Wire w : {Wire::d2xx, Wire::libusb, Wire::d2xx_library}) {
      if (w == Wire::d2xx_library && !own_board_ok) continue;
      const ScriptRun usb = run_script(device, w);
      // Every USB wire must match the parallel run in every value and output line, and must have
      // sent more than ten packets.
      EXPECT_EQ(usb.values, lpt.values) << device << " wire " << int(w);
      EXPECT_EQ(usb.lines, lpt.lines) << device << " wire " << int(w);
      EXPECT_GT(usb.packets, 10u);
    }
  }
}

}  // namespace
