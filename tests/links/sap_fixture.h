/*
 * Datagrams the host sends pass through FakeEndpoint::send_to into FakeNetwork::send. That runs
 * the hook, hands the bytes to each addressed unit's UDP face, and queues the face's answers in
 * the host endpoint's inbox in arrival order. Nothing sleeps: FakeEndpoint::receive and
 * FakeSerialLine::wait_input move the shared FakeClock forward to the next arrival or to the
 * deadline. FakeSerialLine does for a serial device, byte by byte, what FakeNetwork does for
 * datagrams. SapTest installs the clock, dialogs and output window and resets the link state
 * around each test, and SapEthernet adds the network and starts Ethernet on it.
 */
#pragma once
// The programmer link against simulated units in this process, on simulated time: an in-process UDP
// network and serial line with a fault hook on every datagram and byte, both directions.
#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_wiring.h"
#include "links/sap_discovery.h"
#include "links/sap_ethernet.h"
#include "links/sap_interface.h"
#include "links/sap_serial.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "sim/programmer.h"
#include "sim/sim_cable.h"

namespace saptest {

using namespace zdb;

// ToUnit is what the host sends and ToHost is what a unit answers, and both the network and the
// serial line pass this to the hook.
enum class Dir { ToUnit, ToHost };

// What happens to one datagram or byte: delivered after `delay_us`, dropped, or delivered `copies` times.
struct Fate {
  bool drop = false;
  uint64_t delay_us = 0;
  // A count of 0 delivers nothing, as a drop does. On the network, extra copies arrive 10 µs
  // apart.
  int copies = 1;
};
using FaultHook = std::function<Fate(Dir, std::vector<uint8_t>& bytes, uint64_t index)>;

// An entry waiting in the host's inbox: its arrival time on the simulated clock, its bytes and its
// sender.
struct Arrival {
  uint64_t at_us;
  std::vector<uint8_t> bytes;
  platform::UdpSource from;
};

class FakeNetwork;

// The host's socket on the fake network. Sends are logged and routed through the network, and
// receives are served from `inbox`.
class FakeEndpoint : public platform::UdpEndpoint {
 public:
  FakeEndpoint(FakeNetwork& net, uint16_t port) : net_(net), port_(port) {}
  ~FakeEndpoint() override;
  uint16_t local_port() const override { return port_; }
  bool send_to(const std::string& ip, uint16_t port, const uint8_t* data, size_t length) override;
  void set_broadcast(bool on) override { broadcast_ = on; }
  platform::UdpReceive receive(uint8_t* buffer, size_t capacity, uint64_t deadline_us, size_t& length,
                               platform::UdpSource& from) override;
  // Tests push datagrams from strangers here directly, which bypasses the hook. deliver_to_host
  // keeps the inbox in time order, but a direct push_back does not, so tests push in increasing
  // time.
  std::deque<Arrival> inbox;
  bool broadcast_ = false;

 private:
  FakeNetwork& net_;
  uint16_t port_;
};

class FakeNetwork : public platform::UdpStack {
 public:
  explicit FakeNetwork(platform::FakeClock& clock) : clock(clock) {}
  // Each open makes the new endpoint the host, and a local port of 0 becomes 50000. The error
  // string is never set.
  std::unique_ptr<platform::UdpEndpoint> open(const std::string&, uint16_t local_port, bool, std::string&) override {
    auto e = std::make_unique<FakeEndpoint>(*this, local_port ? local_port : 50000);
    host = e.get();
    return e;
  }

  // Unit k answers on 127.0.0.k:port.
  sim::ProgrammerUnit& add_unit(const std::string& ip, std::shared_ptr<sim::Board> board) {
    // The map's operator[] creates or replaces the entry. The unit number is the map size after
    // insertion, so the first unit added is 1.
    auto& u = units[ip];
    u.unit = std::make_unique<sim::ProgrammerUnit>(board, unsigned(units.size()));
    u.face = std::make_unique<sim::ProgrammerUdpFace>(*u.unit);
    return *u.unit;
  }

  // The hook sees, and may edit, a copy of the bytes. The datagram is lost if the hook drops it or
  // no host endpoint exists. Each copy goes in after every entry due at the same time or earlier,
  // so equal times keep their order.
  void deliver_to_host(Arrival a) {
    std::vector<uint8_t> bytes = a.bytes;
    Fate f = hook ? hook(Dir::ToHost, bytes, to_host++) : Fate{};
    if (f.drop || !host) return;
    for (int c = 0; c < f.copies; ++c) {
      Arrival copy{a.at_us + latency_us + f.delay_us + uint64_t(c) * 10, bytes, a.from};
      auto it = host->inbox.begin();
      while (it != host->inbox.end() && it->at_us <= copy.at_us) ++it;
      host->inbox.insert(it, copy);
    }
  }

