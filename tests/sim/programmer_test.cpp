// The simulated programmer's group-15 commands against the board's pins, and its serial face.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/programmer.h"

using namespace zdb::sim;

namespace {

uint8_t rev(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= uint8_t(1u << (7 - i));
  return r;
}

// Frames in the programmer's form: count, then TDI high, TMS high, TDI low, TMS low, bit-reversed.
struct Frames {
  std::vector<uint8_t> bytes{105, 0, 0};
  void add(uint8_t bits, uint16_t tms, uint16_t tdi) {
    bytes.insert(bytes.end(),
                 {bits, rev(uint8_t(tdi >> 8)), rev(uint8_t(tms >> 8)), rev(uint8_t(tdi)), rev(uint8_t(tms))});
    const size_t n = (bytes.size() - 3) / 5;
    bytes[1] = uint8_t(n >> 8);
    bytes[2] = uint8_t(n);
  }
};

// What the host makes of a frame's two reply bytes: captured bits at the top, first at bit 16 - n.
uint16_t decode(uint8_t r1, uint8_t r2, unsigned n) {
  const uint8_t b1 = rev(r1), b2 = rev(r2);
  if (n <= 8) return uint16_t(b2 << 8);
  return uint16_t(((uint32_t(b2) >> (16 - n)) << (24 - n)) | (uint32_t(b1) << (16 - n)));
}

class SimProgrammer : public ::testing::Test {
 protected:
  std::vector<uint8_t> run(uint8_t group, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> reply;
    unit.execute(group, stream.data(), stream.size(), reply);
    return reply;
  }
  std::shared_ptr<Board> board = Board::create("mpc5554");
  ProgrammerUnit unit{board, 1};
};

TEST_F(SimProgrammer, FramesReadTheJtagIdInTheHostsBitOrder) {
  Frames f;
  f.add(9, 0x5F, 0);    // Test-Logic-Reset, Run-Test/Idle, on to Shift-DR (IDCODE)
  f.add(16, 0, 0);      // ID bits 0..15
  f.add(12, 0x800, 0);  // bits 16..27, leaving Shift-DR on the last
  const auto r = run(15, f.bytes);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r.back(), 0xEE);
  const uint32_t low = decode(r[2], r[3], 16), high = decode(r[4], r[5], 12) >> 4;
  EXPECT_EQ(low | high << 16, board->device().jtag_id & 0x0FFFFFFF);
  EXPECT_EQ(unit.counters.frames_shifted, 3u);
}

TEST_F(SimProgrammer, MalformedGroup15CommandsGetNoAcknowledge) {
  EXPECT_EQ(run(15, {105, 0, 2, 16, 0, 0, 0, 0}), std::vector<uint8_t>{});  // two frames announced, one sent
  EXPECT_EQ(run(15, {101}), std::vector<uint8_t>{});
  EXPECT_EQ(run(15, {177, 1}), std::vector<uint8_t>{});
  const auto status = run(15, {100});
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[2], 0xEE);
  EXPECT_TRUE(status[1] & 0x10);  // target power
}

TEST_F(SimProgrammer, NexusBlockWriteEqualsBoardMemory) {
  Frames f;
  f.add(6, 0x1F, 0);     // Test-Logic-Reset, Run-Test/Idle
  f.add(4, 0x3, 0);      // Select-DR, Select-IR, Capture-IR, Shift-IR
  f.add(5, 0x10, 0x11);  // JTAGC IR = 0x11: the core's OnCE
  f.add(2, 0x1, 0);      // Update-IR, Run-Test/Idle
  ASSERT_EQ(run(15, f.bytes).back(), 0xEE);
  EXPECT_EQ(board->tap_owner(), TapOwner::Core1);

  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 7);
  const uint32_t base = 0x40000001;  // unaligned: bytes, bursts of words, bytes
  for (uint32_t done = 0; done < data.size();) {
    const uint32_t n = std::min<uint32_t>(1024, uint32_t(data.size()) - done), a = base + done;
    std::vector<uint8_t> s{132,        uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8),
                           uint8_t(a), uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                           uint8_t(n)};
    s.insert(s.end(), data.begin() + done, data.begin() + done + n);
    const auto r = run(15, s);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r.back(), 0xEE);
    EXPECT_EQ(r[0] << 8 | r[1], 0) << "status of the chunk at " << done;
    EXPECT_EQ(uint32_t(r[2]) << 24 | r[3] << 16 | r[4] << 8 | r[5], n);
    done += n;
  }
  std::vector<uint8_t> got(data.size());
  ASSERT_TRUE(board->peek_bytes(base, got.data(), got.size()));
  EXPECT_EQ(got, data);
  EXPECT_EQ(board->tap_state(), TapState::RunTestIdle);

  // Into a hole: the unit reports the Nexus error and how far it got.
  std::vector<uint8_t> s{132, 0x20, 0, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  const auto r = run(15, s);
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0] << 8 | r[1], 1);
  EXPECT_EQ(r[5], 0);
}

