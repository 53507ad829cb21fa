#include "sim/board_run.h"
#include "sim/programmer.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "tests/sim/wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zdb::sim;
using simtest::Wire;

namespace {

struct IdCase {
  const char* device;
  uint32_t id_bits_2ff000; // what a host decodes the device from
};

TEST(SimJtag, IdcodeOfEveryDeviceAfterTapReset) {
  const IdCase cases[] = {{"mpc5554", 0x00000}, {"mpc5553", 0x53000}, {"mpc5534", 0x34000}, {"mpc5565", 0x65000},
                          {"mpc5566", 0x66000}, {"mpc5567", 0x67000}};
  for (const auto& c : cases) {
    auto b = Board::create(c.device);
    ASSERT_NE(b, nullptr) << c.device;
    Wire w(*b);
    w.reset_tap(); // Test-Logic-Reset selects IDCODE
    uint32_t id = w.dr32(0);
    EXPECT_EQ(id & 0x2FF000, c.id_bits_2ff000) << c.device;
    EXPECT_EQ(id & 0xFFF, 0x01Du) << c.device; // manufacturer and the mandatory 1
    EXPECT_EQ(w.chip_instruction(0x01) & 3, 1u) << "IR capture ends in 01";
    EXPECT_EQ(w.dr32(0), id) << c.device;
  }
  auto dual = Board::create("MPC5516");
  ASSERT_NE(dual, nullptr);
  Wire w(*dual);
  w.reset_tap();
  EXPECT_EQ(w.dr32(0) & 0x3FF000, 0x116000u);
  EXPECT_EQ(Board::create("mpc9999"), nullptr);
}

TEST(SimJtag, BypassIsOneBitAndUnknownInstructionsBypass) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.reset_tap();
  for (uint32_t insn : {0x1Fu, 0x19u, 0x00u}) { // 0x19 selects nothing on a single-core device
    w.chip_instruction(insn);
    auto out = w.scan(false, {true, false, true, true});
    EXPECT_EQ(out, (std::vector<bool>{false, true, false, true})) << insn; // delayed by one bit
  }
  EXPECT_EQ(b->tap_owner(), TapOwner::Jtagc);
}

TEST(SimJtag, FiveTmsOnesReachTestLogicResetFromEveryState) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  // Every state is reached by some path from Run-Test/Idle; walk each path, then five ones.
  const std::vector<std::vector<int>> paths = {
      {}, {1}, {1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 0, 1}, {1, 0, 1, 1},
      {1, 1}, {1, 1, 0}, {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1}, {1, 1, 0, 1, 1}};
  for (const auto& p : paths) {
    w.reset_tap();
    for (int t : p) w.clock(t, false);
    w.tms({1, 1, 1, 1, 1});
    EXPECT_EQ(b->tap_state(), TapState::TestLogicReset) << p.size();
  }
}

TEST(SimJtag, PausedIrScanCompletesNormally) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.reset_tap();
  w.tms({1, 1, 0, 0});              // Shift-IR
  w.clock(0, 1);                    // bits 0..1 of 0x11 (binary 10001)
  w.clock(1, 0);                    // and Exit1-IR
  w.tms({0, 0, 1, 0});              // Pause-IR twice, Exit2-IR, Shift-IR
  w.clock(0, 0);
  w.clock(0, 0);
  w.clock(1, 1);                    // last bit, Exit1-IR
  w.tms({1, 0});                    // Update-IR
  EXPECT_EQ(b->jtagc_ir(), 0x11);
  EXPECT_EQ(b->tap_owner(), TapOwner::Core1);
}

TEST(SimJtag, TdoChangesOnlyOnTheFallingEdge) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.reset_tap();
  w.tms({1, 0, 0}); // Shift-DR with IDCODE captured; bit 0 (1) on TDO
  EXPECT_TRUE(b->read_status() & 0x80);
  uint8_t low = w.idle();
  b->write_data(low | 0x02); // rising edge: the register shifts, TDO holds
  EXPECT_TRUE(b->read_status() & 0x80);
  b->write_data(low); // falling edge: bit 1 of the ID (0) appears
  EXPECT_FALSE(b->read_status() & 0x80);
  // Outside the shift states TDO is not driven and reads 1, whatever the register holds (here bit 5 of
  // the ID, a 0, waits at the TDO end).
  w.tms({0, 0, 0, 1});
  EXPECT_EQ(b->tap_state(), TapState::Exit1DR);
  EXPECT_TRUE(b->read_status() & 0x80);
}

