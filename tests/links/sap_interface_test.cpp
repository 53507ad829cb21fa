// The programmer command layer's own rules: chunking, time-outs, texts, link opening, exceptions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sap_fixture.h"

using namespace zdb;
using namespace zdb::links;
using saptest::Dir;
using saptest::Fate;
using saptest::SapEthernet;

namespace {

// Fills n bytes with i*7+1 kept to eight bits (1, 8, 15, ...). Chunks start 228 and 456 bytes in,
// not at multiples of the 256-byte period, so neighbouring chunks differ and a chunk written at
// the wrong offset fails the memory check.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7 + 1);
  return d;
}

// Address and length of each 0x07 command sent.
std::vector<std::pair<uint32_t, uint32_t>> writes_sent(const saptest::FakeNetwork& net) {
  // Keeps only sent datagrams of at least 12 bytes whose bytes 4 and 5 are 2 and 0x07. It reads a
  // big-endian address from bytes 6 to 9 and a big-endian length from bytes 10 and 11, so 00 00 01
  // 00 followed by 00 E4 gives address 0x100 and length 228.
  std::vector<std::pair<uint32_t, uint32_t>> w;
  for (const auto& d : net.sent)
    if (d.size() >= 12 && d[4] == 2 && d[5] == 0x07)
      w.push_back(
          {uint32_t(d[6]) << 24 | uint32_t(d[7]) << 16 | uint32_t(d[8]) << 8 | d[9], uint32_t(d[10]) << 8 | d[11]});
  return w;
}

// 500 bytes go as 228 + 228 + 44, each chunk addressed right after the one before. A refused chunk
// ends the write with 0 and sends nothing more. A zero length returns 0 without sending.
TEST_F(SapEthernet, WriteMemoryGoesIn228ByteChunksAndStopsAtAZeroReply) {
  auto& unit = open_unit();
  const auto data = pattern(500);
  const uint32_t at = sim::ProgrammerUnit::memory_base + 0x100;
  EXPECT_EQ(sap_write_memory(at, 500, data.data()), 1);
  EXPECT_EQ(writes_sent(net), (std::vector<std::pair<uint32_t, uint32_t>>{{at, 228}, {at + 228, 228}, {at + 456, 44}}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), unit.memory.begin() + 0x100));

  net.sent.clear();
  EXPECT_EQ(sap_write_memory(0x10000000, 500, data.data()), 0);  // not the unit's memory: 0 after the first chunk
  EXPECT_EQ(writes_sent(net).size(), 1u);
  net.sent.clear();
  EXPECT_EQ(sap_write_memory(at, 0, data.data()), 0);
  EXPECT_TRUE(net.sent.empty());
}

TEST_F(SapEthernet, TimedCommandsUseTheirTimeoutAndPutTheOldOnesBack) {
  open_unit();
  sap_set_usb_timeout(111);
  sap_set_serial_timeout(222);
  sap_set_ethernet_timeout(333);
  // Drops every DATA reply on its way to the host while ACKs still pass, so each attempt waits out
  // its full DATA time.
  net.hook = [](Dir d, std::vector<uint8_t>& b, uint64_t) {
    return Fate{d == Dir::ToHost && saptest::opcode_of(b) == udp_op_data};
  };
  const uint64_t t0 = clock.peek_us();
  EXPECT_EQ(sap_erase_block(3), 0);
  // Five attempts, each an ACK and then 2500 + 200 ms without DATA.
  EXPECT_NEAR(double(elapsed_since(t0)), 5 * 2'700'000.0, 5 * 1000.0);
  // Each link type's own time-out must be back after the timed command.
  EXPECT_EQ(sap_get_usb_timeout(), 111);
  EXPECT_EQ(sap_get_serial_timeout(), 222);
  EXPECT_EQ(sap_get_ethernet_timeout(), 333);
  std::string text = "x";
  // The identity read fails the same way and must also leave the ethernet and serial settings as
  // they were.
  EXPECT_EQ(sap_read_identity(text, 255), sap_no_communication);
  EXPECT_EQ(sap_get_ethernet_timeout(), 333);
  EXPECT_FALSE(sap_check_success());
  EXPECT_EQ(sap_get_serial_timeout(), 222);
}

