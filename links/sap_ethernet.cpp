/*
 * Runs the programmer's Ethernet link over one UDP endpoint for the whole process, kept in g_eth.
 * ethernet_start opens the endpoint from the link settings. Each request is a datagram with a
 * 5-byte header: the opcode, the block number and the group, followed by the command stream.
 * udp_send_wait_ack sends it and waits for an ACK or NAK carrying the same block number.
 * udp_transact_waits then waits for a DATA reply with that number, copies it into the programmer
 * state, records how long the unit took and advances the block number, which stays within
 * 1..65534. udp_broadcast_discovery sends one datagram to sap_ip with broadcast enabled and
 * collects every answer until its deadline.
 */
#include "links/sap_ethernet.h"
#include "links/link_settings.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <random>

#include "platform/clock.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::links {
namespace {
ethernet_state_record g_eth;

constexpr size_t receive_capacity = sap_reply_capacity;
// Discovery answers longer than this are cut to this many bytes before their text is taken.
constexpr size_t discovery_reply_max = 255;

// Reads a big-endian 16-bit field.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// For opcode 3, block 0x1234, group 2 and stream {0x0B} the datagram is 00 03 12 34 02 0B.
std::vector<uint8_t> datagram(uint16_t opcode, uint8_t group, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> d(5 + stream.size());
  d[0] = uint8_t(opcode >> 8);
  d[1] = uint8_t(opcode);
  d[2] = uint8_t(g_eth.block_number >> 8);
  d[3] = uint8_t(g_eth.block_number);
  d[4] = group;
  std::copy(stream.begin(), stream.end(), d.begin() + 5);
  return d;
}

// The unit's address as a received datagram names its source.
std::string unit_ip() {
  // Canonical form, so a differently written destination still matches the source text of a
  // datagram; text with no canonical form is compared as it is.
  const std::string c = platform::canonical_ipv4(shell::trim_blanks_long(g_eth.sap_ip));
  return c.empty() ? g_eth.sap_ip : c;
}

std::vector<uint8_t>& receive_buffer() {
  // Sized on first use, and again after a reset empties the state.
  if (g_eth.receive_buffer.size() != receive_capacity) g_eth.receive_buffer.resize(receive_capacity);
  return g_eth.receive_buffer;
}

// Receives until a datagram from the unit passes accept(), or the deadline: dropped datagrams never
// move the deadline.
template <class Accept>
bool receive_from_unit(uint64_t deadline_us, size_t& length, Accept accept) {
  auto& buf = receive_buffer();
  const std::string from_ip = unit_ip();
  for (;;) {
    platform::UdpSource from;
    const auto r = g_eth.endpoint->receive(buf.data(), buf.size(), deadline_us, length, from);
    // Only a time-out or a failure ends the wait early. Other results and datagrams that do not
    // match loop back until the deadline.
    if (r == platform::UdpReceive::TimedOut || r == platform::UdpReceive::Failed) return false;
    // A datagram must come from the unit's address, hold at least the opcode and block number, and
    // pass accept. length keeps the size of the last datagram received.
    if (r == platform::UdpReceive::Datagram && from.ip == from_ip && length >= 4 && accept(buf.data(), length))
      return true;
    if (platform::clock().now_us() >= deadline_us) return false;
  }
}

bool send_datagram(const std::vector<uint8_t>& d) {
  // Counted and timed even when the send fails; last_send_us is where the answer time is measured
  // from.
  ++g_eth.datagrams_sent;
  g_eth.last_send_us = platform::clock().now_us();
  return g_eth.endpoint->send_to(g_eth.sap_ip, g_eth.device_port, d.data(), d.size());
}

std::string block_trace(const char* what) {
  static const char hex[] = "0123456789ABCDEF";
  std::string b;
  // Four hex digits of the block number: block 300 prints as "012C".
  for (int shift = 12; shift >= 0; shift -= 4) b += hex[(g_eth.block_number >> shift) & 15];
  return std::string(what) + g_eth.sap_ip + " block number " + b;
}

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

uint16_t setting_port(const char* key, uint16_t def) {
  const int32_t v = shell::read_ini_integer(link_settings_file(), "PORT", key, def, false);
  // A value outside 0..65535 falls back to the default.
  return v >= 0 && v <= 65535 ? uint16_t(v) : def;
}
}  // namespace

ethernet_state_record& ethernet_state() { return g_eth; }

void reset_ethernet_state() { g_eth = ethernet_state_record{}; }

