#pragma once
// UDP datagrams for the stand-alone programmer's Ethernet link and for the simulated programmer.
// The product opens its endpoint through the installed UdpStack (the POSIX one in the programs, an
// in-process network in tests); every wait ends at a platform::Clock deadline.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zdb::platform {

struct UdpSource {
  std::string ip;  // dotted quad; empty when nothing arrived
  uint16_t port = 0;
};

enum class UdpReceive : uint8_t {
  Datagram,  // a datagram of `length` bytes is in the buffer
  TimedOut,  // the deadline passed
  Oversize,  // a datagram larger than the buffer arrived and was dropped
  Failed,    // the socket reported an error
};

class UdpEndpoint {
 public:
  virtual ~UdpEndpoint() = default;
  virtual uint16_t local_port() const = 0;
  virtual bool send_to(const std::string& ip, uint16_t port, const uint8_t* data, size_t length) = 0;
  virtual void set_broadcast(bool on) = 0;
  // Waits for one datagram until clock().now_us() reaches deadline_us.
  virtual UdpReceive receive(uint8_t* buffer, size_t capacity, uint64_t deadline_us, size_t& length,
                             UdpSource& from) = 0;
};

class UdpStack {
 public:
  virtual ~UdpStack() = default;
  // Binds to local_ip:local_port (empty ip: every local address; port 0: any). When the port is taken
  // and fallback is set, an ephemeral port is used instead. nullptr with a reason in error.
  virtual std::unique_ptr<UdpEndpoint> open(const std::string& local_ip, uint16_t local_port, bool fallback,
                                            std::string& error) = 0;
};

// Non-blocking sockets waited on with poll().
class PosixUdpStack : public UdpStack {
 public:
  std::unique_ptr<UdpEndpoint> open(const std::string& local_ip, uint16_t local_port, bool fallback,
                                    std::string& error) override;
};

// The stack the product uses; nullptr until a program or test installs one (caller keeps ownership).
UdpStack* udp_stack();
void set_udp_stack(UdpStack* stack);

// True for a well-formed dotted-quad IPv4 text (inet_pton rules).
bool valid_ipv4_text(const std::string& text);
// The address in the form a received datagram's source takes; empty when the text is not one.
std::string canonical_ipv4(const std::string& text);

}  // namespace zdb::platform