  void send(const std::string& ip, const uint8_t* d, size_t n, bool broadcast) {
    std::vector<uint8_t> bytes(d, d + n);
    Fate f = hook ? hook(Dir::ToUnit, bytes, to_unit++) : Fate{};
    if (f.drop) return;
    const uint64_t at = clock.peek_us() + latency_us + f.delay_us;
    for (int c = 0; c < f.copies; ++c) {
      if (broadcast && ip == "127.255.255.255") {
        // Our own broadcast comes back to us as well.
        deliver_to_host({at, bytes, {"127.0.0.1", host ? host->local_port() : uint16_t(0)}});
        // Each copy is answered again, so a duplicated request reaches the unit's face twice.
        for (auto& [uip, u] : units) answer(uip, u, bytes, at);
      } else if (auto it = units.find(ip); it != units.end()) {
        answer(ip, it->second, bytes, at);
      }
    }
  }

  struct Unit {
    std::unique_ptr<sim::ProgrammerUnit> unit;
    std::unique_ptr<sim::ProgrammerUdpFace> face;
    uint64_t busy_us = 0;  // the unit's own time to answer
  };

  // The face hears the request as coming from host_ip. Each reply is timed at arrival plus busy_us
  // and goes through deliver_to_host, and so through the hook again in the ToHost direction.
  void answer(const std::string& ip, Unit& u, const std::vector<uint8_t>& bytes, uint64_t at) {
    std::vector<std::vector<uint8_t>> out;
    u.face->receive(host_ip, bytes.data(), bytes.size(), out);
    for (auto& o : out) deliver_to_host({at + u.busy_us, o, {ip, device_port}});
  }

  platform::FakeClock& clock;
  FakeEndpoint* host = nullptr;
  std::string host_ip = "127.0.0.1";
  uint16_t device_port = 8738;
  uint64_t latency_us = 100;
  std::map<std::string, Unit> units;
  FaultHook hook;
  // These counts are passed to the hook as its index, one per datagram or byte in each direction.
  uint64_t to_unit = 0, to_host = 0;
  std::vector<std::vector<uint8_t>> sent;  // every datagram the host sent
};

// Clearing the pointer makes later deliveries drop the datagram instead of writing into an
// endpoint that no longer exists.
inline FakeEndpoint::~FakeEndpoint() {
  if (net_.host == this) net_.host = nullptr;
}

// The port is ignored, since units are found by IP alone. The send reports success even when the
// hook drops the datagram.
inline bool FakeEndpoint::send_to(const std::string& ip, uint16_t, const uint8_t* data, size_t length) {
  net_.sent.emplace_back(data, data + length);
  net_.send(ip, data, length, broadcast_);
  return true;
}

// Only the front entry is checked. If the inbox is empty or the front arrives after the deadline,
// the clock moves to the deadline (never backwards) and the call times out. Otherwise the clock
// moves to the arrival time. A datagram larger than the capacity is still taken off the inbox, so
// Oversize loses it and leaves length 0.
inline platform::UdpReceive FakeEndpoint::receive(uint8_t* buffer, size_t capacity, uint64_t deadline_us,
                                                  size_t& length, platform::UdpSource& from) {
  length = 0;
  from = {};
  auto& clock = net_.clock;
  if (inbox.empty() || inbox.front().at_us > deadline_us) {
    if (clock.peek_us() < deadline_us) clock.advance_us(deadline_us - clock.peek_us());
    return platform::UdpReceive::TimedOut;
  }
  Arrival a = std::move(inbox.front());
  inbox.pop_front();
  if (a.at_us > clock.peek_us()) clock.advance_us(a.at_us - clock.peek_us());
  if (a.bytes.size() > capacity) return platform::UdpReceive::Oversize;
  std::copy(a.bytes.begin(), a.bytes.end(), buffer);
  length = a.bytes.size();
  from = a.from;
  return platform::UdpReceive::Datagram;
}

// A serial line to one simulated unit: bytes take one character time each way.
class FakeSerialLine : public platform::SerialStack, public platform::SerialDevice {
 public:
  // The line's one simulated unit is unit 1.
  FakeSerialLine(platform::FakeClock& clock, std::shared_ptr<sim::Board> board)
      : clock(clock), unit(board, 1), face(unit) {}