// A unit that answers nothing is asked again after the short wait, doubling up to 250 ms (the ACK wait)
// while nothing comes back, for as long as five attempts of five 250 ms tries took (6.25 s); with a silent
// limit the exchange stops at the first try that ends past it. A unit that acknowledged but sends no DATA
// is asked for as long as five DATA waits took (identity: 5 x 950 ms), at waits doubling up to one of them.
TEST_F(SapEthernet, ASilentUnitIsGivenUpAtTheSilentLimit) {
  open_unit();
  // Each case gives the silent limit in ms, whether ACKs come back, the allowed elapsed range and
  // the most datagrams sent. At least five must go out in every case.
  struct cut_case {
    int32_t limit_ms;
    bool acks;
    uint64_t min_us, max_us, max_sends;
  } cases[] = {{0, false, 6'250'000, 6'500'000, 30},
               {3000, false, 3'000'000, 3'250'000, 17},
               {3000, true, 4'750'000, 5'750'000, 12}};
  for (const cut_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit_ms) + (c.acks ? " acknowledged" : " silent"));
    // Set directly in the shared state, where it stays until the next case sets its own.
    sap_state().silent_limit_ms = c.limit_ms;
    const bool acks = c.acks;
    net.hook = [acks](Dir d, std::vector<uint8_t>& b, uint64_t) {
      // Silent cases drop everything sent to the unit. Acknowledged cases let requests through and
      // drop only DATA coming back.
      return Fate{d == Dir::ToUnit ? !acks : saptest::opcode_of(b) == udp_op_data};
    };
    net.sent.clear();
    const uint64_t t0 = clock.peek_us();
    std::string text;
    EXPECT_EQ(sap_read_identity(text, 255), sap_no_communication);
    EXPECT_LE(net.sent.size(), c.max_sends);
    EXPECT_GE(net.sent.size(), 5u);
    EXPECT_GE(elapsed_since(t0), c.min_us);
    EXPECT_LE(elapsed_since(t0), c.max_us);
  }
}

TEST_F(SapEthernet, IdentityMustStartWithQvn) {
  // The identity is checked while opening. A reply without the required prefix leaves the link
  // closed with no link type.
  auto& unit = net.add_unit("127.0.0.1", board);
  unit.identity.identity = "XYZ,other";
  EXPECT_EQ(sap_open_ip("127.0.0.1", 8738), sap_ip_not_found);
  EXPECT_FALSE(sap_state().sap_link_open);
  EXPECT_EQ(sap_state().sap_link_type, sap_link_none);
  unit.identity.identity = "QVN,fine";
  // Spaces around the address text are accepted.
  EXPECT_EQ(sap_open_ip(" 127.0.0.1 ", 8738), sap_ok);
  // The link is marked ethernet by hand so sap_identify talks to the unit. A two-character
  // identity, shorter than the prefix, gives sap_no_serial.
  set_sap_ip("127.0.0.1");
  sap_state().sap_link_type = sap_link_ethernet;
  unit.identity.identity = "QV";
  EXPECT_EQ(sap_identify(), sap_no_serial);
}

TEST_F(SapEthernet, IpTextsAreCheckedBeforeUse) {
  // Each malformed text gives sap_ip_not_found and a message line naming it. A whitespace-only
  // text is refused too, and none of them puts a datagram on the network.
  for (const char* bad : {"1..2.3.4", "1.2.3.256", "abc"}) {
    EXPECT_EQ(sap_open_ip(bad, 8738), sap_ip_not_found) << bad;
    EXPECT_EQ(saptest::output_lines().back(), std::string("Invalid IP Address ") + bad);
  }
  EXPECT_EQ(sap_open_ip("   ", 8738), sap_ip_not_found);
  EXPECT_TRUE(net.sent.empty());
}

