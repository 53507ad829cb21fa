#include "tests/sim/wire.h"

#include <gtest/gtest.h>

using namespace zdb::sim;
using simtest::Wire;

namespace {

constexpr unsigned kRwcs = 7, kRwa = 9, kRwd = 10;

struct Nexus {
  std::unique_ptr<Board> board;
  Wire w;
  explicit Nexus(const char* dev = "mpc5554") : board(Board::create(dev)), w(*board) { w.select_once(); }
  uint32_t read(uint32_t addr, uint32_t rwcs, uint32_t* status = nullptr) {
    w.nexus_write(kRwa, addr);
    w.nexus_write(kRwcs, rwcs);
    uint32_t s = w.nexus_read(kRwcs);
    if (status) *status = s;
    return w.nexus_read(kRwd);
  }
  uint32_t write(uint32_t addr, uint32_t rwcs, std::initializer_list<uint32_t> data) {
    w.nexus_write(kRwa, addr);
    w.nexus_write(kRwcs, rwcs);
    for (uint32_t d : data) w.nexus_write(kRwd, d);
    return w.nexus_read(kRwcs);
  }
};

TEST(SimNexus, ReadsArriveLeastSignificantByteFirst) {
  Nexus n;
  n.board->load_bytes(0x40000000, (const uint8_t*)"\x11\x22\x33\x44", 4);
  uint32_t status = 0;
  EXPECT_EQ(n.read(0x40000000, 0x90C00004, &status), 0x44332211u);
  EXPECT_EQ(status & 3, 1u); // data valid
  EXPECT_EQ(n.w.nexus_read(kRwcs) & 3, 0u) << "reading RWD consumes the data";
  EXPECT_EQ(n.read(0x40000002, 0x88C00004), 0x4433u);
  EXPECT_EQ(n.read(0x40000001, 0x80C00004), 0x22u);
  // The core does not need to be in debug mode, and the SIU's part number is there to be read.
  EXPECT_EQ(n.board->core(0).mode, CoreMode::Running);
  EXPECT_EQ(n.read(0xC3F90004, 0x88C00004), 0x5455u);
}

TEST(SimNexus, WritesAndBurstsUsePhysicalAddresses) {
  Nexus n;
  EXPECT_EQ(n.write(0x40000010, 0xD0C00004, {0x44332211}) & 3, 0u);
  EXPECT_EQ(n.write(0x40000014, 0xC8C00004, {0xBBAA}) & 3, 0u);
  EXPECT_EQ(n.write(0x40000016, 0xC0C00004, {0xCC}) & 3, 0u);
  uint32_t after = n.write(0x40000020, 0xD0C00000 | 3 << 2, {0x03020100, 0x07060504, 0x0B0A0908});
  EXPECT_EQ(after & 0x8000FFFF, 0u) << "transfer done: AC and CNT clear, no error";
  uint8_t m[8], burst[12];
  n.board->peek_bytes(0x40000010, m, 8);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 7), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC}));
  n.board->peek_bytes(0x40000020, burst, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(burst[i], i);
  EXPECT_EQ(n.w.nexus_read(kRwa), 0x4000002Cu);
}

TEST(SimNexus, RefusedAccessesSetErr) {
  Nexus n;
  struct Case { const char* what; uint32_t addr, rwcs; };
  const Case cases[] = {
      {"hole", 0x20000000, 0x90C00004},
      {"effective address only mapped by TLB", 0x50000000, 0x90C00004},
      {"misaligned word", 0x40000002, 0x90C00004},
      {"byte read of a word-only block", 0xC3F80000, 0x80C00004},
      {"word read of a half-word block", 0xC3F81000, 0x90C00004},
      {"MAP other than 0", 0x40000000, 0x91C00004},
      {"size field 3", 0x40000000, 0x98C00004},
  };
  for (const auto& c : cases) {
    uint32_t status = 0;
    EXPECT_EQ(n.read(c.addr, c.rwcs, &status), 0u) << c.what;
    EXPECT_EQ(status & 3, 2u) << c.what;
  }
  EXPECT_EQ(n.write(0x20000000, 0xD0C00004, {1}) & 3, 2u);
  // The narrower widths the half-word block does answer.
  EXPECT_EQ(n.write(0xC3F81000, 0xC8C00004, {0x3412}) & 3, 0u);
  EXPECT_EQ(n.read(0xC3F81000, 0x88C00004), 0x3412u);
  EXPECT_EQ(n.read(0xC3F81001, 0x80C00004), 0x34u);
}