  // Every device name tried is recorded in `opened`, and only `path` opens. The returned Handle
  // only forwards to this line, so the line must outlive it.
  std::unique_ptr<platform::SerialDevice> open(const std::string& device, std::string& error) override {
    opened.push_back(device);
    if (device != path) {
      error = "No such file or directory";
      return nullptr;
    }
    struct Handle : platform::SerialDevice {
      FakeSerialLine& l;
      explicit Handle(FakeSerialLine& l) : l(l) {}
      bool configure(const platform::SerialSettings& s) override { return l.configure(s); }
      uint32_t baud() const override { return l.baud(); }
      bool write(const uint8_t* d, size_t n) override { return l.write(d, n); }
      size_t read(uint8_t* d, size_t c) override { return l.read(d, c); }
      size_t input_waiting() override { return l.input_waiting(); }
      size_t output_waiting() override { return 0; }
      void flush_input() override { l.flush_input(); }
      void flush_output() override {}
      bool set_rts(bool) override { return false; }
      bool set_dtr(bool) override { return false; }
      bool modem_lines(bool&, bool&) override { return false; }
      int line_errors() override { return 0; }
      bool wait_input(uint64_t deadline) override { return l.wait_input(deadline); }
      bool drain(uint64_t deadline) override { return l.drain(deadline); }
    };
    return std::make_unique<Handle>(*this);
  }

  bool configure(const platform::SerialSettings& s) override {
    settings = s;
    return true;
  }
  uint32_t baud() const override { return settings.baud; }
  // One character is ten bit times: at 9600 baud, 10 000 000 / 9600 gives 1041 µs. A baud of 0
  // falls back to 9600.
  uint64_t char_us() const { return 10'000'000ull / (settings.baud ? settings.baud : 9600); }

  // Each host byte is logged with its time, run through the hook, and fed to the unit's face, once
  // per copy. Replies are timed from now plus one character time plus unit_delay_us.
  bool write(const uint8_t* d, size_t n) override {
    ++writes;
    for (size_t i = 0; i < n; ++i) {
      std::vector<uint8_t> b{d[i]};
      host_bytes.push_back(d[i]);
      host_times.push_back(clock.peek_us());
      Fate f = hook ? hook(Dir::ToUnit, b, to_unit++) : Fate{};
      if (f.drop) continue;
      std::vector<uint8_t> out;
      // The in-process line sees every byte as it comes: the time up to it was quiet.
      face.line_quiet(clock.peek_us() + f.delay_us);
      for (int c = 0; c < f.copies; ++c) face.receive(b.data(), b.size(), clock.peek_us() + f.delay_us, out);
      uint64_t at = clock.peek_us() + char_us() + unit_delay_us;
      for (uint8_t r : out) {
        std::vector<uint8_t> rb{r};
        Fate g = hook ? hook(Dir::ToHost, rb, to_host++) : Fate{};
        // This comes before the drop check, so a dropped reply byte still uses up its character
        // time.
        if (keeps_rate) at += char_us();
        if (g.drop) continue;
        // A line keeps its order: a late byte holds up the ones behind it.
        at += g.delay_us;
        for (int c = 0; c < g.copies; ++c)
          input.push_back({std::max(at, input.empty() ? 0 : input.back().first), rb[0]});
      }
    }
    return true;
  }
  // Only bytes whose time has come are returned. Later ones stay queued.
  size_t read(uint8_t* d, size_t cap) override {
    size_t n = 0;
    while (n < cap && !input.empty() && input.front().first <= clock.peek_us()) {
      d[n++] = input.front().second;
      input.pop_front();
    }
    return n;
  }
  size_t input_waiting() override {
    size_t n = 0;
    for (auto& b : input)
      if (b.first <= clock.peek_us()) ++n;
    return n;
  }
  size_t output_waiting() override { return 0; }
  // Only bytes that have already arrived are discarded. Bytes still on their way come in
  // afterwards.
  void flush_input() override {
    while (!input.empty() && input.front().first <= clock.peek_us()) input.pop_front();
  }
  void flush_output() override {}
  bool set_rts(bool) override { return false; }
  bool set_dtr(bool) override { return false; }
  bool modem_lines(bool&, bool&) override { return false; }
  int line_errors() override { return 0; }
  // Returns at once if a byte has arrived. Otherwise the clock moves to the next byte if it is due
  // by the deadline, or else to the deadline, returning false. The min keeps the difference from
  // going negative.
  bool wait_input(uint64_t deadline) override {
    if (input_waiting()) return true;
    if (!input.empty() && input.front().first <= deadline) {
      clock.advance_us(input.front().first - std::min(input.front().first, clock.peek_us()));
      return true;
    }
    if (clock.peek_us() < deadline) clock.advance_us(deadline - clock.peek_us());
    return false;
  }
  // Counts the calls and reports success, since output is never left pending.
  bool drain(uint64_t) override {
    ++drains;
    return true;
  }

