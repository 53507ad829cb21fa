#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "sap_fixture.h"
#include "shell/hr_timer.h"

using namespace zdb;
using namespace zdb::links;
using saptest::Dir;
using saptest::Fate;

namespace {

std::vector<uint8_t> frame(size_t n, uint8_t group = 1, uint8_t fill = 0x0B) {
  std::vector<uint8_t> s(n, fill);
  return build_serial_frame(s.data(), s.size(), group);
}

TEST(SapSerialFrame, ShortLongAndEmpty) {
  auto f = frame(240);
  EXPECT_EQ(f.size(), 243u);
  EXPECT_EQ(f[0], 242);
  f = frame(241);
  EXPECT_EQ(f.size(), 246u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 3), (std::vector<uint8_t>{0x00, 0x00, 0xF5}));
  EXPECT_EQ(frame(1), (std::vector<uint8_t>{0x03, 0x01, 0x0B, 0x24}));
  f = frame(0);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[1], 1);
  uint8_t crc = 0, g = 1;
  crc8_update(&g, 1, crc);
  EXPECT_EQ(f[2], crc);
}

std::string run_python(const std::string& script) {
  std::string out;
  FILE* p = popen(("/usr/bin/python3 -c \"" + script + "\" 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(OracleSapCrc8, EqualsCrcmodOnRandomBuffers) {
  std::mt19937 rng(26);
  std::string hexes, expect;
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> b(rng() % 600);
    for (auto& x : b) x = uint8_t(rng());
    static const char hx[] = "0123456789abcdef";
    std::string h;
    for (uint8_t x : b) h += {hx[x >> 4], hx[x & 15]};
    hexes += "'" + h + "',";
    uint8_t crc = 0;
    crc8_update(b.data(), uint16_t(b.size()), crc);
    expect += std::to_string(crc) + "\n";
  }
  const std::string got = run_python(
      "import crcmod.predefined as p; f=p.mkCrcFun('crc-8'); "
      "[print(f(bytes.fromhex(h))) for h in [" +
      hexes + "]]");
  EXPECT_EQ(got, expect) << "python3-crcmod is needed (scripts/setup installs it)";
  uint8_t crc = 0;
  crc8_update(reinterpret_cast<const uint8_t*>("123456789"), 9, crc);
  EXPECT_EQ(crc, 0xF4);
}

class SapSerial : public saptest::SapTest {
 protected:
  void SetUp() override {
    SapTest::SetUp();
    platform::set_serial_stack(&line);
  }
  saptest::FakeSerialLine line{clock, board};
  saptest::ScratchDesktop desk{"COM1=" + line.path + "\n"};
};

TEST_F(SapSerial, OpensTheDeviceNamedForCom1AndIdentifies) {
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  EXPECT_EQ(line.opened.back(), line.path);
  EXPECT_EQ(line.settings.baud, 115200u);
  EXPECT_EQ(sap_identify(), sap_ok);
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
}

TEST_F(SapSerial, NoNewTrafficOnceTheProgramEnds) {
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  const size_t sent = line.host_bytes.size();
  shell::console_state.terminating = true;
  EXPECT_FALSE(serial_is_open());
  EXPECT_FALSE(sap_send_receive({0x0B}, 1));
  shell::console_state.terminating = false;
  EXPECT_EQ(line.host_bytes.size(), sent);
}

TEST_F(SapSerial, MissingDeviceNamesTheReason) {
  line.path = "/dev/ttyOther";
  EXPECT_EQ(sap_open_serial(1), sap_no_serial);
  const auto lines = saptest::output_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Failure to open COM1 (No such file or directory).");
  EXPECT_EQ(serial_error(), serial_not_opened);
  EXPECT_FALSE(sap_state().sap_link_open);
  EXPECT_EQ(com_device_path(3), "/dev/ttyS2");
}

TEST_F(SapSerial, BaudRatesRoundToTheDivisorAndZeroIsRefused) {
  for (auto [asked, got] : {std::pair<int32_t, uint32_t>{9600, 9600},
                            {100000, 115200},
                            {30000, 28800},
                            {115200, 115200},
                            {1000000, 115200}}) {
    ASSERT_EQ(sap_open_serial_baud(1, 9600), sap_ok);
    EXPECT_TRUE(serial_set_baud(asked));
    EXPECT_EQ(line.settings.baud, got) << asked;
  }
  for (int32_t bad : {0, -9600}) {
    ASSERT_EQ(sap_open_serial_baud(1, 9600), sap_ok);
    EXPECT_FALSE(serial_set_baud(bad));
    EXPECT_FALSE(serial_is_open());
  }
}

TEST_F(SapSerial, ReadThatTimesOutSays1234ThoughTheCharacterComesLater) {
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  line.unit_delay_us = 200'000;
  const uint8_t cmd[1] = {0x1D};
  sap_serial_send_frame(cmd, 1, 1);
  uint8_t c = 0;
  EXPECT_FALSE(serial_get_char(c, 1));  // 55 ms
  EXPECT_EQ(serial_error(), serial_read_timeout);
  clock.advance_ms(300);
  EXPECT_TRUE(serial_char_ready());
}

// Paced, a frame goes in one write, as a UART sends it at the line rate: a host held up while sending
// delays the whole frame and never opens a gap inside it. The frame is done when its CRC byte has left
// the line, and the reply is taken when its bytes would have come in after that.
TEST_F(SapSerial, PacedFramesGoWholeAndTakeTheirLineTime) {
  line.keeps_rate = false;
  line.unit_delay_us = 100;
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  ASSERT_EQ(line.settings.baud, 115200u);

  // Firmware version: a 4-byte frame (its CRC leaves the line at 348 us), its 5-byte reply (435 us) after it.
  uint64_t t0 = clock.peek_us();
  uint64_t writes = line.writes;
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
  EXPECT_EQ(line.writes - writes, 1u);
  EXPECT_EQ(clock.peek_us() - t0, 348u + 435u);

  // A long frame too: one write, done when the line has sent its bytes.
  std::vector<uint8_t> s(100, 0x55);
  t0 = clock.peek_us();
  const size_t first = line.host_bytes.size();
  writes = line.writes;
  sap_serial_send_frame(s.data(), s.size(), 15);
  EXPECT_EQ(line.writes - writes, 1u);
  EXPECT_EQ(line.host_bytes.size() - first, 103u);
  EXPECT_EQ(clock.peek_us() - t0, serial_line_time_us(103));
  EXPECT_EQ(serial_line_time_us(1152), 100'000u);
}

// A line without a rate of its own (SERIAL_PACING=0) gets the frame whole: no time passes but the drain's,
// and the unit still answers.
TEST_F(SapSerial, UnpacedLineTakesTheFrameWhole) {
  saptest::ScratchDesktop unpaced{"COM1=" + line.path + "\nSERIAL_PACING=0\n"};
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  EXPECT_EQ(sap_identify(), sap_ok);
  std::vector<uint8_t> s(100, 0x55);
  const uint64_t t0 = clock.peek_us();
  const size_t sent = line.host_bytes.size();
  sap_serial_send_frame(s.data(), s.size(), 15);
  EXPECT_EQ(clock.peek_us(), t0);
  EXPECT_EQ(line.host_bytes.size() - sent, 103u);
}

// A frame whose reply is read is not drained in between: the reply shows that it went out (a
// pseudo-terminal's queue empties only when the unit reads, looked for a millisecond at a time). The next
// frame drains what is owed first; a frame with no reply is drained at once.
TEST_F(SapSerial, AFrameWithAReplyIsNotDrainedBeforeTheReply) {
  saptest::ScratchDesktop unpaced{"COM1=" + line.path + "\nSERIAL_PACING=0\n"};
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  const uint64_t before = line.drains;
  EXPECT_EQ(sap_identify(), sap_ok);
  EXPECT_EQ(line.drains, before) << "drained before the reply";
  EXPECT_EQ(sap_identify(), sap_ok);
  EXPECT_EQ(line.drains, before + 1) << "the first frame's drain, owed, before the second";
  EXPECT_TRUE(sap_send_only({0x1D}, 1));
  EXPECT_EQ(line.drains, before + 3) << "the second's, then its own at once";
}

TEST_F(SapSerial, LongReplyUsesTheSixteenBitLengthAndTextIsCutTo255) {
  line.unit.identity.identity = "QVN" + std::string(297, 'x');
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  ASSERT_TRUE(sap_send_receive({0x0B}, 1));
  EXPECT_EQ(sap_state().sap_reply_length, 300u);
  EXPECT_EQ(sap_reply_text().size(), 255u);
  EXPECT_EQ(sap_state().sap_reply_length, 255u);
}

TEST_F(SapSerial, ReplyAnnouncingMoreThanTheBufferIsRefused) {
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  line.hook = [](Dir d, std::vector<uint8_t>& b, uint64_t i) {
    if (d == Dir::ToHost && i < 3) b[0] = i == 0 ? 0x00 : i == 1 ? 0x30 : 0x00;  // 12288 bytes
    return Fate{};
  };
  EXPECT_FALSE(sap_send_receive({0x1D}, 1));
  EXPECT_EQ(sap_state().sap_reply_length, 0u);
  EXPECT_EQ(sap_reply_text(), "");
}

struct SerialFault {
  const char* name;
  Dir dir;
  uint64_t at;  // byte index in that direction, counted from the command's first byte
  Fate fate;
  int flip = 0;  // XOR into the byte
  bool succeeds;
};

TEST_F(SapSerial, FaultMatrixEndsRightOrClearlyAndTheNextCommandReadsItsOwnReply) {
  // Firmware version request: 03 01 1D crc; reply 04 '6' '.' '0' '5'.
  const SerialFault cases[] = {
      {"request length dropped", Dir::ToUnit, 0, {true}, 0, false},
      {"request CRC dropped", Dir::ToUnit, 3, {true}, 0, false},
      {"request command corrupted", Dir::ToUnit, 2, {}, 0x40, false},
      {"request CRC corrupted", Dir::ToUnit, 3, {}, 0x01, false},
      {"request length corrupted", Dir::ToUnit, 0, {}, 0x10, false},
      {"request byte duplicated", Dir::ToUnit, 1, {false, 0, 2}, 0, false},
      {"reply length dropped", Dir::ToHost, 0, {true}, 0, false},
      {"reply truncated", Dir::ToHost, 4, {true}, 0, false},
      {"reply late past the time-out", Dir::ToHost, 0, {false, 1'080'000}, 0, false},
      {"reply late inside the time-out", Dir::ToHost, 0, {false, 500'000}, 0, true},
      {"reply byte duplicated", Dir::ToHost, 4, {false, 0, 2}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(sap_open_serial(1), sap_ok);
    const uint64_t base_unit = line.to_unit, base_host = line.to_host;
    line.hook = [&](Dir d, std::vector<uint8_t>& b, uint64_t i) {
      const uint64_t rel = i - (d == Dir::ToUnit ? base_unit : base_host);
      if (d != c.dir || rel != c.at) return Fate{};
      b[0] ^= uint8_t(c.flip);
      return c.fate;
    };
    const uint64_t before = line.unit.counters.commands;
    std::string text;
    const uint64_t t0 = clock.peek_us();
    const int r = sap_read_firmware_version(text, 10);
    EXPECT_LE(clock.peek_us() - t0, 6'000'000u);
    EXPECT_LE(line.unit.counters.commands - before, 1u);
    EXPECT_EQ(r == sap_ok, c.succeeds);
    EXPECT_EQ(text, c.succeeds ? "6.05" : "");
    line.hook = nullptr;
    EXPECT_EQ(sap_read_identity(text, 255), sap_ok);
    EXPECT_EQ(text, line.unit.identity.identity);
  }
}

}  // namespace