TEST(SimJtag, TckTogglesWhileBit4IsLowDoNotClock) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.reset_tap();
  w.tms({1, 0, 0}); // Shift-DR
  uint64_t edges = b->counters.tck_edges;
  uint8_t v = w.idle();
  // The cable's periodic pulse: clear bit 4, set bit 1, clear bit 1, set bit 4.
  b->write_data(v & ~0x10);
  b->write_data((v & ~0x10) | 0x02);
  b->write_data(v & ~0x10);
  b->write_data(v);
  EXPECT_EQ(b->counters.tck_edges, edges);
  EXPECT_EQ(b->tap_state(), TapState::ShiftDR);
  // The scan goes on undisturbed: the rest of IDCODE comes out intact.
  std::vector<bool> bits;
  for (int i = 0; i < 32; ++i) bits.push_back(w.clock(i == 31, false));
  w.tms({1, 0});
  EXPECT_EQ(Wire::words_of(bits)[0], b->device().jtag_id);
}

TEST(SimJtag, StatusRegisterShowsPowerResetAndTdo) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  EXPECT_EQ(b->read_status() & 0x50, 0x10); // powered, reset inactive
  w.hold_reset(true);
  EXPECT_EQ(b->read_status() & 0x50, 0x50);
  b->set_power(false);
  EXPECT_EQ(b->read_status() & 0x10, 0);
  b->set_power(true);
  b->faults.tdo_stuck = 0;
  EXPECT_EQ(b->read_status() & 0x80, 0);
  b->faults.tdo_stuck = -1;
  b->faults.link_dead = true;
  w.reset_tap();
  EXPECT_EQ(w.dr32(0), 0xFFFFFFFFu);
}

TEST(SimJtag, CountersAndPinLogFollowTheWire) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.reset_tap();
  b->counters = Counters{};
  b->pin_log_enabled = true;
  w.chip_instruction(0x11); // 4 + 5 + 2 clocks
  w.once(0x7E);
  w.dr32(0);
  EXPECT_EQ(b->counters.tck_edges, 11u + 16 + 37);
  EXPECT_EQ(b->counters.ir_scans, 2u);
  EXPECT_EQ(b->counters.dr_scans, 1u);
  EXPECT_EQ(b->counters.once_commands, 1u);
  EXPECT_TRUE(b->core(0).once.enabled);
  ASSERT_EQ(b->pin_log.size(), 4 * b->counters.tck_edges);
  // Each cycle: data with TCK low, TCK high, a status read, TCK low; time only moves forward.
  EXPECT_EQ(b->pin_log[0].reg, 0);
  EXPECT_EQ(b->pin_log[1].value, b->pin_log[0].value | 0x02);
  EXPECT_EQ(b->pin_log[2].reg, 1);
  EXPECT_EQ(b->pin_log[3].value, b->pin_log[0].value);
  for (size_t i = 1; i < b->pin_log.size(); ++i) EXPECT_GT(b->pin_log[i].time_ns, b->pin_log[i - 1].time_ns);
}

TEST(SimJtag, BackendRegistryOpensTheSameBoardPerDevice) {
  using namespace zdb::platform;
  reset_parallel_port_backends();
  reset_sim_boards();
  register_sim_port_backend();
  auto port = open_parallel_port("sim", "mpc5534");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(open_parallel_port("sim", "nonsense"), nullptr);
  auto* cable = dynamic_cast<SimParallelCable*>(port.get());
  ASSERT_NE(cable, nullptr);
  EXPECT_EQ(&cable->board(), sim_board("mpc5534").get());
  port->write_data(0x7C);
  EXPECT_EQ(port->read_data(), 0x7C);
  port->write_control(0x01);
  EXPECT_EQ(port->read_control(), 0x01);
  // Drive IDCODE through the product-facing interface.
  Wire w(cable->board());
  w.reset_tap();
  EXPECT_EQ(w.dr32(0) & 0x2FF000, 0x34000u);
  // Opening the cable made board time the program's clock: readings follow the board, waits move it.
  Board& b = cable->board();
  EXPECT_EQ(&zdb::platform::clock(), sim_board_clock());
  EXPECT_EQ(zdb::platform::clock().now_us(), b.now_ns() / 1000);
  uint64_t before = b.now_ns();
  zdb::platform::clock().sleep_ms(5);
  EXPECT_EQ(b.now_ns() - before, 5000000u);
  port->read_status();
  EXPECT_EQ(b.now_ns() - before, 5001000u); // a port access is 1 µs
  reset_sim_boards();
  EXPECT_NE(&zdb::platform::clock(), sim_board_clock());
  reset_parallel_port_backends();
}

}  // namespace