// Replaces any earlier endpoint. Without a UDP stack, or when the open fails, the endpoint stays
// null and udp_is_active reports false.
void ethernet_start_with(uint16_t local_port, uint16_t device_port, const std::string& broadcast_ip) {
  g_eth.endpoint.reset();
  g_eth.start_attempted = true;
  g_eth.startup_error.clear();
  g_eth.device_port = device_port;
  g_eth.broadcast_ip = broadcast_ip;
  std::random_device rd;
  // rd() % 65535 gives 0..65534, and 0 becomes 1, so the first block number is in 1..65534.
  g_eth.block_number = uint16_t(rd() % 65535);
  if (g_eth.block_number == 0) g_eth.block_number = 1;
  platform::UdpStack* stack = platform::udp_stack();
  if (!stack) {
    g_eth.startup_error = "no UDP service installed";
    return;
  }
  std::string error;
  g_eth.endpoint = stack->open("", local_port, true, error);
  if (!g_eth.endpoint) g_eth.startup_error = cut(error, 255);
}

void ethernet_start() {
  const char* sim = std::getenv("ZDB_SIM");
  // A non-empty ZDB_SIM defaults the broadcast to the loopback network.
  const std::string def_broadcast = sim && *sim ? "127.255.255.255" : "255.255.255.255";
  const std::string file = link_settings_file();
  ethernet_start_with(setting_port("UDP_LOCAL_PORT", udp_default_local_port),
                      setting_port("UDP_DEVICE_PORT", udp_default_device_port),
                      shell::read_ini_string(file, "PORT", "UDP_BROADCAST", def_broadcast, false));
}

void ethernet_stop() { g_eth.endpoint.reset(); }

bool udp_is_active() { return g_eth.endpoint != nullptr; }
void set_sap_ip(const std::string& ip) { g_eth.sap_ip = cut(ip, 255); }
std::string get_sap_ip() { return g_eth.sap_ip; }
void set_sap_device_port(uint16_t port) { g_eth.device_port = port; }
uint16_t get_sap_device_port() { return g_eth.device_port; }

void udp_next_block() {
  // 65534 wraps to 0, which becomes 1, so the number never reaches 0 or 65535.
  g_eth.block_number = uint16_t((uint32_t(g_eth.block_number) + 1) % 65535);
  if (g_eth.block_number == 0) g_eth.block_number = 1;
}

bool udp_send_wait_ack(const std::vector<uint8_t>& stream, uint8_t group, uint32_t ack_wait_ms, bool take_over,
                       int& status, int tries) {
  // Cleared first, so a failed exchange never leaves an earlier reply marked as received or
  // current.
  sap_state().sap_data_received = false;
  sap_state().reply_current = false;
  status = udp_done;
  // Without an endpoint it fails with the status still udp_done.
  if (!g_eth.endpoint) return false;
  // Built once: every retry resends the same block number.
  const auto d = datagram(take_over ? udp_op_take_over : udp_op_data, group, stream);
  for (int attempt = 0; attempt < tries; ++attempt) {
    send_datagram(d);
    size_t n = 0;
    const uint64_t deadline = platform::clock().now_us() + uint64_t(ack_wait_ms) * 1000;
    // An ACK or NAK for another block number is dropped, so an old, late acknowledgement cannot
    // pass for this one.
    const bool answered = receive_from_unit(deadline, n, [](const uint8_t* p, size_t) {
      const uint16_t op = be16(p);
      return (op == udp_op_ack || op == udp_op_nak) && be16(p + 2) == g_eth.block_number;
    });
    if (!answered) continue;
    // A NAK ends the tries at once with udp_refused.
    if (be16(receive_buffer().data()) == udp_op_nak) {
      sap_debug_log(block_trace("*** Recived NAK on IP "));
      status = udp_refused;
      return false;
    }
    return true;
  }
  // Reached only when every try went unanswered, including when tries is 0 or less.
  sap_debug_log(block_trace("*** ACK timed out on IP "));
  status = udp_no_ack;
  return false;
}

bool udp_transact(const std::vector<uint8_t>& stream, uint8_t group, int32_t reply_timeout_ms, bool take_over,
                  int& status) {
  // The DATA wait is the reply time-out plus 200 ms, with a negative time-out counting as 0; the
  // ACK wait is udp_ack_wait_ms.
  return udp_transact_waits(stream, group, udp_ack_wait_ms, uint32_t(std::max<int32_t>(reply_timeout_ms, 0) + 200),
                            take_over, status);
}

