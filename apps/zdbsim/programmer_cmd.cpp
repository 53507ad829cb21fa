#include "programmer_cmd.h"

#include "sim/flash_file.h"
#include "sim/host_pace.h"
#include "sim/programmer.h"
#include "sim/sim_cable.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zdb::sim;

namespace zdbsim {
namespace {

volatile std::sig_atomic_t g_stop = 0;

// How long a reply may wait for a running core to be brought level with the host: well inside the
// serial host's wait of about a second, on a host too busy to simulate the whole lag.
constexpr uint64_t reply_hold_ns = 250'000'000;
void on_signal(int) { g_stop = 1; }

struct Options {
  std::string device, pty_link;
  bool udp = false, pty = false;
  unsigned long port = 0, units = 1, lifetime_s = 0;
};

int usage(const char* why) {
  std::fprintf(stderr, "zdbsim programmer: %s\n%s", why, programmer_usage_text);
  return 2;
}

bool parse_number(const char* s, unsigned long max, unsigned long& v) {
  char* end = nullptr;
  errno = 0;
  unsigned long x = std::strtoul(s, &end, 10);
  if (errno || !*s || *end || s[0] == '-' || x > max) return false;
  v = x;
  return true;
}

uint64_t now_us() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int udp_socket(const std::string& ip, uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

struct UdpUnit {
  std::unique_ptr<ProgrammerUnit> unit;
  std::unique_ptr<ProgrammerUdpFace> face;
  int fd = -1;
};

struct Datagram {
  uint8_t bytes[9000];
  ssize_t n = -1;
  sockaddr_in from{};
  char ip[INET_ADDRSTRLEN] = {};
};

bool receive_datagram(int fd, Datagram& d) {
  socklen_t flen = sizeof d.from;
  d.n = recvfrom(fd, d.bytes, sizeof d.bytes, 0, reinterpret_cast<sockaddr*>(&d.from), &flen);
  if (d.n < 0) return false;
  inet_ntop(AF_INET, &d.from.sin_addr, d.ip, sizeof d.ip);
  return true;
}

// The unit's answers go back from its own socket, so they come from the unit's address. The ACK and
// the DATA of one request leave in one call, so the host is woken once for both.
void answer(UdpUnit& u, const Datagram& d) {
  std::vector<std::vector<uint8_t>> out;
  u.face->receive(d.ip, d.bytes, size_t(d.n), out);
  std::vector<iovec> iov(out.size());
  std::vector<mmsghdr> msgs(out.size());
  for (size_t k = 0; k < out.size(); ++k) {
    iov[k] = {out[k].data(), out[k].size()};
    msgs[k].msg_hdr = {};
    msgs[k].msg_hdr.msg_name = const_cast<sockaddr_in*>(&d.from);
    msgs[k].msg_hdr.msg_namelen = sizeof d.from;
    msgs[k].msg_hdr.msg_iov = &iov[k];
    msgs[k].msg_hdr.msg_iovlen = 1;
  }
  for (size_t sent = 0; sent < msgs.size();) {
    const int n = sendmmsg(u.fd, msgs.data() + sent, unsigned(msgs.size() - sent), 0);
    if (n > 0)
      sent += size_t(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ++sent;  // as a lost datagram: the host sends its request again
  }
}

void serve_datagram(UdpUnit& u) {
  Datagram d;
  if (receive_datagram(u.fd, d)) answer(u, d);
}

// A broadcast is heard by every unit; only discovery is answered there.
void serve_broadcast(std::vector<UdpUnit>& units, int fd) {
  Datagram d;
  if (!receive_datagram(fd, d)) return;
  if (d.n < 12 || d.bytes[5] != 0x20 || std::memcmp(d.bytes + 6, "Server", 6) != 0) return;
  for (auto& u : units) answer(u, d);
}

// Discovery is the units' network side and never reaches the chip, so it is answered before a running
// core is brought level with the host: on a busy host that took longer than the host's 200 ms wait.
bool serve_discovery(std::vector<UdpUnit>& units, int fd, const pollfd& polled) {
  if (!(polled.revents & POLLIN)) return false;
  serve_broadcast(units, fd);
  return true;
}

int open_pty(const std::string& link, std::string& shown, int& slave_keep) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
  const char* name = ptsname(m);
  if (!name) return -1;
  // Held open by us too, so the line stays up between clients; raw, so nothing echoes back.
  slave_keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_keep >= 0 && tcgetattr(slave_keep, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_keep, TCSANOW, &t);
  }
  shown = name;
  if (!link.empty()) {
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) return -1;
    shown = link;
  }
  return m;
}

// 0 with o filled in, else usage's exit code.
int parse_options(int argc, char** argv, Options& o) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const bool has = k + 1 < argc;
    if (a == "--device" && has)
      o.device = argv[++k];
    else if (a == "--udp" && has) {
      if (!parse_number(argv[++k], 65535, o.port)) return usage("bad --udp port");
      o.udp = true;
    } else if (a == "--pty" && has) {
      o.pty_link = argv[++k];
      o.pty = true;
    } else if (a == "--units" && has) {
      if (!parse_number(argv[++k], 254, o.units) || o.units == 0) return usage("--units takes 1..254");
    } else if (a == "--lifetime" && has) {
      if (!parse_number(argv[++k], 86400, o.lifetime_s)) return usage("bad --lifetime");
    } else
      return usage(("unexpected argument " + a).c_str());
  }
  return 0;
}