// Fields of the shift register land on the bits they name, across word boundaries, and leave the
// neighbouring bits alone.
TEST(SimJtag, ShiftRegisterFieldsAcrossWords) {
  for (unsigned pos : {0u, 5u, 32u, 40u, 63u, 64u, 100u, 127u, 190u, 320u})
    for (unsigned bits : {1u, 5u, 10u, 32u, 33u, 63u, 64u}) {
      SCOPED_TRACE(testing::Message() << pos << " " << bits);
      ShiftReg r;
      for (auto& x : r.w) x = 0xA5A5A5A55A5A5A5Aull;
      ShiftReg before = r;
      const uint64_t v = 0x0123456789ABCDEFull * (pos + bits);
      r.set(pos, bits, v);
      const uint64_t want = bits == 64 ? v : v & ((uint64_t{1} << bits) - 1);
      EXPECT_EQ(r.get(pos, bits), want);
      for (unsigned p = 0; p < 384; ++p) {
        const bool bit = (r.w[p / 64] >> (p % 64)) & 1;
        const bool expect = p >= pos && p < pos + bits ? (want >> (p - pos)) & 1 : (before.w[p / 64] >> (p % 64)) & 1;
        ASSERT_EQ(bit, expect) << p;
      }
    }
}

namespace {
// The four register accesses one TCK period is made of, one by one.
bool four_accesses(Board& b, uint8_t v) {
  v = uint8_t(v & ~0x02);
  b.write_data(v);
  b.write_data(uint8_t(v | 0x02));
  const bool tdo = b.read_status() & 0x80;
  b.write_data(v);
  return tdo;
}
}  // namespace

// Random TMS/TDI (so random instructions, OnCE commands and runs of the core), with the reset line, the TCK
// gate, the faults and the pin log switched on the way: one call per period leaves the board as four do.
TEST(SimJtag, ATckPeriodInOneCallLeavesTheBoardAsItsFourAccesses) {
  for (const char* device : {"mpc5554", "MPC5516"}) {
    auto fast = Board::create(device), slow = Board::create(device);
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    for (int i = 0; i < 200000; ++i) {
      const uint32_t r = next();
      if (r % 5000 == 0) {
        const int f = int(next() % 4);
        for (Board* b : {fast.get(), slow.get()}) {
          if (f == 0) b->faults.link_dead = !b->faults.link_dead;
          if (f == 1) b->faults.tdo_stuck = b->faults.tdo_stuck < 0 ? int((r >> 3) & 1) : -1;
          if (f == 2) b->pin_log_enabled = !b->pin_log_enabled;
        }
        if (f == 3) four_accesses(*fast, 0x76), four_accesses(*slow, 0x76);  // TCK left low either way
      }
      // Mostly the shifter's own pins; now and then the reset line or the gate moves.
      uint8_t v = uint8_t(0x74 | (r & 1) | (r & 2 ? 0x80 : 0));
      if (r % 997 == 0) v = uint8_t(v | 0x08);
      if (r % 1009 == 0) v = uint8_t(v & ~0x10);
      ASSERT_EQ(fast->tck_cycle(v), four_accesses(*slow, v)) << device << " period " << i;
      if (r % 101 == 0) fast->write_data(0x76), slow->write_data(0x76);  // TCK high between periods
    }
    EXPECT_EQ(fast->now_ns(), slow->now_ns()) << device;
    EXPECT_EQ(fast->tap_state(), slow->tap_state()) << device;
    EXPECT_EQ(fast->read_data(), slow->read_data()) << device;
    EXPECT_EQ(fast->pin_log.size(), slow->pin_log.size()) << device;
    const Counters &a = fast->counters, &b = slow->counters;
    EXPECT_EQ(a.tck_edges, b.tck_edges) << device;
    EXPECT_EQ(a.ignored_edges, b.ignored_edges) << device;
    EXPECT_EQ(a.ir_scans, b.ir_scans) << device;
    EXPECT_EQ(a.dr_scans, b.dr_scans) << device;
    EXPECT_EQ(a.once_commands, b.once_commands) << device;
    EXPECT_EQ(a.port_writes, b.port_writes) << device;
    EXPECT_EQ(a.port_reads, b.port_reads) << device;
    EXPECT_EQ(a.resets, b.resets) << device;
    EXPECT_EQ(a.run_instructions, b.run_instructions) << device;
    EXPECT_GT(a.ir_scans, 100u) << device;
    EXPECT_GT(a.ignored_edges, 0u) << device;
    EXPECT_GT(a.resets, 0u) << device;
  }
}

