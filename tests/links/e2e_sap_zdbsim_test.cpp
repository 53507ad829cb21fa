// The programmer link against a real `zdbsim programmer` on loopback UDP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sap_fixture.h"

extern char** environ;

using namespace zdb;
using namespace zdb::links;

namespace {

// zdbsim on a pipe: it ends when the pipe closes, so a crashed test leaves nothing behind.
class ZdbsimProcess {
 public:
  explicit ZdbsimProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> all{std::string(ZDB_BINARY_DIR) + "/bin/zdbsim", "programmer", "--lifetime", "60"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ZdbsimProcess() { stop(); }
  // The next line of its output, waiting at most two seconds.
  std::string line() {
    std::string s;
    char c;
    while (s.empty() || s.back() != '\n') {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0 || read(stdout_, &c, 1) != 1) return s;
      s += c;
    }
    s.pop_back();
    return s;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(stdin_);
    close(stdout_);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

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
  saptest::ScratchDesktop desk("COM1=" + link + "\n");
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
