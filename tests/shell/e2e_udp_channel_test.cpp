// The UDP remote run-control channel on loopback: a peer socket sends requests and reads the
// replies; the channel's timers are ticked by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/fake_services.h"
#include "common/test_wiring.h"
#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/target_commands.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/udp_channel.h"
#include "ppc/run_commands.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "tests/common/zdbsim_process.h"
#include "commands/dispatchers.h"

using namespace zdb;

namespace {

struct fake_channel_window final : shell::udp_channel_view {
  bool timer1 = false, timer2 = false, shown = false;
  bool runs_timers() override { return true; }
  void log_changed() override {}
  void set_timer1(bool on) override { timer1 = on; }
  void set_timer2(bool on) override { timer2 = on; }
  void show_window(bool visible) override { shown = visible; }
};

class E2EUdpChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_udp_stack(&stack);
    shell::reset_udp_channel();
    shell::udp_channel_window.install(window);
    std::string error;
    peer = stack.open("127.0.0.1", 0, false, error);
    ASSERT_TRUE(peer) << error;
    shell::open_udp_channel(0);  // port 0 is never bound
    EXPECT_FALSE(shell::udp_channel().udp_socket);
    // An ephemeral port for the channel: ask the stack for one, then bind the channel to it.
    auto probe = stack.open("127.0.0.1", 0, false, error);
    port = probe->local_port();
    probe.reset();
    shell::open_udp_channel(port);
    ASSERT_TRUE(shell::udp_channel().udp_socket);
    EXPECT_TRUE(window.timer1);
  }
  void TearDown() override {
    shell::reset_udp_channel();
    platform::set_udp_stack(nullptr);
    shell::app_state.busy = false;
    shell::app_state.stop_requested = false;
    shell::console_state.key_waiting = false;
  }
  // Sends the bytes to the channel and runs Timer1 until it has taken them.
  void send(std::vector<uint8_t> bytes) {
    const size_t lines = shell::udp_channel().log.size();
    ASSERT_TRUE(peer->send_to("127.0.0.1", port, bytes.data(), bytes.size()));
    for (int i = 0; i < 200 && shell::udp_channel().log.size() == lines; ++i) {
      shell::udp_timer1_tick();
      if (shell::udp_channel().log.size() == lines) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(shell::udp_channel().log.size(), lines);
    EXPECT_TRUE(window.timer1);  // polling goes on
  }
  // The reply, or nothing within 100 ms.
  std::vector<uint8_t> reply() {
    std::array<uint8_t, 2000> b{};
    size_t n = 0;
    platform::UdpSource from;
    const auto r = peer->receive(b.data(), b.size(), platform::clock().now_us() + 100'000, n, from);
    if (r != platform::UdpReceive::Datagram) return {};
    return {b.begin(), b.begin() + long(n)};
  }
  std::vector<uint8_t> request(char letter, size_t length = 8) {
    std::vector<uint8_t> r(length, 0x55);
    r[0] = 0xAB;
    r[2] = uint8_t(peer->local_port() & 0xFF);
    r[3] = uint8_t(peer->local_port() >> 8);
    r[4] = 16;
    r[5] = 2;
    r[6] = 'M';
    r[7] = uint8_t(letter);
    return r;
  }

  platform::PosixUdpStack stack;
  std::unique_ptr<platform::UdpEndpoint> peer;
  fake_channel_window window;
  uint16_t port = 0;
};

TEST_F(E2EUdpChannel, GoRequestIsAcknowledgedAndRuns) {
  send(request('G'));
  const auto r = reply();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[6], 'A');
  EXPECT_EQ(r[2] | (r[3] << 8), port);
  EXPECT_EQ(r[0], 0xAB);
  EXPECT_EQ(shell::udp_channel().remote_command_text, "Go");
  EXPECT_TRUE(window.timer2);
  shell::udp_timer2_tick();
  EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  EXPECT_EQ(shell::command_window.status_text, "Ready");
  const auto& log = shell::udp_channel().log;
  EXPECT_EQ(log[log.size() - 2].rfind("Got Packet :       $AB:'.'", 0), 0u);
  EXPECT_EQ(log.back().rfind("Send Buffer : ", 0), 0u);
}

