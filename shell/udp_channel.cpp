#include "shell/udp_channel.h"

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <optional>

namespace zdb::shell {
namespace {

udp_channel_record g_channel;

constexpr size_t request_length = 8;

std::vector<std::string> read_allowed_peers() {
  const std::string text =
      read_ini_string(settings_file_path(app_state.desktop_file_name), "SYNCH", "ALLOWED_PEERS", "127.0.0.1", true);
  std::vector<std::string> peers;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string ip = platform::canonical_ipv4(trim_blanks(text.substr(start, comma - start)));
    if (!ip.empty()) peers.push_back(ip);
    start = comma + 1;
  }
  return peers;
}

bool loopback(const std::string& ip) { return ip.rfind("127.", 0) == 0; }

bool allowed(const std::string& ip) {
  for (const std::string& p : g_channel.allowed_peers)
    if (p == ip) return true;
  return false;
}

void set_timer1(bool on) { udp_channel_window().set_timer1(on); }

// The command a request asks for in the target's present state; empty for none.
std::string command_for(uint8_t letter) {
  if (connection_dialog_state().connection_dialog_visible()) return {};
  const bool running = target_status().target_running();
  if (letter == 'T' && !running) return "Step";
  if (letter == 'G' && !running) return "Go";
  if (letter == 'B' && running) return "Stop";
  return {};
}

void answer_request(size_t n, const platform::UdpSource& from) {
  auto& b = g_channel.buffer;
  const uint16_t reply_port = uint16_t(b[2] | (b[3] << 8));
  // A request that cannot be acknowledged is not acted on either.
  if (reply_port == 0) return udp_log("No reply to port 0 of " + from.ip + ", request ignored");
  const std::string command = command_for(b[7]);
  if (!command.empty()) {
    g_channel.remote_command_text = command;
    g_channel.remote_command_pending = true;
    udp_channel_window().set_timer2(true);
  }
  const uint16_t own = g_channel.udp_socket->local_port();
  b[6] = 'A';
  b[2] = uint8_t(own & 0xFF);
  b[3] = uint8_t(own >> 8);
  if (!g_channel.udp_socket->send_to(from.ip, reply_port, b.data(), n))
    return udp_log("Send failed to " + from.ip + ":" + std::to_string(reply_port));
  udp_log("Send Buffer : " + byte_list(b.data(), n));
}

// One datagram, if one is waiting; never waits.
void receive_one() {
  size_t n = 0;
  platform::UdpSource from;
  const auto r = g_channel.udp_socket->receive(g_channel.buffer.data(), g_channel.buffer.size(),
                                               platform::clock().now_us(), n, from);
  if (r == platform::UdpReceive::TimedOut) return;
  if (r == platform::UdpReceive::Failed) return udp_log("Receive failed");
  if (r == platform::UdpReceive::Oversize) return udp_log("Datagram too long from " + from.ip + ", ignored");
  if (!allowed(from.ip)) return udp_log("Datagram from " + from.ip + " refused: not an allowed peer");
  udp_log("Got Packet : " + byte_list(g_channel.buffer.data(), n));
  if (n < request_length) return udp_log("Datagram too short, ignored");
  const auto& b = g_channel.buffer;
  if (b[4] == 16 && b[5] == 2 && b[6] == 'M') answer_request(n, from);
}

}  // namespace

udp_channel_record& udp_channel() { return g_channel; }
void drop_stopped_command_requests() { g_channel.stopped_command_requests.clear(); }
platform::service<connection_dialog_state_service> connection_dialog_state("shell::connection_dialog_state",
                                                                           "the connection dialog state");

platform::service<udp_channel_view> udp_channel_window("shell::udp_channel_window", "the UDP channel window");

void reset_udp_channel() { g_channel = udp_channel_record{}; }

char printable_char(uint8_t b) { return b >= 32 && b <= 127 ? char(b) : '.'; }

std::string byte_list(const uint8_t* data, size_t n) {
  std::string text;
  for (size_t i = 0; i < n && text.size() < 255; ++i)
    text += "      $" + hex_byte(data[i]) + ":'" + printable_char(data[i]) + "'";
  return text.substr(0, 255);
}

void udp_log(const std::string& line) {
  g_channel.log.push_back(line);
  while (g_channel.log.size() > udp_log_capacity) g_channel.log.pop_front();
  udp_channel_window().log_changed();
}

int open_udp_channel(uint16_t port) {
  if (!udp_channel_window().runs_timers()) return 0;
  g_channel.udp_socket.reset();
  set_timer1(false);
  platform::UdpStack* stack = platform::udp_stack();
  if (!stack || port == 0) return 0;
  g_channel.allowed_peers = read_allowed_peers();
  bool all_loopback = !g_channel.allowed_peers.empty();
  for (const std::string& p : g_channel.allowed_peers) all_loopback = all_loopback && loopback(p);
  // A channel that only loopback peers may use listens on loopback only.
  std::string error;
  g_channel.udp_socket = stack->open(all_loopback ? "127.0.0.1" : "", port, false, error);
  if (!g_channel.udp_socket) {
    udp_log("Port " + std::to_string(port) + " not opened: " + error);
    return 0;
  }
  set_timer1(true);
  return 0;
}

void udp_timer1_tick() {
  set_timer1(false);
  if (!g_channel.udp_socket) return;
  receive_one();
  set_timer1(true);
}

void udp_timer2_tick() {
  udp_channel_window().set_timer2(false);
  if (!g_channel.udp_socket || !g_channel.remote_command_pending) return;
  if (app_state.busy) {
    // The running command takes this as a key pressed during it. A stop has then done what it asked;
    // a step or a go still runs, once the stopped command has ended. Either way the stopped command failed.
    console_state.key_waiting = true;
    app_state.stop_requested = true;
    const std::string& text = g_channel.remote_command_text;
    if (text == "Stop") {
      command_failed("stopped by the remote request \"Stop\"");
      return;
    }
    g_channel.stopped_command_requests.push_back(text);
    status_writeln_and_stderr("Remote request \"" + text + "\" stopped the running command; it runs when that command ends.");
    command_failed("stopped by the remote request \"" + text + "\"");
    return;
  }
  set_status_text("Executing");
  if (command_window.view) command_window.view->repaint_status();
  execute_command(g_channel.remote_command_text);
  set_status_text("Ready");
  g_channel.remote_command_pending = false;
}

void run_requests_that_stopped_a_command() {
  auto& queue = g_channel.stopped_command_requests;
  while (!queue.empty() && !app_state.busy && g_channel.udp_socket) {
    const std::string text = queue.front();
    queue.pop_front();
    if (queue.empty()) g_channel.remote_command_pending = false;
    set_status_text("Executing");
    if (command_window.view) command_window.view->repaint_status();
    execute_command(text);
    set_status_text("Ready");
  }
}

void udp_clear_log() {
  g_channel.log.clear();
  udp_channel_window().log_changed();
}

namespace {

std::optional<uint16_t> listening_port() {
  if (!g_channel.udp_socket) return std::nullopt;
  return g_channel.udp_socket->local_port();
}

// The command window asks the channel for its port and has it run the requests that stopped a command.
[[maybe_unused]] const bool remote_channel_hooks_installed =
    (install_remote_channel_hooks({listening_port, run_requests_that_stopped_a_command}), true);

}  // namespace

}  // namespace zdb::shell
