#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

using namespace zdb::platform;

namespace {

std::unique_ptr<UdpEndpoint> open_at(const std::string& ip, uint16_t port, bool fallback = false) {
  PosixUdpStack stack;
  std::string error;
  auto e = stack.open(ip, port, fallback, error);
  EXPECT_TRUE(e) << error;
  return e;
}

TEST(PosixUdp, DeliversWithSourceAndTimesOutAtTheDeadline) {
  auto a = open_at("127.0.0.1", 0), b = open_at("127.0.0.1", 0);
  ASSERT_TRUE(a && b);
  const uint8_t msg[3] = {1, 2, 3};
  ASSERT_TRUE(a->send_to("127.0.0.1", b->local_port(), msg, 3));
  uint8_t buf[16];
  size_t n = 0;
  UdpSource from;
  const uint64_t soon = zdb::platform::clock().now_us() + 500'000;
  ASSERT_EQ(b->receive(buf, sizeof buf, soon, n, from), UdpReceive::Datagram);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(from.ip, "127.0.0.1");
  EXPECT_EQ(from.port, a->local_port());

  const uint64_t t0 = zdb::platform::clock().now_us();
  EXPECT_EQ(b->receive(buf, sizeof buf, t0 + 30'000, n, from), UdpReceive::TimedOut);
  const uint64_t waited = zdb::platform::clock().now_us() - t0;
  EXPECT_GE(waited, 29'000u);
  EXPECT_LT(waited, 500'000u);
  EXPECT_TRUE(from.ip.empty());
}

TEST(PosixUdp, OversizeDatagramIsDroppedNotTruncated) {
  auto a = open_at("127.0.0.1", 0), b = open_at("127.0.0.1", 0);
  std::vector<uint8_t> big(9000, 0x55);
  ASSERT_TRUE(a->send_to("127.0.0.1", b->local_port(), big.data(), big.size()));
  const uint8_t small[2] = {9, 9};
  ASSERT_TRUE(a->send_to("127.0.0.1", b->local_port(), small, 2));
  std::vector<uint8_t> buf(8192);
  size_t n = 0;
  UdpSource from;
  const uint64_t d = zdb::platform::clock().now_us() + 500'000;
  EXPECT_EQ(b->receive(buf.data(), buf.size(), d, n, from), UdpReceive::Oversize);
  EXPECT_EQ(b->receive(buf.data(), buf.size(), d, n, from), UdpReceive::Datagram);
  EXPECT_EQ(n, 2u);
}

TEST(PosixUdp, TakenPortFallsBackToEphemeralOnlyWhenAsked) {
  auto first = open_at("127.0.0.1", 0);
  const uint16_t taken = first->local_port();
  PosixUdpStack stack;
  std::string error;
  EXPECT_EQ(stack.open("127.0.0.1", taken, false, error), nullptr);
  EXPECT_NE(error.find("bind"), std::string::npos);
  auto second = stack.open("127.0.0.1", taken, true, error);
  ASSERT_TRUE(second);
  EXPECT_NE(second->local_port(), taken);
  EXPECT_NE(second->local_port(), 0);
}

TEST(PosixUdp, FakeClockStillReachesItsDeadline) {
  FakeClock fake(1'000'000);
  set_clock(&fake);
  auto a = open_at("127.0.0.1", 0);
  uint8_t buf[4];
  size_t n;
  UdpSource from;
  EXPECT_EQ(a->receive(buf, 4, fake.peek_us() + 3000, n, from), UdpReceive::TimedOut);
  EXPECT_GE(fake.peek_us(), 1'003'000u);
  set_clock(nullptr);
}

TEST(IpText, DottedQuadOnly) {
  for (const char* ok : {"127.0.0.1", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(valid_ipv4_text(ok)) << ok;
  for (const char* bad : {"1..2.3.4", "1.2.3.256", "a.b.c.d", "1.2.3", "1.2.3.4.5", "", " 1.2.3.4"})
    EXPECT_FALSE(valid_ipv4_text(bad)) << bad;
}

struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    int s = -1;
    char name[256];
    if (openpty(&master, &s, name, nullptr, nullptr) == 0) {
      slave = name;
      ::close(s);
      fcntl(master, F_SETFL, O_NONBLOCK);
    }
  }
  ~PtyPair() {
    if (master >= 0) ::close(master);
  }
};

TEST(TermiosSerial, PtyCarriesBytesBothWaysAndToleratesMissingModemLines) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  TermiosSerialStack stack;
  std::string error;
  auto port = stack.open(pty.slave, error);
  ASSERT_TRUE(port) << error;
  ASSERT_TRUE(port->configure({115200, 'N', 8, 1}));
  EXPECT_EQ(port->baud(), 115200u);
  port->set_rts(true);  // a pty has no modem lines: the call may fail, nothing else happens
  EXPECT_EQ(port->line_errors(), 0);

  const uint8_t out[3] = {0x03, 0x01, 0x0B};
  ASSERT_TRUE(port->write(out, 3));
  port->drain(zdb::platform::clock().now_us() + 200'000);
  uint8_t got[8] = {};
  usleep(20'000);
  ASSERT_EQ(::read(pty.master, got, sizeof got), 3);
  EXPECT_EQ(got[2], 0x0B);

  EXPECT_FALSE(port->wait_input(zdb::platform::clock().now_us() + 20'000));
  const uint8_t reply[2] = {0x01, 0x51};
  ASSERT_EQ(::write(pty.master, reply, 2), 2);
  ASSERT_TRUE(port->wait_input(zdb::platform::clock().now_us() + 500'000));
  usleep(5'000);
  EXPECT_EQ(port->input_waiting(), 2u);
  port->flush_input();
  EXPECT_EQ(port->input_waiting(), 0u);
}

TEST(TermiosSerial, RatesWithoutConstantUseTermios2AndMissingDeviceGivesReason) {
  PtyPair pty;
  TermiosSerialStack stack;
  std::string error;
  auto port = stack.open(pty.slave, error);
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->configure({28800, 'N', 8, 1}));
  EXPECT_EQ(port->baud(), 28800u);
  EXPECT_EQ(stack.open("/dev/zdb-no-such-tty", error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(stack.open("/dev/null", error), nullptr);
}

}  // namespace
