// The programmer link against a real `zdbsim programmer` on loopback UDP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "sap_fixture.h"
#include "tests/common/zdbsim_process.h"

using namespace zdb;
using namespace zdb::links;
using zdb::test::ZdbsimProcess;

namespace {

class E2ESapZdbsim : public saptest::SapTest {
 protected:
  void SetUp() override {
    SapTest::SetUp();
    platform::set_clock(nullptr);  // a real process answers in real time
    platform::set_udp_stack(&udp);
    platform::set_serial_stack(&serial);
  }
  platform::PosixUdpStack udp;
  platform::TermiosSerialStack serial;
};

TEST_F(E2ESapZdbsim, DiscoveryAndCommandsOverLoopbackUdp) {
  ZdbsimProcess sim({"--device", "mpc5554", "--udp", "0", "--units", "10"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  const uint16_t port = uint16_t(std::stoi(ready.substr(14)));
  ethernet_start_with(0, port, "127.255.255.255");
  ASSERT_TRUE(udp_is_active());
  ASSERT_EQ(sap_discover(), 10u);
  const auto& t = sap_state().sap_device_table;
  EXPECT_EQ(t[1].ip_text, "127.0.0.10");
  EXPECT_EQ(t[2].ip_text, "127.0.0.2");
  EXPECT_EQ(t[2].mac_text, "00:50:C2:5A:00:02");

  ASSERT_EQ(sap_open_ethernet("127.0.0.2"), sap_ok);
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
  std::vector<uint8_t> data(500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  EXPECT_EQ(sap_write_memory(0xF0000100, 500, data.data()), 1);

  // The unit goes away: the next exchange fails, in bounded time, and reads nothing.
  sim.stop();
  int status = -1;
  EXPECT_FALSE(udp_transact({0x1D}, 1, 100, false, status));
  EXPECT_EQ(status, udp_no_ack);
  EXPECT_EQ(sap_reply_text(), "");
}

TEST_F(E2ESapZdbsim, CommandsOverThePseudoTerminalAndAClearEndWhenItGoes) {
  const std::string link = "/tmp/zdb-sap-com1-" + std::to_string(::getpid());
  // A pseudo-terminal keeps no pace: the kernel hands bytes on when its worker runs, so on a loaded machine
  // a paced frame's gaps shrink or grow on the way and the unit sees broken frames. Frames go whole here,
  // as for any line without a rate of its own (pacing and its restarts are tested on simulated time).
  saptest::ScratchDesktop desk("COM1=" + link + "\nSERIAL_PACING=0\n");
  ZdbsimProcess sim({"--device", "mpc5554", "--pty", link});
  ASSERT_EQ(sim.line(), "pty " + link);
  ASSERT_EQ(sap_open_serial(1), sap_ok);
  EXPECT_EQ(sap_identify(), sap_ok);
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
  // A group-15 status read answers a word and the acknowledge.
  ASSERT_TRUE(sap_send_receive({100}, 15));
  ASSERT_EQ(sap_state().sap_reply_length, 3u);
  EXPECT_EQ(sap_state().sap_reply_buffer[2], 0xEE);

  sim.stop();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
}

}  // namespace