  platform::FakeClock& clock;
  uint64_t drains = 0;
  std::string path = "/dev/ttyZDB0";
  platform::SerialSettings settings;
  sim::ProgrammerUnit unit;
  sim::ProgrammerSerialFace face;
  std::deque<std::pair<uint64_t, uint8_t>> input;
  std::vector<uint8_t> host_bytes;
  std::vector<uint64_t> host_times;  // when each of host_bytes was written, on the simulated clock
  std::vector<std::string> opened;
  FaultHook hook;
  uint64_t unit_delay_us = 200;
  uint64_t writes = 0;
  bool keeps_rate = true;  // false: the reply comes whole, as through a pseudo-terminal
  uint64_t to_unit = 0, to_host = 0;
};

struct NullWindow : shell::OutputSink {
  void output_changed(const shell::ResponseList&) override {}
};

// The lines gathered so far in the shared output state, such as the notices the link prints.
inline std::vector<std::string> output_lines() { return shell::output_state.output.lines(); }

// Opcode and block of a datagram.
inline uint16_t opcode_of(const std::vector<uint8_t>& d) { return d.size() >= 2 ? uint16_t(d[0] << 8 | d[1]) : 0xFFFF; }
// The block number is read big-endian from bytes 2 and 3, and anything shorter than 4 bytes gives
// 0.
inline uint16_t block_of(const std::vector<uint8_t>& d) { return d.size() >= 4 ? uint16_t(d[2] << 8 | d[3]) : 0; }

// A desktop file of the test's own with the given [PORT] lines; the previous name comes back after.
class ScratchDesktop {
 public:
  // The directory is named by process id. It writes desk.dsk with a [PORT] header followed by the
  // given lines, then points the app's desktop file name at it.
  explicit ScratchDesktop(const std::string& port_lines)
      : dir_(std::filesystem::temp_directory_path() / ("zdb-sap-" + std::to_string(::getpid()))),
        saved_(shell::app_state.desktop_file_name) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "desk.dsk") << "[PORT]\n" << port_lines;
    shell::app_state.desktop_file_name = (dir_ / "desk.dsk").string();
  }
  // The saved name is put back before the directory is deleted.
  ~ScratchDesktop() {
    shell::app_state.desktop_file_name = saved_;
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string saved_;
};

// Simulated time, a command window and fresh link state for every test.
class SapTest : public ::testing::Test {
 protected:
  // Each test starts with the fake clock, link state reset, the output window that discards
  // changes, and scripted dialogs.
  void SetUp() override {
    platform::set_clock(&clock);
    links::reset_sap_state();
    links::reset_serial_state();
    links::reset_ethernet_state();
    shell::reset_output_state();
    shell::command_output.install(window);
    platform::set_dialogs(&dialogs);
  }
  // The link is closed and USB uninstalled before the state resets, while the UDP and serial
  // stacks and the clock are still installed.
  void TearDown() override {
    links::sap_close();
    links::sap_usb_link.uninstall();
    platform::set_dialogs(nullptr);
    links::reset_ethernet_state();
    links::reset_serial_state();
    links::reset_sap_state();
    platform::set_udp_stack(nullptr);
    platform::set_serial_stack(nullptr);
    platform::set_clock(nullptr);
    zdb::shell::command_output.install(zdb::test::no_window());
  }
  uint64_t elapsed_since(uint64_t t0) const { return clock.peek_us() - t0; }

  // The clock starts at 1 s of simulated time. Tests measure from peek_us with elapsed_since.
  platform::FakeClock clock{1'000'000};
  std::shared_ptr<sim::Board> board = sim::Board::create("mpc5554");
  NullWindow window;
  platform::ScriptedDialogs dialogs;  // nothing queued: nobody answers
};

// Units on the in-process network; the host's endpoint on it.
class SapEthernet : public SapTest {
 protected:
  // Ethernet starts on the fake network with the broadcast address that FakeNetwork::send
  // recognises. A local port of 0 becomes 50000 in FakeNetwork::open.
  void SetUp() override {
    SapTest::SetUp();
    platform::set_udp_stack(&net);
    links::ethernet_start_with(0, 8738, "127.255.255.255");
  }
  // Opening sends one identity request, so the unit's command count and net.sent both start at
  // one.
  sim::ProgrammerUnit& open_unit(const std::string& ip = "127.0.0.1") {
    auto& u = net.add_unit(ip, board);
    EXPECT_EQ(links::sap_open_ip(ip, 8738), links::sap_ok);
    return u;
  }
  // Declared in the derived fixture, so it is built after SapTest's `clock`, which it holds by
  // reference.
  FakeNetwork net{clock};
};

}  // namespace saptest