TEST_F(E2EUdpChannel, RunningTargetTakesOnlyStopAndABusyCommandGetsTheStopFlags) {
  test::fakes().target_status.on_target_running = [] { return true; };
  send(request('G'));
  EXPECT_EQ(reply().size(), 8u);  // acknowledged all the same
  EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  send(request('B'));
  EXPECT_EQ(reply().size(), 8u);
  EXPECT_EQ(shell::udp_channel().remote_command_text, "Stop");
  shell::app_state.busy = true;
  shell::udp_timer2_tick();
  EXPECT_TRUE(shell::console_state.key_waiting);
  EXPECT_TRUE(shell::app_state.stop_requested);
  EXPECT_TRUE(shell::udp_channel().remote_command_pending);
}

TEST_F(E2EUdpChannel, BadDatagramsGetNoReplyAndTheChannelStillAnswers) {
  auto not_request = request('G');
  not_request[6] = 'X';
  auto port_zero = request('G');
  port_zero[2] = port_zero[3] = 0;
  for (const auto& d : {not_request, std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}, port_zero,
                        std::vector<uint8_t>(1600, 0x10)}) {
    SCOPED_TRACE(d.size());
    send(d);
    EXPECT_TRUE(reply().empty());
    EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  }
  // A 40-byte request: its log line holds 255 characters of bytes, 19 of them whole.
  send(request('T', 40));
  EXPECT_EQ(reply().size(), 40u);
  const auto& log = shell::udp_channel().log;
  EXPECT_EQ(log[log.size() - 2].size(), std::string("Got Packet : ").size() + 255);
  // A flood, then a request that is answered.
  std::vector<uint8_t> junk(100, 0);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(peer->send_to("127.0.0.1", port, junk.data(), junk.size()));
  for (int i = 0; i < 60; ++i) shell::udp_timer1_tick();
  send(request('T'));
  EXPECT_EQ(reply().size(), 8u);
}

TEST_F(E2EUdpChannel, RefusedSenderAndPortInUse) {
  shell::udp_channel().allowed_peers = {"127.0.0.2"};
  send(request('G'));
  EXPECT_TRUE(reply().empty());
  EXPECT_EQ(shell::udp_channel().log.back(), "Datagram from 127.0.0.1 refused: not an allowed peer");
  EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  // The peer's own port is taken: the channel is not opened and says so in its log.
  shell::open_udp_channel(peer->local_port());
  EXPECT_FALSE(shell::udp_channel().udp_socket);
  EXPECT_FALSE(window.timer1);
  EXPECT_EQ(shell::udp_channel().log.back().rfind("Port ", 0), 0u);
}

// SYNCH opens the channel on a decimal port and shows its window on request.
TEST_F(E2EUdpChannel, SynchOpensOnTheGivenPort) {
  shell::load_target_command_table();
  auto synch = [](const std::string& line) {
    commands::dispatch_target_command(shell::parse_command_line(line, line));
  };
  shell::udp_channel().udp_socket.reset();
  synch("synch " + std::to_string(port) + " show");
  ASSERT_TRUE(shell::udp_channel().udp_socket);
  EXPECT_EQ(shell::udp_channel().udp_socket->local_port(), port);
  EXPECT_TRUE(window.shown);
  // A port outside 1..65535 is refused and the open channel stays as it was.
  for (const char* refused : {"synch 70000", "synch 0", "synch -1"}) {
    shell::command_outcome outcome(refused);
    synch(refused);
    const std::optional<std::string> failure = outcome.take_failure();
    outcome.finish();
    ASSERT_TRUE(shell::udp_channel().udp_socket) << refused;
    EXPECT_EQ(shell::udp_channel().udp_socket->local_port(), port) << refused;
    EXPECT_TRUE(window.shown) << refused;
    ASSERT_TRUE(failure) << refused;
    EXPECT_NE(failure->find("out of range"), std::string::npos) << refused;
  }
}