constexpr uint8_t kBootHeader[8] = {0x00, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}; // start 0x1000
constexpr uint8_t kNop[4] = {0x7C, 0x00, 0x03, 0x78};

TEST(SimReset, ReleasedWithDebugRequestStopsAtTheBootHeadersStart) {
  auto b = Board::create("mpc5554");
  b->load_bytes(0, kBootHeader, 8);
  b->load_bytes(0x1000, kNop, 4);
  Wire w(*b);
  w.hold_reset(true);
  w.select_once();
  EXPECT_EQ(w.osr() & 0x4F, 0x41u) << "OSR shows RESET while the line is held";
  w.write_once(0x12, 0x1807);
  EXPECT_EQ(w.osr() & 0x4F, 0x41u);
  w.hold_reset(false);
  EXPECT_TRUE(b->read_status() & 0x40) << "the chip stretches its reset";
  EXPECT_EQ(w.osr() & 0x40, 0x40u);
  b->advance(b->config().reset_extension_ns);
  EXPECT_FALSE(b->read_status() & 0x40);
  EXPECT_EQ(w.osr(), 0x209u);
  auto r = w.read_cpuscr();
  EXPECT_EQ(r.pc, 0x1000u);
  EXPECT_EQ(r.ir, 0x7C000378u);
  EXPECT_EQ(b->siu_rsr() & 0xC0000000, 0x40000000u) << "external reset cause";
  EXPECT_EQ(w.read_once(0x30) & 0x30000000, 0x10000000u);
}

TEST(SimReset, NexusAccessStartedInResetHappensWhenResetEnds) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.hold_reset(true);
  w.select_once();
  w.nexus_write(kRwa, 0x40000000);
  w.nexus_write(kRwcs, 0xD0C00004);
  w.nexus_write(kRwd, 0x000000AB);
  EXPECT_EQ(w.nexus_read(kRwcs) & 0x80000003, 0x80000000u) << "still waiting, no error";
  uint8_t m = 0;
  b->peek_bytes(0x40000000, &m, 1);
  EXPECT_EQ(m, 0);
  w.hold_reset(false);
  b->advance(b->config().reset_extension_ns);
  b->peek_bytes(0x40000000, &m, 1);
  EXPECT_EQ(m, 0xAB);
  EXPECT_EQ(w.nexus_read(kRwcs) & 0x80000003, 0u);
}

TEST(SimReset, BootVariantsAndResetCauses) {
  // No boot header: the reset vector; VLE flag in the RCHW: the start page executes VLE.
  {
    auto b = Board::create("mpc5566");
    b->force_mode(0, CoreMode::Debug);
    EXPECT_EQ(b->core(0).cpu.pc, 0xFFFFFFFCu);
  }
  {
    auto b = Board::create("mpc5554");
    const uint8_t vle_header[8] = {0x01, 0x5A, 0, 0, 0x00, 0x00, 0x20, 0x00};
    b->load_bytes(0x4000, vle_header, 8); // second block searched
    b->config().reset_extension_ns = 10000000;
    b->async_reset(0x08000000); // watchdog
    Wire w(*b);
    w.select_once();
    w.write_once(0x12, 0x1807);
    EXPECT_EQ(w.osr() & 0x40, 0x40u);
    b->advance(b->config().reset_extension_ns);
    auto r = w.read_cpuscr();
    EXPECT_EQ(r.pc, 0x2000u);
    EXPECT_EQ(r.ctl & 2, 2u);
    EXPECT_EQ(b->siu_rsr() & 0xFFFF0000, 0x08000000u);
    // A software reset requested through SIU SRCR by the core itself.
    w.exec(0x60000000 | 31 << 21 | 31 << 16, 0x80000000, true);
    w.exec(0x93FE0000, 0xC3F90010, true);
    b->advance(b->config().reset_extension_ns + 1000);
    EXPECT_EQ(b->siu_rsr() & 0xFFFF0000, 0x00020000u);
    EXPECT_EQ(w.osr(), 0x209u) << "OCR survives the chip reset";
  }
  {
    auto b = Board::create("mpc5534");
    b->set_power(false);
    b->set_power(true);
    b->advance(b->config().reset_extension_ns);
    EXPECT_EQ(b->siu_rsr() & 0x80000000, 0x80000000u);
    EXPECT_EQ(b->core(0).mode, CoreMode::Running);
  }
}

