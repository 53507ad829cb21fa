// The programmer link against a real `zdbsim programmer` on loopback: frame batches and memory writes
// over UDP, discovery of 100 units, and one paced 1,024-byte serial frame on a pseudo-terminal.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "links/sap_discovery.h"
#include "links/sap_ethernet.h"
#include "links/sap_interface.h"
#include "links/sap_serial.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "shell/app_state.h"

// posix_spawn is handed this process's environment, so zdbsim inherits the same variables as the
// benchmark.
extern char** environ;

using namespace zdb;
using namespace zdb::links;

namespace {

// Starts `zdbsim programmer` as a child with its stdin and stdout on pipes, and reads its first
// two lines for the UDP port and the pseudo-terminal. If the spawn fails or the first line
// differs, port stays 0, which open_ethernet reports as no answer.
struct Sim {
  pid_t pid = -1;
  int in = -1, out = -1;
  uint16_t port = 0;
  std::string pty = "/tmp/zdb-bench-pty-" + std::to_string(::getpid());

  Sim() {
    // Two folders up from this executable, then bin/zdbsim: for /x/build/bench/prog that is
    // /x/build/bin/zdbsim.
    const std::string exe = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin/zdbsim";
    int a[2], b[2];
    // On a pipe failure pid stays -1 and port 0, so the destructor signals nothing.
    if (pipe(a) != 0 || pipe(b) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child reads a[0] as stdin and writes b[1] as stdout; the parent keeps a[1] to write and
    // b[0] to read.
    posix_spawn_file_actions_adddup2(&fa, a[0], 0);
    posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    // `--udp 0` leaves the port to the simulator, which reports it on its first line; 100 units is
    // the count BM_DiscoveryOf100Units expects.
    std::vector<std::string> args{exe,       "programmer", "--device", "mpc5554", "--udp",      "0",
                                  "--units", "100",        "--pty",    pty,       "--lifetime", "600"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Closing the child's ends here lets a read on out see end of file once the child exits,
    // instead of waiting out the poll.
    close(a[0]);
    close(b[1]);
    in = a[1];
    out = b[0];
    const std::string first = line();
    if (first.rfind("udp 127.0.0.1:", 0) == 0) port = uint16_t(std::stoi(first.substr(14)));
    line();  // pty
  }
  ~Sim() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads one byte at a time up to a newline, which is dropped; a timeout, end of file or read
  // error returns whatever was read so far.
  std::string line() {
    std::string s;
    char c;
    for (;;) {
      pollfd p{out, POLLIN, 0};
      // zdbsim starts 100 units before it says where it listens: on a loaded machine that takes seconds.
      if (poll(&p, 1, 30000) <= 0 || read(out, &c, 1) != 1 || c == '\n') return s;
      s += c;
    }
  }
};

// One simulator for the whole run, started on first use and stopped when statics are destroyed.
Sim& sim() {
  static Sim s;
  return s;
}

void open_ethernet(benchmark::State& state) {
  static platform::PosixUdpStack udp;
  platform::set_udp_stack(&udp);
  // The Ethernet side is started only once; later benchmarks reuse it.
  if (!udp_is_active()) ethernet_start_with(0, sim().port, "127.255.255.255");
  if (sim().port == 0 || sap_open_ethernet("127.0.0.1") != sap_ok) state.SkipWithError("zdbsim did not answer");
}

// 10,000 JTAG frames of 16 bits in batches of 204, as the queue flushes them.
void BM_TenThousandFramesOverUdp(benchmark::State& state) {
  open_ethernet(state);
  for (auto _ : state) {
    for (int left = 10000; left > 0;) {
      const int n = std::min(left, 204);
      // Packet layout: command byte 105, the frame count high byte then low byte, then five bytes
      // per frame, the first being its 16-bit length. 10,000 frames make 49 batches of 204 and a
      // last one of 4.
      std::vector<uint8_t> s{105, uint8_t(n >> 8), uint8_t(n)};
      for (int i = 0; i < n; ++i) s.insert(s.end(), {16, 0, 0, 0, 0});
      if (!sap_send_receive(s, 15)) state.SkipWithError("exchange failed");
      left -= n;
    }
  }
}
BENCHMARK(BM_TenThousandFramesOverUdp)->Unit(benchmark::kMillisecond);

void BM_WriteMemory512K(benchmark::State& state) {
  open_ethernet(state);
  // Sixteen 32 KB writes cover 512 KB from 0xF0000000; a result other than 1 counts as a failure.
  std::vector<uint8_t> data(0x8000, 0x5A);
  for (auto _ : state)
    for (uint32_t a = 0; a < 0x80000; a += 0x8000)
      if (sap_write_memory(0xF0000000 + a, 0x8000, data.data()) != 1) state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteMemory512K)->Unit(benchmark::kMillisecond);

void BM_DiscoveryOf100Units(benchmark::State& state) {
  open_ethernet(state);
  for (auto _ : state)
    if (sap_discover() != 100) state.SkipWithError("not all units found");
}
BENCHMARK(BM_DiscoveryOf100Units)->Unit(benchmark::kMillisecond);

// One 1,024-byte frame at 115,200 baud: expected 1,031 x (86.8 + 50) us = 141 ms.
void BM_SerialFrame1024(benchmark::State& state) {
  static platform::TermiosSerialStack serial;
  platform::set_serial_stack(&serial);
  const std::string desk = "/tmp/zdb-bench-desk-" + std::to_string(::getpid()) + ".dsk";
  // The desktop file maps COM1 to the simulator's pseudo-terminal, which is how sap_open_serial(1)
  // finds it.
  std::ofstream(desk) << "[PORT]\nCOM1=" << sim().pty << "\n";
  shell::set_desktop_file_name(desk);
  if (sap_open_serial(1) != sap_ok) state.SkipWithError("pty did not open");
  std::vector<uint8_t> s(1024, 0);
  for (auto _ : state) sap_serial_send_frame(s.data(), s.size(), 15);
  sap_close();
  std::remove(desk.c_str());
}
// Three iterations only, since each frame takes about 141 ms.
BENCHMARK(BM_SerialFrame1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