// Another program as the peer: python3's sockets on loopback, each step answered while the channel's
// Timer1 keeps polling.
class E2EUdpChannelPythonPeer : public E2EUdpChannel {
 protected:
  void SetUp() override {
    E2EUdpChannel::SetUp();
    python = std::make_unique<test::PipedChild>(std::vector<std::string>{
        "/usr/bin/python3", std::string(ZDB_SOURCE_DIR) + "/tests/shell/udp_peer.py", std::to_string(port)});
    const std::string ready = python->line(5000, nullptr);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "/usr/bin/python3 is needed";
    python_port = ready.substr(6);
  }
  // One step of the peer; its answer: "reply <hex>", "none" or "sent".
  std::string step(const std::string& what) {
    EXPECT_TRUE(python->write_line(what));
    return python->line(5000, [] { shell::udp_timer1_tick(); });
  }
  // The reply a request of that letter and length gets: the channel's own port, 'A', the rest kept.
  std::string acknowledged(char letter, size_t length) const {
    std::string hex = "AB55";
    char b[16];
    std::snprintf(b, sizeof b, "%02X%02X", port & 0xFF, port >> 8);
    hex += b;
    std::snprintf(b, sizeof b, "1002%02X%02X", 'A', letter);
    hex += b;
    for (size_t i = 8; i < length; ++i) hex += "55";
    return "reply " + hex;
  }
  std::unique_ptr<test::PipedChild> python;
  std::string python_port;
};

TEST_F(E2EUdpChannelPythonPeer, RequestsRunTheirCommandsInTheTargetsState) {
  // A Go while stopped: acknowledged with the channel's port, and "Go" runs on Timer2.
  EXPECT_EQ(step("request G 8"), acknowledged('G', 8));
  EXPECT_EQ(shell::udp_channel().remote_command_text, "Go");
  ASSERT_TRUE(shell::udp_channel().remote_command_pending);
  shell::udp_timer2_tick();
  EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  // While running, Go and Step are acknowledged but run nothing; B asks for Stop, and a command still
  // busy takes it as a key and a stop request.
  bool running = true;
  test::fakes().target_status.on_target_running = [&] { return running; };
  EXPECT_EQ(step("request G 8"), acknowledged('G', 8));
  EXPECT_EQ(step("request T 8"), acknowledged('T', 8));
  EXPECT_FALSE(shell::udp_channel().remote_command_pending);
  EXPECT_EQ(step("request B 8"), acknowledged('B', 8));
  EXPECT_EQ(shell::udp_channel().remote_command_text, "Stop");
  shell::app_state.busy = true;
  shell::udp_timer2_tick();
  EXPECT_TRUE(shell::console_state.key_waiting);
  EXPECT_TRUE(shell::app_state.stop_requested);
  shell::app_state.busy = false;
  running = false;
  // A 40-byte request comes back whole; its log line is cut to 255 characters of bytes.
  EXPECT_EQ(step("request T 40"), acknowledged('T', 40));
  const auto& log = shell::udp_channel().log;
  EXPECT_EQ(log[log.size() - 2].size(), std::string("Got Packet : ").size() + 255);
}

TEST_F(E2EUdpChannelPythonPeer, WhatIsNoRequestGetsNoReplyAndTheChannelStillAnswers) {
  auto nothing_runs = [] { return !shell::udp_channel().remote_command_pending; };
  for (const char* bad : {"from2 G",                         // not an allowed peer
                          "raw -",                           // empty
                          "raw AB55",                        // short
                          "raw AB550000100258471122",        // not a request ('X')
                          "request G 8 0",                   // reply port 0
                          "request G 1600"}) {               // longer than the buffer
    SCOPED_TRACE(bad);
    EXPECT_EQ(step(bad), "none");
    EXPECT_TRUE(nothing_runs());
  }
  EXPECT_EQ(shell::udp_channel().log.back(), "Datagram too long from 127.0.0.1, ignored");
  EXPECT_TRUE(std::any_of(shell::udp_channel().log.begin(), shell::udp_channel().log.end(), [](const std::string& l) {
    return l == "Datagram from 127.0.0.2 refused: not an allowed peer";
  }));
  // A flood of every awkward size, then a request: answered once the flood is read.
  EXPECT_EQ(step("flood 400"), "sent");
  EXPECT_EQ(step("request T 8 own 3000"), acknowledged('T', 8));
  EXPECT_EQ(shell::udp_channel().remote_command_text, "Step");
  EXPECT_LE(shell::udp_channel().log.size(), shell::udp_log_capacity);
  // The peer's port is taken: the channel does not open on it and says so.
  shell::open_udp_channel(uint16_t(std::stoi(python_port)));
  EXPECT_FALSE(shell::udp_channel().udp_socket);
  EXPECT_EQ(shell::udp_channel().log.back().rfind("Port " + python_port + " not opened: ", 0), 0u)
      << shell::udp_channel().log.back();
}

}  // namespace