uint32_t udp_short_wait_ms() {
  // Four times the recent answer time, rounded up to whole milliseconds: 7,300 µs gives 30 ms;
  // below the minimum it gives 20 ms.
  return uint32_t(std::max<uint64_t>(udp_short_wait_min_ms, (4 * g_eth.recent_answer_us + 999) / 1000));
}

bool udp_transact_waits(const std::vector<uint8_t>& stream, uint8_t group, uint32_t ack_wait_ms, uint32_t data_wait_ms,
                        bool take_over, int& status, int tries) {
  if (!udp_send_wait_ack(stream, group, ack_wait_ms, take_over, status, tries)) return false;
  size_t n = 0;
  const uint64_t wait_us = uint64_t(data_wait_ms) * 1000;
  // The DATA wait starts only once the ACK has arrived.
  const bool got = receive_from_unit(platform::clock().now_us() + wait_us, n, [](const uint8_t* p, size_t) {
    return be16(p) == udp_op_data && be16(p + 2) == g_eth.block_number;
  });
  auto& sap = sap_state();
  if (!got) {
    sap_debug_log(block_trace("*** DATA timed out on IP "));
    status = udp_no_data;
    return false;
  }
  // Five header bytes and the command byte's place; a shorter DATA carries no reply.
  const size_t length = n > 6 ? n - 6 : 0;
  // Whatever the DATA datagram carries after its first six bytes is copied.
  std::copy(receive_buffer().begin() + 6, receive_buffer().begin() + 6 + length, sap.sap_reply_buffer.begin());
  sap.sap_reply_length = uint32_t(length);
  sap.sap_data_received = true;
  // How long the unit takes to answer, for the short wait: the slowest lately, fading by an eighth.
  const uint64_t took = platform::clock().now_us() - g_eth.last_send_us;
  // A faster answer lowers the value by at most an eighth each time: with 8,000 µs recorded and
  // 3,000 µs taken, 7,000 µs remains; a slower answer replaces it.
  g_eth.recent_answer_us = std::max(took, g_eth.recent_answer_us - g_eth.recent_answer_us / 8);
  // Advanced only after a DATA reply; after a failure, the caller has to move the block number on.
  udp_next_block();
  status = udp_done;
  return true;
}

std::vector<discovery_reply> udp_broadcast_discovery(std::vector<uint8_t> stream, uint8_t group, uint32_t wait_ms) {
  if (!g_eth.endpoint) return {};
  // The stream is followed by "Server" and a zero byte.
  for (char c : std::string("Server")) stream.push_back(uint8_t(c));
  stream.push_back(0);
  const auto d = datagram(udp_op_data, group, stream);
  // Broadcast is allowed only for this one send.
  g_eth.endpoint->set_broadcast(true);
  send_datagram(d);
  g_eth.endpoint->set_broadcast(false);

  std::vector<discovery_reply> replies;
  auto& buf = receive_buffer();
  // One deadline from the broadcast: a peer that keeps sending cannot hold the collection open.
  const uint64_t deadline = platform::clock().now_us() + uint64_t(wait_ms) * 1000;
  while (replies.size() < udp_max_replies) {
    size_t n = 0;
    platform::UdpSource from;
    const auto r = g_eth.endpoint->receive(buf.data(), buf.size(), deadline, n, from);
    if (r == platform::UdpReceive::TimedOut || r == platform::UdpReceive::Failed) break;
    // Results other than a datagram, an unknown source or fewer than two bytes are skipped without
    // ending the collection.
    if (r != platform::UdpReceive::Datagram || from.ip.empty() || n < 2) continue;
    // Only the low byte of the opcode is checked.
    const uint8_t op = buf[1];
    if (op != udp_op_data && op != udp_op_ack) continue;
    n = std::min(n, discovery_reply_max);
    // A DATA carrying "Server" at bytes 6..11 matches this broadcast's own stream, such as its
    // looped-back copy, and is skipped.
    if (op == udp_op_data && n >= 12 && std::equal(buf.begin() + 6, buf.begin() + 12, "Server")) continue;
    replies.push_back(
        {cut(from.ip, 30), op == udp_op_data && n > 6 ? std::string(buf.begin() + 6, buf.begin() + n) : std::string()});
  }
  // Once the reply limit is reached, the destination address is cleared.
  if (replies.size() >= udp_max_replies) g_eth.sap_ip.clear();
  return replies;
}

}  // namespace zdb::links