namespace {

// TMS/TDI of scripted JTAG work, as a host that knows its whole frame queues it.
struct Script {
  std::vector<std::pair<bool, bool>> periods;  // TMS, TDI
  void clock(bool tms, bool tdi) { periods.emplace_back(tms, tdi); }
  void tms(std::initializer_list<int> bits) {
    for (int t : bits) clock(t, false);
  }
  // From Run-Test/Idle and back, bit 0 of words[0] first; after `pause_after` bits the scan rests in
  // Pause-DR/IR for a while.
  void scan(bool ir, std::vector<uint32_t> words, unsigned n, unsigned pause_after = 0) {
    if (ir) tms({1, 1, 0, 0});
    else tms({1, 0, 0});
    for (unsigned i = 0; i < n; ++i) {
      const bool last = i + 1 == n, pause = !last && i + 1 == pause_after;
      clock(last || pause, i / 32 < words.size() && (words[i / 32] >> (i % 32)) & 1);
      if (pause) tms({0, 0, 0, 1, 0});  // Pause, Pause, Pause, Exit2, Shift
    }
    tms({1, 0});
  }
  void scan(bool ir, uint32_t value, unsigned n, unsigned pause_after = 0) {
    scan(ir, std::vector<uint32_t>{value}, n, pause_after);
  }
  void once(uint32_t cmd, unsigned cores = 1) {
    scan(true, cores == 2 ? cmd | cmd << 10 : cmd, 10 * cores);
  }
  void nexus_write(unsigned reg, uint32_t v) {
    once(0x7C);
    scan(false, (reg << 1) | 1, 8);
    scan(false, v, 32);
  }
};

struct Snapshot {
  uint64_t now;
  TapState state;
  TapOwner owner;
  uint8_t ir, data;
  std::vector<uint64_t> counts;
  std::vector<uint32_t> cores;
  std::vector<uint8_t> ram;
  bool operator==(const Snapshot&) const = default;
};

// Not idle_instructions: how many of the instructions were charged as idle passes depends on how the
// time was cut into run calls (a run of periods passes a running core's time in fewer calls); what the
// core did is the same.
Snapshot snapshot(Board& b) {
  const Counters& c = b.counters;
  Snapshot s{b.now_ns(),
             b.tap_state(),
             b.tap_owner(),
             b.jtagc_ir(),
             b.read_data(),
             {c.tck_edges, c.ignored_edges, c.ir_scans, c.dr_scans, c.once_commands, c.once_id_reads, c.instructions,
              c.instruction_errors, c.run_instructions, c.nexus_accesses, c.nexus_errors, c.port_writes, c.port_reads,
              c.resets},
             {},
             std::vector<uint8_t>(64)};
  for (unsigned k = 0; k < b.core_count(); ++k) {
    const Core& core = b.core(k);
    s.cores.insert(s.cores.end(), {uint32_t(core.mode), core.cpu.pc, core.once.ocmd, core.once.ocr, core.once.dbsr,
                                   core.once.ctl, core.nexus.rwcs, core.nexus.rwa, uint32_t(core.in_reset)});
  }
  b.peek_bytes(0x40000000, s.ram.data(), s.ram.size());
  return s;
}

}  // namespace