// The host is another process: a line "pid N" on stdin names it. The board signals it at the phase
// and only then answers on, so the signal is pending in the host before the answer it waits for
// (a phase before the host was named waits for its line); stdout says that it happened.
std::string g_stdin_text;
long g_host_pid = 0;

void take_stdin(const char* c, size_t n) {
  g_stdin_text.append(c, n);
  for (size_t e; (e = g_stdin_text.find('\n')) != std::string::npos; g_stdin_text.erase(0, e + 1))
    if (g_stdin_text.rfind("pid ", 0) == 0) g_host_pid = std::atol(g_stdin_text.c_str() + 4);
}

void signal_host(int sig) {
  char c[256];
  for (ssize_t n; g_host_pid <= 0 && (n = read(0, c, sizeof c)) > 0;) take_stdin(c, size_t(n));
  if (g_host_pid > 0) ::kill(pid_t(g_host_pid), sig);
  std::printf("signal %d\n", sig);
  std::fflush(stdout);
}

// Every command the units ran: one per exchange with the host, retransmissions aside.
uint64_t commands_run(const std::vector<UdpUnit>& units) {
  uint64_t commands = 0;
  for (const auto& u : units) commands += u.unit->counters.commands;
  return commands;
}

// A mark (a point with no signal): what the units ran by then, so a test counts a job from there on.
void say_mark(const std::vector<UdpUnit>& units) {
  std::printf("mark after commands %llu\n", static_cast<unsigned long long>(commands_run(units)));
  std::fflush(stdout);
}

}  // namespace