TEST(SimDualCore, ChainedScanPutsCore2AtTheTdoEnd) {
  auto b = Board::create("mpc5516");
  Wire w(*b);
  w.reset_tap();
  w.chip_instruction(0x19);
  EXPECT_EQ(b->tap_owner(), TapOwner::Core2);
  EXPECT_EQ(w.osr() & 0x40, 0x40u) << "Z0 waits in reset until Z1 starts it";
  w.write_once(0x12, 0x0006);
  w.once(0x11);
  w.tms({1, 0, 1, 0, 1, 1, 0, 0}); // back to the JTAGC (Test-Logic-Reset would clear OCR)
  w.chip_instruction(0x1C);
  // Chained IR: core 2's OSR leaves first.
  uint32_t both = Wire::words_of(w.scan(true, Wire::bits_of({0x212, 0x212}, 10)))[0];
  EXPECT_EQ(both & 0x3FF, 0x241u);
  EXPECT_EQ((both >> 10) & 0x3FF, 0x201u);
  auto ocrs = w.dr({0, 0});
  EXPECT_EQ(ocrs[0], 0x0006u);
  EXPECT_EQ(ocrs[1], 0u);
  // Same command to both, one 64-bit scan: core 2's word first.
  w.scan(true, Wire::bits_of({0x012, 0x012}, 10));
  w.dr({0x1807, 0x1807});
  EXPECT_EQ(b->core(0).mode, CoreMode::Debug);
  EXPECT_TRUE(b->core(1).in_reset);
  b->start_core(1, 0x40000000);
  EXPECT_EQ(b->core(1).mode, CoreMode::Debug);
}

TEST(SimDualCore, Z0IsVleOnlyWithoutMmuAndZ1KnowsSpr1012) {
  auto b = Board::create("mpc5516");
  b->start_core(1, 0x40000000);
  Wire w(*b);
  w.reset_tap();
  w.chip_instruction(0x19);
  w.write_once(0x12, 0x1807);
  EXPECT_EQ(w.osr(), 0x209u);
  const uint32_t e_ori5 = 0x1800D000 | 5 << 21 | 5 << 16;
  EXPECT_EQ(w.exec(e_ori5, 0x99, true, true).wbbr_lo, 0x99u);
  w.exec(0x60A50000, 0x99, true, false); // Book E ori
  EXPECT_TRUE(w.osr() & 0x100);
  w.exec(0x7C0002A6 | 30 << 21 | (1012 & 31) << 16 | (1012 & 0x3E0) << 6);
  EXPECT_TRUE(w.osr() & 0x100) << "no MMU on Z0";
  // Z0 reaches memory physically: e_stw to SRAM.
  w.exec(e_ori5 | 31 << 21 | 31 << 16, 0x12345678, true, true);
  w.exec(0x54000000 | 31 << 21 | 30 << 16, 0x40001000, true, true);
  uint8_t m[4];
  b->peek_bytes(0x40001000, m, 4);
  EXPECT_EQ(m[0], 0x12);
  // Z1: SPR 1012 exists, and without SPE the 64-bit move is illegal.
  w.reset_tap();
  w.chip_instruction(0x11);
  w.write_once(0x12, 0x1807);
  EXPECT_EQ(w.exec(0x7C0002A6 | 30 << 21 | (1012 & 31) << 16 | (1012 & 0x3E0) << 6).wbbr_lo, 0u);
  EXPECT_FALSE(w.osr() & 0x100);
  w.exec(0x10000226 | 31 << 21 | 31 << 16, 1, true);
  EXPECT_TRUE(w.osr() & 0x100);
  w.exec(0x10000226 | 31 << 21 | 31 << 16, 1, true, true); // VLE decoding: opcode 4 is SPE there too
  EXPECT_TRUE(w.osr() & 0x100);
  EXPECT_EQ(b->core(0).cpu.gpr_hi[31], 0u);
}

}  // namespace
