// Round trips (packets sent and answered) per target operation on a packet link: the USB cable's
// frame packets carried to the simulated board by a recording bridge. Every packet costs a USB
// round trip of about a millisecond on real hardware, so this count is what the user waits for.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "links/cable_link.h"
#include "links/port_link.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/run_core.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "links/jtag_frames.h"
#include "ppc/target_context.h"
#include "sim/sim_cable.h"
#include "bench/sim_target.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

// Decodes each frame packet, shifts its frames through the board's pins as the parallel cable
// would, and answers each frame with its captured word, high byte first.
class PacketBridge : public links::CableLink {
public:
  explicit PacketBridge(std::shared_ptr<sim::Board> board) : board_(std::move(board)) {}
  uint64_t packets = 0;
  uint8_t read_port(uint16_t) override { return 0xFF; }
  void write_port(uint16_t, uint8_t) override {}
  void put_byte(uint8_t v) override { pending_.push_back(v); }
  void end_command_long(uint8_t last, uint32_t) override {
    pending_.push_back(last);
    ++packets;
    replies_.clear();
    const size_t n = size_t(pending_[2]) << 8 | pending_[3];
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = &pending_[4 + 5 * i];
      const uint16_t word = shift(uint16_t(e[3] << 8 | e[4]), uint16_t(e[1] << 8 | e[2]), e[0]);
      replies_.push_back(uint8_t(word >> 8));
      replies_.push_back(uint8_t(word));
    }
    pending_.clear();
    next_ = 0;
  }
  uint8_t receive_status() override { return next_ < replies_.size() ? replies_[next_++] : 0; }
  bool link_alive() override { return true; }
  bool check_link() override { return true; }
  void receive_reply() override {}

private:
  uint16_t shift(uint16_t tms, uint16_t tdi, uint8_t count) {
    uint16_t captured = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t value = uint8_t(0x7C | ((tms >> i) & 1) << 7 | ((tdi >> i) & 1));
      board_->write_data(value);
      board_->write_data(uint8_t(value | 0x02));
      captured = uint16_t(captured >> 1 | ((board_->read_status() & 0x80) ? 0x8000 : 0));
      board_->write_data(value);
    }
    return captured;
  }
  std::shared_ptr<sim::Board> board_;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> replies_;
  size_t next_ = 0;
};

// Connects over the parallel cable, stops the core, then moves the wire to the packet bridge.
std::unique_ptr<PacketBridge> connect() {
  bench::connect_sim_target("mpc5554");
  auto bridge = std::make_unique<PacketBridge>(sim::sim_board("mpc5554"));
  links::set_interface_family(links::family_usb_cable);
  links::set_cable_link(bridge.get());
  return bridge;
}

template <typename Op>
void count_round_trips(benchmark::State& state, Op op) {
  auto bridge = connect();
  uint64_t runs = 0;
  const uint64_t packets = bridge->packets, flushes = wire_traffic().flushes;
  for (auto _ : state) {
    op();
    ++runs;
  }
  state.counters["round_trips"] = double(bridge->packets - packets) / double(runs);
  state.counters["flushes"] = double(wire_traffic().flushes - flushes) / double(runs);
  links::set_cable_link(nullptr);
}

void BM_SaveCoreContext(benchmark::State& state) {
  count_round_trips(state, [] {
    current_context().context_saved = false;
    arm_context_capture();
    save_core_context(current_context());
  });
}
BENCHMARK(BM_SaveCoreContext);

// Without a PC change or a pipeline to rewind, pre-step restores the scratch registers only.
void BM_PreStepCheck(benchmark::State& state) {
  count_round_trips(state, [] {
    current_context().context_saved = true;
    pre_step_check(current_context(), false);
  });
}
BENCHMARK(BM_PreStepCheck);

void BM_ReadTlbMap(benchmark::State& state) {
  count_round_trips(state, [] { read_tlb_map(); });
  // The bridge must carry real answers, or the count measures a failing sequence.
  if (memory_state().range_count == 0) state.SkipWithError("no TLB entry came back");
}
BENCHMARK(BM_ReadTlbMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