int programmer_command(int argc, char** argv) {
  Options o;
  if (const int bad = parse_options(argc, argv, o)) return bad;
  if (o.device.empty()) return usage("--device is required");
  if (!o.udp && !o.pty) o.udp = true;
  auto board = sim_board(o.device);
  if (!board) return usage(("unknown device " + o.device).c_str());
  if (!flash_file_opened(*board)) return 1;  // ZDB_SIM_FLASH unreadable: said on stderr

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<UdpUnit> units(o.units);
  for (unsigned k = 0; k < o.units; ++k) {
    units[k].unit = std::make_unique<ProgrammerUnit>(board, k + 1);
    units[k].face = std::make_unique<ProgrammerUdpFace>(*units[k].unit);
  }
  board->phase_action = [&units](int sig) { sig ? signal_host(sig) : say_mark(units); };
  uint16_t port = uint16_t(o.port);
  int broadcast_fd = -1;
  if (o.udp) {
    // Unit k on 127.0.0.k, all on one port; broadcasts reach a listener of their own.
    for (unsigned k = 0; k < o.units; ++k) {
      units[k].fd = udp_socket("127.0.0." + std::to_string(k + 1), port);
      if (units[k].fd < 0) {
        std::fprintf(stderr, "zdbsim programmer: cannot bind 127.0.0.%u:%u: %s\n", k + 1, port, std::strerror(errno));
        return 1;
      }
      if (port == 0) port = bound_port(units[k].fd);
    }
    broadcast_fd = udp_socket("127.255.255.255", port);
    if (broadcast_fd < 0) {
      std::fprintf(stderr, "zdbsim programmer: cannot bind 127.255.255.255:%u: %s\n", port, std::strerror(errno));
      return 1;
    }
  }
  int pty_fd = -1, slave_keep = -1;
  std::unique_ptr<ProgrammerSerialFace> serial;
  std::string pty_shown;
  if (o.pty) {
    pty_fd = open_pty(o.pty_link, pty_shown, slave_keep);
    if (pty_fd < 0) {
      std::fprintf(stderr, "zdbsim programmer: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
    serial = std::make_unique<ProgrammerSerialFace>(*units[0].unit);
  }
  if (o.udp) std::printf("udp 127.0.0.1:%u\n", port);
  if (o.pty) std::printf("pty %s\n", pty_shown.c_str());
  std::fflush(stdout);

  // Started from a pipe (a test, a script): its end is our end.
  struct stat in {};
  const bool watch_stdin = fstat(0, &in) == 0 && S_ISFIFO(in.st_mode);
  const uint64_t end_us = o.lifetime_s ? now_us() + uint64_t(o.lifetime_s) * 1'000'000 : 0;
  std::vector<pollfd> fds;
  // The board runs on while the host is away, as a real one does between two exchanges.
  HostPace pace(*board, 40'000'000, {}, 1'000'000'000, reply_hold_ns);
  constexpr uint64_t keep_up_slice_ns = 50'000;
  bool served = false;  // requests since the flash file was last written
  uint64_t last_request_us = 0;
  while (!g_stop && (!end_us || now_us() < end_us)) {
    fds.clear();
    if (broadcast_fd >= 0) fds.push_back({broadcast_fd, POLLIN, 0});
    for (auto& u : units)
      if (u.fd >= 0) fds.push_back({u.fd, POLLIN, 0});
    if (pty_fd >= 0) fds.push_back({pty_fd, POLLIN, 0});
    if (watch_stdin) fds.push_back({0, POLLIN, 0});
    // A partial frame on the line: look again when its inter-byte time-out would run out.
    int timeout_ms = 200;
    if (serial && serial->pending())
      timeout_ms = int(std::min<uint64_t>(200, (serial->quiet_left_us(now_us()) + 999) / 1000));
    // A core runs while the host waits, as on the chip: a slice at a time between looks at the host, so
    // that the host's next exchange finds it level instead of waiting for it to catch up.
    if (const int again = pace.keep_up(keep_up_slice_ns); again >= 0) timeout_ms = std::min(timeout_ms, again);
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    // A host never says it is done (UDP has no close): after 200 ms of quiet the flash file is current.
    if (ready == 0 && served && !(serial && serial->pending()) && now_us() - last_request_us >= 200'000) {
      flash_file_flush(*board);
      served = false;
    }
    const int chip_ready = ready - (broadcast_fd >= 0 && serve_discovery(units, broadcast_fd, fds[0]));
    if (chip_ready > 0) {
      served = true;
      last_request_us = now_us();
      pace.catch_up();
    }
    size_t i = broadcast_fd >= 0 ? 1 : 0;  // the discovery listener was served above
    for (auto& u : units)
      if (u.fd >= 0 && (fds[i++].revents & POLLIN)) serve_datagram(u);
    if (pty_fd >= 0 && (fds[i++].revents & POLLIN)) {
      uint8_t buf[4096];
      ssize_t n = read(pty_fd, buf, sizeof buf);
      if (n > 0) {
        std::vector<uint8_t> out;
        // Stamped when read: however long we were busy or waiting for a processor, these bytes were
        // on the line by now, and none of that time was quiet we saw.
        serial->receive(buf, size_t(n), now_us(), out);
        for (size_t off = 0; off < out.size();) {
          ssize_t w = write(pty_fd, out.data() + off, out.size() - off);
          if (w > 0)
            off += size_t(w);
          else if (w < 0 && errno != EAGAIN && errno != EINTR)
            break;
          else {
            pollfd out_ready{pty_fd, POLLOUT, 0};  // the host has not read its last reply yet
            if (poll(&out_ready, 1, 1000) == 0) break;
          }
        }
      }
    } else if (serial && serial->pending()) {
      // The time first, then the look: a byte that comes in between is not taken for quiet.
      const uint64_t now = now_us();
      int waiting = 0;
      if (ioctl(pty_fd, FIONREAD, &waiting) == 0 && waiting == 0) serial->line_quiet(now);
    }
    if (chip_ready > 0) pace.served();
    if (watch_stdin && (fds[i++].revents & (POLLIN | POLLHUP))) {
      char c[256];
      const ssize_t n = read(0, c, sizeof c);
      if (n <= 0) break;  // whoever started us is gone
      take_stdin(c, size_t(n));
    }
  }
  for (auto& u : units)
    if (u.fd >= 0) close(u.fd);
  if (broadcast_fd >= 0) close(broadcast_fd);
  if (pty_fd >= 0) close(pty_fd);
  if (slave_keep >= 0) close(slave_keep);
  if (!o.pty_link.empty()) unlink(o.pty_link.c_str());
  std::printf("commands %llu\n", static_cast<unsigned long long>(commands_run(units)));
  if (serial) {
    std::printf("serial bytes in %llu out %llu\n", static_cast<unsigned long long>(serial->bytes_in()),
                static_cast<unsigned long long>(serial->bytes_out()));
    std::fflush(stdout);
  }
  board->phase_action = nullptr;  // it names the units, which go now
  flash_file_closed(*board);
  return 0;
}

}  // namespace zdbsim
