#include "platform/udp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"

namespace zdb::platform {
namespace {

struct udp_state_record {
  UdpStack* stack = nullptr;
};
udp_state_record udp_state;

bool to_address(const std::string& ip, uint16_t port, sockaddr_in& a) {
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (ip.empty()) {
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  return inet_pton(AF_INET, ip.c_str(), &a.sin_addr) == 1;
}

class PosixUdpEndpoint : public UdpEndpoint {
 public:
  explicit PosixUdpEndpoint(int fd) : fd_(fd) {}
  ~PosixUdpEndpoint() override { ::close(fd_); }

  uint16_t local_port() const override {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }

  bool send_to(const std::string& ip, uint16_t port, const uint8_t* data, size_t length) override {
    sockaddr_in a{};
    if (!to_address(ip, port, a) || ip.empty()) return false;
    for (;;) {
      ssize_t n = sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      if (n >= 0) return size_t(n) == length;
      if (errno != EINTR) return false;
    }
  }

  void set_broadcast(bool on) override {
    int v = on ? 1 : 0;
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
  }

  UdpReceive receive(uint8_t* buffer, size_t capacity, uint64_t deadline_us, size_t& length, UdpSource& from) override {
    length = 0;
    from = UdpSource{};
    for (;;) {
      if (next_ < held_) return take(buffer, capacity, length, from);
      // Wait first: just after a send nothing has come yet. What is waiting is read in one call, so a
      // reply that came with its acknowledgement costs no second wake-up or read.
      const bool waited = wait_readable(deadline_us);
      const int got = fill();
      if (got < 0) return UdpReceive::Failed;
      if (got == 0 && !waited) return UdpReceive::TimedOut;
    }
  }

 private:
  static constexpr unsigned batch = 4;
  static constexpr size_t slot_size = 65536;  // the largest UDP datagram

  // Reads every datagram waiting, up to a batch: their count, or -1 when the socket failed.
  int fill() {
    if (slots_.empty()) slots_.resize(batch * slot_size);
    iovec iov[batch];
    mmsghdr msgs[batch];
    for (unsigned k = 0; k < batch; ++k) {
      iov[k] = {slots_.data() + k * slot_size, slot_size};
      msgs[k] = {};
      msgs[k].msg_hdr.msg_name = &sources_[k];
      msgs[k].msg_hdr.msg_namelen = sizeof sources_[k];
      msgs[k].msg_hdr.msg_iov = &iov[k];
      msgs[k].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
      // MSG_TRUNC reports each datagram's real size, so an oversize one is recognised and dropped.
      const int n = recvmmsg(fd_, msgs, batch, MSG_TRUNC | MSG_DONTWAIT, nullptr);
      if (n > 0) {
        for (int k = 0; k < n; ++k) sizes_[k] = msgs[k].msg_len;
        next_ = 0;
        held_ = unsigned(n);
        return n;
      }
      if (n < 0 && errno == EINTR) continue;
      // A refused earlier send (ICMP port unreachable) surfaces here; it says nothing about this wait.
      if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return 0;
      return -1;
    }
  }

  UdpReceive take(uint8_t* buffer, size_t capacity, size_t& length, UdpSource& from) {
    const unsigned k = next_++;
    // The sender is named for an oversize datagram too, so whoever logs the drop can say who sent it.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sources_[k].sin_addr, text, sizeof text);
    from.ip = text;
    from.port = ntohs(sources_[k].sin_port);
    if (sizes_[k] > capacity || sizes_[k] > slot_size) return UdpReceive::Oversize;
    length = sizes_[k];
    std::memcpy(buffer, slots_.data() + k * slot_size, length);
    return UdpReceive::Datagram;
  }

  // False when the deadline had already passed (nothing was waited for).
  bool wait_readable(uint64_t deadline_us) {
    Clock& c = clock();
    const uint64_t now = c.now_us();
    if (now >= deadline_us) return false;
    const uint64_t remaining = deadline_us - now;
    const int ms = int(std::min<uint64_t>((remaining + 999) / 1000, 60000));
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, ms);
    // A simulated clock does not see the real wait: let it pass there too, so the deadline comes.
    if (r == 0 && c.now_us() == now) c.pass_us(remaining < uint64_t(ms) * 1000 ? remaining : uint64_t(ms) * 1000);
    return true;
  }

  std::vector<uint8_t> slots_;
  sockaddr_in sources_[batch]{};
  size_t sizes_[batch]{};
  unsigned next_ = 0, held_ = 0;
  int fd_;
};

int bound_socket(const sockaddr_in& a) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<UdpEndpoint> PosixUdpStack::open(const std::string& local_ip, uint16_t local_port, bool fallback,
                                                 std::string& error) {
  sockaddr_in a{};
  if (!to_address(local_ip, local_port, a)) {
    error = "invalid local address " + local_ip;
    return nullptr;
  }
  int fd = bound_socket(a);
  if (fd < 0 && errno == EADDRINUSE && fallback && local_port != 0) {
    a.sin_port = 0;
    fd = bound_socket(a);
  }
  if (fd < 0) {
    error = std::string("UDP bind failed: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixUdpEndpoint>(fd);
}

UdpStack* udp_stack() { return udp_state.stack; }
void set_udp_stack(UdpStack* stack) { udp_state.stack = stack; }

bool valid_ipv4_text(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string canonical_ipv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return {};
  char out[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, out, sizeof out);
  return out;
}

}  // namespace zdb::platform