std::vector<uint8_t> serial_frame(uint8_t group, std::vector<uint8_t> stream) {
  std::vector<uint8_t> f{uint8_t(stream.size() + 2), group};
  f.insert(f.end(), stream.begin(), stream.end());
  f.push_back(programmer_crc8(f.data() + 1, f.size() - 1));
  return f;
}

TEST_F(SimProgrammer, SerialFaceDropsBadFramesAndResynchronisesAfterAGap) {
  EXPECT_EQ(programmer_crc8(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xF4);  // the CRC's check value
  ProgrammerSerialFace face(unit, 50'000);
  std::vector<uint8_t> out;
  auto good = serial_frame(1, {0x1D});
  auto bad = good;
  bad.back() ^= 1;
  face.receive(bad.data(), bad.size(), 1000, out);
  EXPECT_TRUE(out.empty());
  face.receive(good.data(), 2, 2000, out);  // broken off ...
  face.line_quiet(40'000);                   // (quiet, but not yet for the time-out)
  EXPECT_EQ(face.pending(), 2u);
  EXPECT_EQ(face.quiet_left_us(40'000), 12'001u + 174);  // two bytes take 174 us at 115,200 baud
  face.line_quiet(60'000);
  EXPECT_EQ(face.pending(), 0u);
  face.receive(good.data(), good.size(), 60'000, out);  // ... and a whole frame after the gap
  EXPECT_EQ(out, (std::vector<uint8_t>{4, '6', '.', '0', '5'}));
  EXPECT_EQ(unit.counters.bad_frames, 2u);
  EXPECT_EQ(face.pending(), 0u);
  EXPECT_EQ(face.bytes_in(), 2u * good.size() + 2);
  EXPECT_EQ(face.bytes_out(), 5u);

  // Bytes read long after the last ones are no gap when the receiver saw no quiet in between: its reader
  // was busy (running the board, or waiting for a processor) while they came. A 1,000-byte write read in
  // three parts 80 ms apart, the last one short, is answered and lands.
  out.clear();
  std::vector<uint8_t> write{0x07, 0xF0, 0x00, 0x01, 0x00, 0x03, 0xE8};
  for (int i = 0; i < 1000; ++i) write.push_back(uint8_t(i * 7));
  std::vector<uint8_t> big{0x00, uint8_t((write.size() + 4) >> 8), uint8_t(write.size() + 4), 2};
  big.insert(big.end(), write.begin(), write.end());
  big.push_back(programmer_crc8(big.data() + 3, big.size() - 3));
  face.receive(big.data(), 1, 100'000, out);
  face.receive(big.data() + 1, 900, 180'000, out);
  face.receive(big.data() + 901, big.size() - 901, 260'000, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(unit.counters.bad_frames, 2u);
  EXPECT_EQ(unit.memory[0x100 + 999], uint8_t(999 * 7));

  // A long reply uses the 16-bit length; a restart sends nothing.
  unit.identity.identity = std::string(300, 'Q');
  out.clear();
  auto id = serial_frame(1, {0x0B});
  face.receive(id.data(), id.size(), 300'000, out);
  ASSERT_EQ(out.size(), 303u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1] << 8 | out[2], 300);
  out.clear();
  auto reset = serial_frame(2, {0x03});
  face.receive(reset.data(), reset.size(), 400'000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(unit.counters.restarts, 1u);
}

// The wire runs at 115,200 baud: 2,048 bytes read at once (one chunk of a host's long write) keep it busy for
// 178 ms, so a host held up 80 ms before the rest of the frame breaks nothing; quiet past that time and the
// time-out does.
TEST_F(SimProgrammer, SerialFaceCountsQuietFromTheLastByteOffTheWire) {
  std::vector<uint8_t> write{0x07, 0xF0, 0x00, 0x01, 0x00, 0x0B, 0xB8};
  for (int i = 0; i < 3000; ++i) write.push_back(uint8_t(i * 5));
  std::vector<uint8_t> big{0x00, uint8_t((write.size() + 4) >> 8), uint8_t(write.size() + 4), 2};
  big.insert(big.end(), write.begin(), write.end());
  big.push_back(programmer_crc8(big.data() + 3, big.size() - 3));
  const uint64_t chunk_us = (2048 * 10'000'000ull + 115'199) / 115'200;
  struct {
    const char* what;
    uint64_t quiet_seen_at;
    bool runs;
  } cases[] = {
      {"held up 80 ms", 80'000, true},
      {"quiet just inside the time-out", chunk_us + 50'000, true},
      {"quiet past the time-out", chunk_us + 50'001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgrammerUnit u{board, 1};
    ProgrammerSerialFace face(u, 50'000);
    std::vector<uint8_t> out;
    const uint64_t t = 1'000'000;
    face.receive(big.data(), 2048, t, out);
    face.line_quiet(t + c.quiet_seen_at);
    EXPECT_EQ(u.counters.bad_frames, c.runs ? 0u : 1u);
    if (!c.runs) continue;
    face.receive(big.data() + 2048, big.size() - 2048, t + c.quiet_seen_at, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(u.memory[0x100 + 2999], uint8_t(2999 * 5));
  }
}

}  // namespace
