#pragma once
// A peer of the remote run-control channel on loopback, for end-to-end tests: a free port for the
// channel, and a sender that repeats one request until it is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace zdb::test {

inline uint16_t free_udp_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Sends request letter `what` ('B' stop, 'T' step, ...) to the channel on port every `every`, with
// its own reply port, until destroyed.
class repeated_remote_request {
 public:
  repeated_remote_request(uint16_t port, char what, std::chrono::milliseconds every)
      : thread_([this, port, what, every] {
          const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in me{};
          me.sin_family = AF_INET;
          me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me);
          socklen_t len = sizeof me;
          ::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len);
          const uint16_t reply = ntohs(me.sin_port);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to.sin_port = htons(port);
          const uint8_t request[8] = {0xAB, 0x55, uint8_t(reply & 0xFF), uint8_t(reply >> 8), 16,
                                      2,    'M',  uint8_t(what)};
          while (!stop_) {
            ::sendto(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(every);
          }
          ::close(s);
        }) {}
  ~repeated_remote_request() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  repeated_remote_request(const repeated_remote_request&) = delete;
  repeated_remote_request& operator=(const repeated_remote_request&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zdb::test