TEST(SapTexts, CountersMacAndByteTexts) {
  // 3725 s is 1 h 2 min 5 s, shown as 01h02m with the seconds dropped. 90000 s is 25 h and shows
  // as 01h00m, so hours wrap at 24.
  EXPECT_EQ(format_counter_hours(3725), "01h02m");
  EXPECT_EQ(format_counter_hours(90000), "01h00m");
  EXPECT_EQ(format_counter_hours(86399), "23h59m");
  const uint8_t mac[6] = {0, 0x1A, 0xFF, 0x10, 0x02, 0xC3};
  EXPECT_EQ(format_mac_text(mac), "00:1A:FF:10:02:C3");
  // Words and dwords go high byte first, each byte as its character. Error 18 has no text and
  // gives nullptr.
  EXPECT_EQ(word_to_bytes_text(0x4142), "AB");
  EXPECT_EQ(dword_to_bytes_text(0x41424344), "ABCD");
  EXPECT_EQ(byte_to_text(0x5A), "Z");
  EXPECT_STREQ(sap_error_text(12), "The device is locked by another user.");
  EXPECT_EQ(sap_error_text(18), nullptr);
}

// Reports two units and accepts any unit number up to 2. Each exchange records its payload and
// answers with the same four characters, unless told to throw.
class RecordingUsb : public sap_usb_link_service {
 public:
  int opened = -1;
  bool throw_on_exchange = false;
  std::vector<std::vector<uint8_t>> payloads;
  int unit_count() override { return 2; }
  bool open_unit(int unit) override {
    opened = unit;
    return unit <= 2;
  }
  void close() override {}
  result exchange(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply, int32_t, bool) override {
    if (throw_on_exchange) throw std::runtime_error("pipe broke");
    payloads.push_back(payload);
    reply = {'6', '.', '0', '5'};
    return ok;
  }
};

class SapUsb : public saptest::SapTest {
 protected:
  void SetUp() override {
    SapTest::SetUp();
    // Installed after the base set-up so every test here runs against the recording link.
    sap_usb_link.install(usb);
  }
  RecordingUsb usb;
};

TEST_F(SapUsb, UnitsOutsideOneToNineteenOpenUnitOne) {
  // Numbers outside 1..19 open unit 1. Unit 3 is refused by the recording link, so the open fails
  // and the link stays closed.
  for (int unit : {0, 25, -3}) {
    EXPECT_EQ(sap_open_usb(unit), sap_ok);
    EXPECT_EQ(usb.opened, 1);
  }
  EXPECT_EQ(sap_open_usb(2), sap_ok);
  EXPECT_EQ(sap_open_usb(3), sap_no_usb);
  EXPECT_FALSE(sap_state().sap_link_open);
  EXPECT_EQ(sap_usb_unit_count(), 2);
}

TEST_F(SapUsb, WithoutAUsbLinkOpeningSaysWhyAndTheBuildsStandInListsNone) {
  sap_usb_link.uninstall();
  EXPECT_EQ(sap_open_usb(1), sap_open_exception);
  EXPECT_EQ(saptest::output_lines().back(),
            "USB Opening Exception - Internal error: the programmer's USB link is not installed.");
  // A link reporting no units gives a count of 0 and makes opening report no unit rather than an
  // exception.
  no_sap_usb_link none;
  sap_usb_link.install(none);
  EXPECT_EQ(sap_usb_unit_count(), 0);
  EXPECT_EQ(sap_open_usb(1), sap_no_usb);
}

TEST_F(SapUsb, PacketCarriesTheGroupFirstAndExceptionsEndInOneLine) {
  ASSERT_EQ(sap_open_usb(1), sap_ok);
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
  // The payload is group byte 1, then the command byte. The reply's characters become the text.
  EXPECT_EQ(usb.payloads.back(), (std::vector<uint8_t>{1, 0x1D}));
  usb.throw_on_exchange = true;
  // A thrown exchange clears the text, reports no communication and writes exactly one output line
  // with the exception's message.
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_no_communication);
  EXPECT_EQ(text, "");
  const auto lines = saptest::output_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SapInterface Exception - pipe broke");
}

TEST_F(SapUsb, NoLinkOpenTouchesNothing) {
  // With no link open nothing reaches the recording link, and the query text reads none.
  EXPECT_FALSE(sap_send_receive({0x0B}, 1));
  sap_reset(500);
  EXPECT_TRUE(usb.payloads.empty());
  std::string text;
  sap_query_text(text, 60);
  EXPECT_EQ(text, "none");
}

}  // namespace