// A run of periods in one call gives what the same periods give one call each: TDO, time, counters, the
// TAP and the OnCE and Nexus work they do. Scripts mix the JTAGC, OnCE commands, long CPUSCR scans,
// Nexus writes to RAM, scans resting in Pause-DR, the hand-back, the dual-core chain, a core let go
// (time then runs it) and halted again, and random periods.
TEST(SimJtag, APeriodRunInOneCallLeavesTheBoardAsOneCallPerPeriod) {
  struct Case {
    const char* device;
    bool runs;  // run support attached: a core let go executes while the periods pass
    // Odd rates: the fraction of an instruction the idle time leaves shows in later runs.
    uint64_t access_ns, core_hz;
  };
  for (const Case& c : {Case{"mpc5554", true, 1000, 100000000}, Case{"mpc5554", true, 1003, 123456789},
                        Case{"mpc5554", false, 1000, 100000000}, Case{"MPC5516", true, 997, 98765431}}) {
    Script s;
    const bool dual = std::string(c.device) == "MPC5516";
    s.tms({1, 1, 1, 1, 1, 0});
    s.scan(false, 0, 32);                  // IDCODE
    s.scan(false, {0x23456789, 0x1}, 40, 7);  // longer than the register, resting in Pause-DR
    s.scan(true, 0x11, 5);                 // core 1's OnCE
    s.once(0x202);
    s.scan(false, 0, 32);  // its JTAG ID
    s.once(0x012);
    s.scan(false, 0x1, 32);  // OCR.DR: the core stops in debug mode
    s.once(0x011);           // OSR
    s.once(0x210);
    s.scan(false, 0, 192, 70);  // CPUSCR, resting in Pause-DR after 70 bits
    s.nexus_write(9, 0x40000010);
    s.nexus_write(7, 0xC0000000u | 2u << 27 | 2u << 2);  // write, word, two
    s.nexus_write(10, 0x11223344);
    s.nexus_write(10, 0x55667788);
    s.once(0x7C);
    s.scan(false, 7u << 1, 8);
    s.scan(false, 0, 32);  // RWCS read
    // A branch to itself at 0x40000000, then GO+EX: the core runs while the next scans pass.
    s.nexus_write(9, 0x40000000);
    s.nexus_write(7, 0xC0000000u | 2u << 27 | 1u << 2);
    s.nexus_write(10, 0x00000048);  // 0x48000000, bytes in address order
    s.once(0x010);
    s.scan(false, {0, 0, 0, 0x40000000, 0x48000000, 0}, 192);  // PC, and IR the branch
    s.once(0x012);
    s.scan(false, 0, 32);  // OCR.DR off
    s.once(0x191);         // GO+EX, taken at the next Update-DR
    s.scan(false, 0, 1);
    for (int k = 0; k < 4; ++k) s.once(0x011);
    s.once(0x012);
    s.scan(false, 0x1, 32);  // stopped again
    s.once(0x011);
    s.tms({1, 0, 1, 0, 1, 1, 0});  // hand-back: Capture, Exit1, Pause, Exit2, Update, no shift
    s.scan(false, 0, 3);           // BYPASS again
    if (dual) {
      s.scan(true, 0x1C, 5);  // both OnCE TAPs in series
      s.once(0x202, 2);
      s.scan(false, 0, 64);
      s.once(0x011, 2);
    }
    uint32_t seed = 777;
    for (int k = 0; k < 3000; ++k) {
      seed = seed * 1103515245u + 12345u;
      s.clock((seed >> 16) % 5 == 0, (seed >> 20) & 1);
    }

    BoardConfig config;
    config.port_access_ns = c.access_ns;
    config.core_hz = c.core_hz;
    auto one = Board::create(c.device, config), run = Board::create(c.device, config);
    if (c.runs) attach_run_support(*one), attach_run_support(*run);
    std::vector<bool> tdo_one, tdo_run;
    for (auto [tms, tdi] : s.periods) tdo_one.push_back(one->tck_cycle(uint8_t(0x7C | (tms ? 0x80 : 0) | tdi)));
    seed = 99;
    for (size_t at = 0; at < s.periods.size();) {
      seed = seed * 1103515245u + 12345u;
      const size_t n = std::min<size_t>(s.periods.size() - at, 1 + (seed >> 16) % 300);
      TckBits bits;
      for (size_t k = 0; k < n; ++k) bits.push(s.periods[at + k].first, s.periods[at + k].second);
      run->tck_run(0x7C, bits);
      for (size_t k = 0; k < n; ++k) tdo_run.push_back(bits.out(k));
      at += n;
    }
    ASSERT_EQ(tdo_one.size(), tdo_run.size());
    for (size_t k = 0; k < tdo_one.size(); ++k) ASSERT_EQ(tdo_one[k], tdo_run[k]) << c.device << " period " << k;
    const Snapshot a = snapshot(*one), b = snapshot(*run);
    EXPECT_EQ(a.now, b.now) << c.device;
    EXPECT_EQ(a.counts, b.counts) << c.device;
    EXPECT_EQ(a.cores, b.cores) << c.device;
    EXPECT_TRUE(a == b) << c.device;
    // The script did what it meant to: Nexus wrote RAM, the core ran and stopped again.
    EXPECT_EQ(a.ram[0x10], 0x44) << c.device;
    EXPECT_EQ(a.ram[0x17], 0x55) << c.device;
    if (c.runs) {
      EXPECT_GT(a.counts[8] + a.counts[9], 0u) << c.device;
    }
    EXPECT_EQ(one->core(0).mode, CoreMode::Debug) << c.device;
  }
}

