#pragma once
// The programmer's Ethernet link: each command in one UDP datagram with a block header, an ACK (or
// NAK) and then a DATA reply; and the discovery broadcast (links/sap_discovery.h fills the programmer
// device table from its answers).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "links/sap_state.h"
#include "platform/udp_socket.h"

namespace zdb::links {

enum : uint16_t { udp_op_data = 3, udp_op_ack = 4, udp_op_nak = 6, udp_op_take_over = 7 };
enum : int { udp_done = 0, udp_no_ack = 1, udp_refused = 2, udp_no_data = 3 };

constexpr uint16_t udp_default_local_port = 4369;   // 0x1111
constexpr uint16_t udp_default_device_port = 8738;  // 0x2222
constexpr uint32_t udp_ack_wait_ms = 250;
// A short exchange (no erase or program on the unit) that lost a datagram is sent again after a short
// wait: four times the slowest recent answer, at least this long.
constexpr uint32_t udp_short_wait_min_ms = 20;
constexpr uint32_t udp_max_replies = 100;

struct ethernet_state_record {
  std::unique_ptr<platform::UdpEndpoint> endpoint;
  bool start_attempted = false;  // the endpoint is made once per run, at the first need
  std::string startup_error;  // why there is no endpoint
  std::string sap_ip;         // destination IP text (255)
  uint16_t device_port = udp_default_device_port;
  uint16_t block_number = 1;  // 1..65534
  bool ethernet_disabled = false;
  std::string broadcast_ip = "255.255.255.255";
  uint64_t datagrams_sent = 0;  // for tests and benchmarks
  uint64_t recent_answer_us = 0;
  uint64_t last_send_us = 0;      // when the last datagram went  // the slowest recent time from a request to its DATA, decaying
  std::vector<uint8_t> receive_buffer;
};

ethernet_state_record& ethernet_state();
void reset_ethernet_state();

// Opens the process's endpoint through the installed UDP stack: [PORT] UDP_LOCAL_PORT (4369, 0 any;
// a taken port falls back to an ephemeral one), UDP_DEVICE_PORT (8738) and UDP_BROADCAST
// (255.255.255.255, or 127.255.255.255 while ZDB_SIM is set). A failure becomes the start-up error.
void ethernet_start();
// The same with the values given (tests).
void ethernet_start_with(uint16_t local_port, uint16_t device_port, const std::string& broadcast_ip);
void ethernet_stop();

bool udp_is_active();
void set_sap_ip(const std::string& ip);
std::string get_sap_ip();
void set_sap_device_port(uint16_t port);
uint16_t get_sap_device_port();
void udp_next_block();

// tries: sends of the request before status 1 (five; a short exchange makes them one at a time).
bool udp_send_wait_ack(const std::vector<uint8_t>& stream, uint8_t group, uint32_t ack_wait_ms, bool take_over,
                       int& status, int tries = 5);
bool udp_transact(const std::vector<uint8_t>& stream, uint8_t group, int32_t reply_timeout_ms, bool take_over,
                  int& status);
// The same with both waits given: for the ACK (each of the tries) and then for the DATA.
bool udp_transact_waits(const std::vector<uint8_t>& stream, uint8_t group, uint32_t ack_wait_ms, uint32_t data_wait_ms,
                        bool take_over, int& status, int tries = 5);
// The short wait of a short exchange now (udp_short_wait_min_ms or more).
uint32_t udp_short_wait_ms();

// One discovery broadcast and the units' answers until the wait ends: each source address (at most 30
// characters) with the text of its DATA (empty for an ACK).
struct discovery_reply {
  std::string ip, text;
};
std::vector<discovery_reply> udp_broadcast_discovery(std::vector<uint8_t> stream, uint8_t group, uint32_t wait_ms);

}  // namespace zdb::links
