// The UDP remote run-control channel: another tool asks for a step, a go or a stop in small
// datagrams; each well-formed request from an allowed peer is acknowledged and its command runs as
// if typed. The window TLauterbach_UDP drives the two timers and shows the log.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/service.h"
#include "platform/udp_socket.h"

namespace zdb::shell {

// What the channel needs of its window.
class udp_channel_view {
 public:
  virtual ~udp_channel_view() = default;
  virtual bool runs_timers() = 0;  // false: nothing would poll a channel, so SYNCH opens none
  virtual void log_changed() = 0;  // the log gained or lost lines
  virtual void set_timer1(bool enabled) = 0;  // the 50 ms poll
  virtual void set_timer2(bool enabled) = 0;  // the 1 ms run of an accepted request
  virtual void show_window(bool visible) = 0;
};
// The window while it exists (TLauterbach_UDP puts itself in and the previous one back).
extern platform::service<udp_channel_view> udp_channel_window;
class no_udp_channel_window final : public udp_channel_view {
 public:
  bool runs_timers() override { return false; }
  void log_changed() override {}
  void set_timer1(bool) override {}
  void set_timer2(bool) override {}
  void show_window(bool) override {}
};

struct udp_channel_record {
  std::unique_ptr<platform::UdpEndpoint> udp_socket;
  std::array<uint8_t, 1536> buffer{};
  std::string remote_command_text;
  bool remote_command_pending = false;
  // Steps and goes whose arrival stopped the command then running: each runs once that command has ended.
  std::deque<std::string> stopped_command_requests;
  std::vector<std::string> allowed_peers;
  std::deque<std::string> log;  // ListBox1's lines, the newest 2,000
};
udp_channel_record& udp_channel();
// The requests that came while a command ran, dropped unrun.
void drop_stopped_command_requests();

// Whether the connection dialog is shown: remote requests are refused meanwhile.
class connection_dialog_state_service {
 public:
  virtual ~connection_dialog_state_service() = default;
  virtual bool connection_dialog_visible() = 0;
};
extern platform::service<connection_dialog_state_service> connection_dialog_state;
// A program without a connection dialog.
class no_connection_dialog final : public connection_dialog_state_service {
 public:
  bool connection_dialog_visible() override { return false; }
};
void reset_udp_channel();

inline constexpr size_t udp_log_capacity = 2000;
inline constexpr uint16_t default_synch_port = 30000;

// SYNCH: opens the channel on the port (a new socket each time); 0.
int open_udp_channel(uint16_t port);
char printable_char(uint8_t b);
// "      $" + two hex digits + ":'" + the printable character + "'" per byte, cut at 255 characters.
std::string byte_list(const uint8_t* data, size_t n);
void udp_log(const std::string& line);

// The window's handlers in model form.
void udp_timer1_tick();
void udp_timer2_tick();
// Called as each command ends: runs the requests that stopped it, in the order they came.
void run_requests_that_stopped_a_command();
void udp_clear_log();  // Button1Click

}  // namespace zdb::shell