// The programmer's frames command and the USB cable's frames packet shift their periods in runs: each
// frame's TDO comes back as the same periods one call each give it, in each reply's bit order.
TEST(SimJtag, FramesShiftedInRunsAnswerAsPeriodByPeriod) {
  for (const bool cable : {false, true}) {
    auto run = std::shared_ptr<Board>(Board::create("mpc5554")), one = std::shared_ptr<Board>(Board::create("mpc5554"));
    if (cable) one->config().port_access_ns = 0;  // the cable's own pin timing is not the port's
    for (Board* b : {run.get(), one.get()}) b->force_mode(0, CoreMode::Debug);
    ProgrammerUnit unit(run, 1);
    SimUsbCable usb(run);
    uint32_t seed = 4242;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (int packet = 0; packet < 200; ++packet) {
      const unsigned frames = 1 + next() % 40;
      std::vector<uint8_t> cmd = cable ? std::vector<uint8_t>{7, 5} : std::vector<uint8_t>{105};
      cmd.push_back(uint8_t(frames >> 8)), cmd.push_back(uint8_t(frames));
      std::vector<uint8_t> want = cable ? std::vector<uint8_t>{0xEE} : std::vector<uint8_t>{};
      const uint8_t base = uint8_t(0x74 | (one->read_data() & 0x08));
      for (unsigned f = 0; f < frames; ++f) {
        const unsigned bits = next() % 17;
        uint16_t tdi = uint16_t(next()), tms = 0;
        for (unsigned i = 0; i < 16; ++i)
          if (next() % 8 == 0) tms = uint16_t(tms | 1u << i);
        uint16_t got = 0;
        if (cable) {  // bits go out least significant first; TDO fills the reply word from the top
          cmd.insert(cmd.end(), {uint8_t(bits), uint8_t(tdi >> 8), uint8_t(tdi), uint8_t(tms >> 8), uint8_t(tms)});
          for (unsigned i = 0; i < bits; ++i)
            got = uint16_t(got >> 1 | (one->tck_cycle(uint8_t(base | ((tms >> i) & 1) << 7 | ((tdi >> i) & 1))) ? 0x8000 : 0));
          one->write_data(base);
          want.insert(want.end(), {uint8_t(got >> 8), uint8_t(got)});
        } else {  // the low byte pair first, each byte's top bit first; TDO gathered the same way per pair
          cmd.insert(cmd.end(), {uint8_t(bits), uint8_t(tdi >> 8), uint8_t(tms >> 8), uint8_t(tdi), uint8_t(tms)});
          uint8_t pair[2] = {0, 0};
          for (unsigned i = 0; i < bits; ++i) {
            const unsigned bit = (i < 8 ? 7 - i : 15 - (i - 8));
            const bool out = one->tck_cycle(uint8_t(base | ((tms >> bit) & 1) << 7 | ((tdi >> bit) & 1)));
            pair[i / 8] = uint8_t(pair[i / 8] << 1 | out);
          }
          if (bits <= 8) want.insert(want.end(), {0, pair[0]});
          else want.insert(want.end(), {pair[0], pair[1]});
        }
      }
      cmd.push_back(0);  // the host's filler byte
      std::vector<uint8_t> reply;
      if (cable) {
        usb.execute(cmd.data(), cmd.size(), reply);
      } else {
        unit.execute(15, cmd.data(), cmd.size(), reply);
        want.push_back(0xEE);
      }
      ASSERT_EQ(reply, want) << (cable ? "cable" : "programmer") << " packet " << packet;
    }
    EXPECT_EQ(run->tap_state(), one->tap_state());
    EXPECT_EQ(run->counters.tck_edges, one->counters.tck_edges);
    EXPECT_EQ(run->counters.dr_scans, one->counters.dr_scans);
    EXPECT_EQ(run->counters.port_writes, one->counters.port_writes);
    EXPECT_GT(run->counters.dr_scans, 100u);
  }
}
