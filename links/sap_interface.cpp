/*
 * Carries the programmer's commands over whichever link is open: serial, USB through the
 * sap_usb_link service, or Ethernet. exchange clears the reply, chooses the link by sap_link_type
 * and marks the reply current only when a reply was expected and arrived. The reply readers look
 * at the shared buffer only while it is current. The command wrappers send a one-byte code with
 * its arguments; TimeoutScope and LongExchange set the time-outs and the long-exchange flag for
 * the length of one command. Each open call closes the present link first. Opening by IP counts as
 * a success only when the unit's identity starts with "QVN".
 */
#include "links/sap_interface.h"

#include <algorithm>
#include <exception>

#include "links/sap_ethernet.h"
#include "links/sap_serial.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/udp_socket.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::links {

platform::service<sap_usb_link_service> sap_usb_link("links::sap_usb_link", "the programmer's USB link");

namespace {
sap_state_record& g_sap = sap_state();  // the state is sap_state.cpp's

// Serial time-outs are counted in waits of this length.
constexpr uint32_t serial_read_unit_ms = 55;
const char* const take_over_question =
    "This device is currently in use by another user, do you wish to obtain control of the unit and continue?";
constexpr int ethernet_attempts = 5;
// Looked up by code minus sap_no_communication in sap_error_text.
const char* const error_texts[8] = {
    "Failed to establish communication.",    "The IP number specified was not found on the network.",
    "The device is locked by another user.", "Device has not been opened.",
    "Another connection is already open.",   "There are no open devices.",
    "Serial device is not present.",         "USB device is not present.",
};

// Sets all three time-outs for one command and puts the old ones back however it ends.
struct TimeoutScope {
  int32_t usb, serial, ethernet;
  // The old values are put back in the destructor, so an early return or an exception cannot leave
  // the one-command time-out behind.
  explicit TimeoutScope(int32_t ms)
      : usb(g_sap.usb_timeout), serial(g_sap.serial_timeout), ethernet(g_sap.ethernet_timeout) {
    sap_set_all_timeouts(ms);
  }
  ~TimeoutScope() {
    g_sap.usb_timeout = usb;
    g_sap.serial_timeout = serial;
    g_sap.ethernet_timeout = ethernet;
  }
};

// Marks the exchanges of one command as long ones (an erase or program on the unit).
struct LongExchange {
  // Keeps the previous flag, so a nested scope restores it rather than clearing it.
  bool was = g_sap.long_exchange;
  LongExchange() { g_sap.long_exchange = true; }
  ~LongExchange() { g_sap.long_exchange = was; }
};

void fail_reply() { g_sap.reply_current = false; }

void set_reply(const uint8_t* data, size_t n) {
  // Cut to the buffer's capacity; the reply is still not marked current.
  n = std::min(n, sap_reply_capacity);
  std::copy(data, data + n, g_sap.sap_reply_buffer.begin());
  g_sap.sap_reply_length = uint32_t(n);
}

// After a lost reply, whatever still trickles in belongs to the old command: wait for a quiet line.
void serial_quiet_input() {
  // Runs only after a lost reply or while a character is already waiting.
  if (!g_sap.serial_reply_lost && !serial_char_ready()) return;
  auto& clock = platform::clock();
  // At least one second, however short the serial time-out.
  const uint64_t give_up = clock.now_us() + uint64_t(std::max<int32_t>(g_sap.serial_timeout, 1000)) * 1000;
  serial_flush_input();
  while (clock.now_us() < give_up) {
    auto* port = serial_state().port.get();
    // Keeps flushing while input keeps arriving within 55 ms; the first 55 ms of silence, a closed
    // port or the give-up time ends it.
    if (!port || !port->wait_input(clock.now_us() + serial_read_unit_ms * 1000)) break;
    serial_flush_input();
  }
  g_sap.serial_reply_lost = false;
}

bool serial_read_reply() {
  // The number of 55 ms waits per read: a 750 ms time-out allows 14.
  const uint32_t n = uint32_t(std::max<int32_t>(g_sap.serial_timeout, 0)) / serial_read_unit_ms + 1;
  uint8_t c = 0;
  if (!serial_get_char(c, n)) return false;
  uint32_t length = c;
  // A length byte of 0 means a big-endian 16-bit length follows: 00 01 2C announces 300 bytes.
  if (length == 0) {
    uint8_t hi = 0, lo = 0;
    if (!serial_get_char(hi, n) || !serial_get_char(lo, n)) return false;
    length = uint32_t(hi) << 8 | lo;
  }
  // A reply too long for the buffer is flushed unread and fails.
  if (length > sap_reply_capacity) {
    serial_flush_input();
    return false;
  }
  g_sap.sap_reply_length = length;
  if (!serial_get_chars(g_sap.sap_reply_buffer.data(), length, n)) {
    serial_flush_input();
    serial_flush_output();
    sap_debug_log("Serial timed out");
    return false;
  }
  // The count includes the 1 or 3 length bytes.
  serial_reply_paced(length + (c == 0 ? 3 : 1));
  return true;
}

bool serial_exchange(const std::vector<uint8_t>& stream, uint8_t group, bool expect_reply) {
  // Both the link state and the port itself must be open.
  if (!g_sap.sap_link_open || !serial_is_open()) {
    sap_debug_log("Device is not open.");
    return false;
  }
  serial_quiet_input();
  sap_serial_send_frame(stream.data(), stream.size(), group, expect_reply);
  if (!expect_reply) return true;
  const bool ok = serial_read_reply();
  // A lost reply makes the next exchange wait for a quiet line first.
  g_sap.serial_reply_lost = !ok;
  return ok;
}

bool usb_exchange(const std::vector<uint8_t>& stream, uint8_t group, bool expect_reply) {
  if (!g_sap.sap_link_open) {
    sap_debug_log("Device is not open.");
    return false;
  }
  std::vector<uint8_t> payload;
  payload.reserve(stream.size() + 1);
  // The group byte goes first in the USB payload.
  payload.push_back(group);
  payload.insert(payload.end(), stream.begin(), stream.end());
  std::vector<uint8_t> reply;
  const auto r = sap_usb_link().exchange(payload, reply, g_sap.usb_timeout, expect_reply);
  if (r != sap_usb_link_service::ok) {
    sap_debug_log(r == sap_usb_link_service::send_failed ? "!USB Command transmission failure."
                                                          : "USB Command reception failure.");
    return false;
  }
  if (expect_reply) set_reply(reply.data(), reply.size());
  return true;
}

// Nobody to answer (offscreen, a script) is No: an unattended debugger never seizes another user's unit.
bool ask_take_over() {
  // Index 0 is "&Yes".
  return platform::dialogs().choice_box("Vortexa", take_over_question, platform::MsgIcon::Question, {"&Yes", "&No"}) ==
         0;
}

// Up to five attempts; a NAK asks once whether to take the unit over.
// A short exchange whose datagram was lost is sent again after a short wait, which doubles while nothing
// comes back (a unit that is gone is not flooded), for as long as the five long attempts would have
// taken; the unit answers a repeated block from its cache and never runs it twice. Erases and programs
// on the unit (long exchanges) keep the five attempts with their whole waits.
bool ethernet_exchange(const std::vector<uint8_t>& stream, uint8_t group, bool expect_reply) {
  bool take_over = false, done = false, heard = false;
  auto& clock = platform::clock();
  const uint64_t start = clock.now_us();
  const bool short_exchange = !g_sap.long_exchange;
  // The DATA wait is the Ethernet time-out (a negative one counting as 0) plus 200 ms; a short
  // exchange's doubling wait stops at the longer of the two waits.
  const uint32_t data_wait_ms = uint32_t(std::max<int32_t>(g_sap.ethernet_timeout, 0)) + 200;
  const uint32_t longest_ms = std::max(udp_ack_wait_ms, data_wait_ms);
  // As long as five attempts took: five ACK waits each while the unit is silent, a DATA wait each once it
  // has answered.
  auto budget_us = [&] { return uint64_t(ethernet_attempts) * (heard ? data_wait_ms : 5 * udp_ack_wait_ms) * 1000; };
  uint32_t wait = udp_short_wait_ms();
  // A short exchange always makes its first attempt and then retries while within the budget. A
  // long one makes five attempts, each allowing udp_send_wait_ack five sends.
  for (int attempt = 0; !done && (short_exchange ? attempt == 0 || clock.now_us() - start < budget_us()
                                                 : attempt < ethernet_attempts);
       ++attempt) {
    int status = udp_done;
    if (short_exchange) {
      if (expect_reply)
        udp_transact_waits(stream, group, std::min(wait, udp_ack_wait_ms), std::min(wait, data_wait_ms), take_over,
                           status, 1);
      else
        udp_send_wait_ack(stream, group, std::min(wait, udp_ack_wait_ms), take_over, status, 1);
      // Only a lost ACK or DATA doubles the wait: 20, 40, 80, 160 ms and so on, up to the longest
      // wait.
      if (status == udp_no_ack || status == udp_no_data) wait = std::min(2 * wait, longest_ms);
    } else if (expect_reply) {
      udp_transact(stream, group, g_sap.ethernet_timeout, take_over, status);
    } else {
      udp_send_wait_ack(stream, group, udp_ack_wait_ms, take_over, status);
    }
    // Any status but udp_no_ack means the unit did answer, if only with a NAK or an ACK without
    // DATA.
    heard = heard || status != udp_no_ack;
    // With a silent limit set, a unit that has never answered is given up on once that limit has
    // passed.
    if (!heard && g_sap.silent_limit_ms > 0 &&
        platform::clock().now_us() - start >= uint64_t(g_sap.silent_limit_ms) * 1000)
      break;
    if (status == udp_done)
      done = true;
    else if (status == udp_refused) {
      // The user is asked only once; a refusal after taking over, or a No, ends the attempts.
      if (take_over || !ask_take_over()) break;
      take_over = true;
    }
  }
  if (!done || (expect_reply && !g_sap.sap_data_received)) {
    const uint8_t none[3] = {0, 0, 0};
    // A failed command leaves three zero bytes in the buffer; exchange still marks the reply as
    // not current.
    set_reply(none, 3);
    // The retries shared one block number; the next command must not, or a unit that answers
    // retransmissions from its cache would hand it this command's reply.
    if (udp_is_active()) udp_next_block();
    return false;
  }
  // A command that gets no DATA reply still used its block number.
  if (!expect_reply && udp_is_active()) udp_next_block();
  return true;
}

bool exchange(const std::vector<uint8_t>& stream, uint8_t group, bool expect_reply) {
  // Cleared first, so nothing from an earlier command can be read if this one fails or throws.
  g_sap.sap_reply_length = 0;
  fail_reply();
  try {
    bool ok = false;
    switch (g_sap.sap_link_type) {
      case sap_link_serial: ok = serial_exchange(stream, group, expect_reply); break;
      case sap_link_usb: ok = usb_exchange(stream, group, expect_reply); break;
      case sap_link_ethernet: ok = ethernet_exchange(stream, group, expect_reply); break;
      // With no link type set, nothing is sent.
      default: return false;
    }
    g_sap.reply_current = ok && expect_reply;
    return ok;
  } catch (const std::exception& e) {
    shell::command_error(std::string("SapInterface Exception - ") + e.what());
  } catch (...) {
    shell::command_error("SapInterface Exception - unknown exception");
  }
  return false;
}

std::vector<uint8_t> command(uint8_t code) { return {code}; }

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

int read_text_command(uint8_t code, std::string& text, size_t max) {
  // Text commands go in group 1; on failure the text is empty.
  const bool ok = sap_send_receive(command(code), 1);
  text = ok ? cut(sap_reply_text(), max) : std::string();
  return ok ? sap_ok : sap_no_communication;
}

int read_counter(uint8_t code, std::string& text, size_t max) {
  // Needs at least four bytes: a big-endian count of seconds.
  const bool ok = sap_send_receive(command(code), 1) && g_sap.sap_reply_length >= 4;
  text = cut(ok ? format_counter_hours(sap_reply_u32()) : "--h:--m", max);
  return ok ? sap_ok : sap_no_communication;
}

void write_exception_line(const char* context, const std::exception& e) {
  shell::status_writeln(std::string(context) + e.what());
}

// Opens a link: on success it is open as `type`, else `failure`; an exception leaves it closed.
template <class Open>
int open_link(const char* context, uint8_t type, int failure, Open open) {
  try {
    // Any open link is closed first, so a failed open leaves no link.
    sap_close();
    const bool ok = open();
    g_sap.sap_link_open = ok;
    if (ok) g_sap.sap_link_type = type;
    return ok ? sap_ok : failure;
  } catch (const std::exception& e) {
    g_sap.sap_link_type = sap_link_none;
    g_sap.sap_link_open = false;
    write_exception_line(context, e);
    return sap_open_exception;
  }
}
}  // namespace

bool sap_send_receive(const std::vector<uint8_t>& stream, uint8_t group) { return exchange(stream, group, true); }
bool sap_send_only(const std::vector<uint8_t>& stream, uint8_t group) { return exchange(stream, group, false); }

// Gives 0 when no reply is current or the reply is empty.
uint8_t sap_reply_byte() { return g_sap.reply_current && g_sap.sap_reply_length >= 1 ? g_sap.sap_reply_buffer[0] : 0; }

uint32_t sap_reply_u32() {
  if (!g_sap.reply_current || g_sap.sap_reply_length < 4) return 0;
  const auto& b = g_sap.sap_reply_buffer;
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::string sap_reply_text() {
  if (!g_sap.reply_current) return {};
  // Clamps the stored length itself, so later reads see at most 255 bytes too.
  if (g_sap.sap_reply_length > 255) g_sap.sap_reply_length = 255;
  return std::string(g_sap.sap_reply_buffer.begin(), g_sap.sap_reply_buffer.begin() + g_sap.sap_reply_length);
}

void sap_set_usb_timeout(int32_t ms) { g_sap.usb_timeout = ms; }
void sap_set_serial_timeout(int32_t ms) { g_sap.serial_timeout = ms; }
void sap_set_ethernet_timeout(int32_t ms) { g_sap.ethernet_timeout = ms; }
int32_t sap_get_usb_timeout() { return g_sap.usb_timeout; }
int32_t sap_get_serial_timeout() { return g_sap.serial_timeout; }
int32_t sap_get_ethernet_timeout() { return g_sap.ethernet_timeout; }
void sap_set_all_timeouts(int32_t ms) { g_sap.usb_timeout = g_sap.serial_timeout = g_sap.ethernet_timeout = ms; }

std::string byte_to_text(uint8_t b) { return std::string(1, char(b)); }
// Raw bytes, most significant first.
std::string word_to_bytes_text(uint16_t w) { return {char(w >> 8), char(w & 0xFF)}; }
std::string dword_to_bytes_text(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string format_counter_hours(uint32_t seconds) {
  // Keeps only the part within a day: 90,061 s gives 3,661 s, shown as "01h01m".
  const uint32_t rest = seconds % 86400;
  auto two = [](uint32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return two(rest / 3600) + "h" + two(rest % 3600 / 60) + "m";
}

// Six bytes as upper-case hex pairs joined by colons.
std::string format_mac_text(const uint8_t* bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 6; ++i) {
    if (i) s += ':';
    s += hex[bytes[i] >> 4];
    s += hex[bytes[i] & 15];
  }
  return s;
}

int sap_read_identity(std::string& text, size_t max) {
  // The identity gets 750 ms, also when it is used to check a unit during an open.
  TimeoutScope t(750);
  return read_text_command(0x0B, text, max);
}
int sap_read_firmware_version(std::string& text, size_t max) { return read_text_command(0x1D, text, max); }
int sap_read_fpga_version(std::string& text, size_t max) { return read_text_command(0x1F, text, max); }
int sap_read_fpga_update_version(std::string& text, size_t max) { return read_text_command(0x24, text, max); }
int sap_read_time_counter_a(std::string& text, size_t max) { return read_counter(0x11, text, max); }
int sap_read_time_counter_b(std::string& text, size_t max) { return read_counter(0x10, text, max); }

void sap_query_text(std::string& text, size_t max) {
  // On failure the text reads "none", cut to max.
  if (read_text_command(0x1E, text, max) != sap_ok) text = cut("none", max);
}

void sap_read_mac_text(std::string& text) {
  // A reply shorter than six bytes leaves the MAC text empty.
  const bool ok = sap_send_receive(command(0x0A), 1) && g_sap.sap_reply_length >= 6;
  text = ok ? format_mac_text(g_sap.sap_reply_buffer.data()) : std::string();
}

uint8_t sap_read_status(uint8_t value) {
  sap_send_receive({0x1D, value}, 2);
  // The reply byte, or 0 when the command failed.
  return sap_reply_byte();
}

uint8_t sap_erase_block(uint8_t block) {
  // 2.5 s, and a long exchange, so Ethernet keeps its full waits and attempts.
  TimeoutScope t(2500);
  LongExchange erase;
  sap_send_receive({0x05, block}, 2);
  return sap_reply_byte();
}

uint8_t sap_write_memory(uint32_t address, uint16_t length, const uint8_t* data) {
  LongExchange program;
  uint8_t result = 0;
  // Sends at most sap_write_chunk bytes per command at the next address. A length of 0 sends
  // nothing and returns 0.
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min<uint32_t>(sap_write_chunk, length - done);
    const uint32_t a = address + done;
    std::vector<uint8_t> s(7 + n);
    // Code 0x07, then the 32-bit address and the 16-bit chunk length, big-endian.
    const uint8_t head[7] = {0x07,       uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8),
                             uint8_t(a), uint8_t(n >> 8),  uint8_t(n)};
    std::copy(head, head + 7, s.begin());
    std::copy(data + done, data + done + n, s.begin() + 7);
    sap_send_receive(s, 2);
    result = sap_reply_byte();
    // A reply byte of 0 (also what a failed exchange gives) stops the writing at once.
    if (result == 0) return 0;
    done += n;
  }
  return result;
}

bool sap_check_success() {
  TimeoutScope t(5000);
  LongExchange update;
  if (!sap_send_receive(command(0x20), 2)) return false;
  std::string text = sap_reply_text();
  // Matched without regard to case.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text.find("SUCCESSFULLY") != std::string::npos;
}

bool sap_self_update() {
  {
    TimeoutScope t(5000);
    LongExchange update;
    sap_send_receive(command(0x1F), 2);
  }
  platform::clock().sleep_ms(30000);
  return sap_check_success();
}

void sap_reset(uint32_t milliseconds) {
  // Does nothing without an open link.
  if (!g_sap.sap_link_open) return;
  sap_send_only(command(0x03), 2);
  if (g_sap.sap_link_type == sap_link_serial) {
    // Over serial, RTS and DTR are raised for 1 ms, then output is drained for up to a second
    // before the wait.
    serial_set_rts(true);
    serial_set_dtr(true);
    delay_ms(1);
    serial_set_rts(false);
    serial_set_dtr(false);
    if (auto* port = serial_state().port.get()) port->drain(platform::clock().now_us() + 1'000'000);
  }
  platform::clock().sleep_ms(milliseconds);
}

int sap_open_ip(const std::string& ip_text, uint16_t port) {
  sap_close();
  const std::string ip = shell::trim_blanks_long(ip_text);
  // A blank address fails without a message; a malformed one is reported.
  if (ip.empty()) return sap_ip_not_found;
  if (!platform::valid_ipv4_text(ip)) {
    shell::command_error("Invalid IP Address " + ip);
    return sap_ip_not_found;
  }
  set_sap_ip(ip);
  set_sap_device_port(port);
  // The link type is set before identifying because exchange dispatches on it; the link is marked
  // open only once the identity checks out.
  g_sap.sap_link_type = sap_link_ethernet;
  if (sap_identify() != sap_ok) {
    g_sap.sap_link_type = sap_link_none;
    g_sap.sap_link_open = false;
    return sap_ip_not_found;
  }
  g_sap.sap_link_open = true;
  return sap_ok;
}

int sap_open_ethernet(const std::string& ip_text) {
  try {
    return sap_open_ip(ip_text, get_sap_device_port());
  } catch (const std::exception& e) {
    g_sap.sap_link_type = sap_link_none;
    g_sap.sap_link_open = false;
    write_exception_line("Ethernet Opening Exception - ", e);
    return sap_open_exception;
  }
}

int sap_open_usb(int unit) {
  // A unit outside 1..19 becomes unit 1.
  if (unit < 1 || unit > 19) unit = 1;
  return open_link("USB Opening Exception - ", sap_link_usb, sap_no_usb,
                   [unit] { return sap_usb_link().open_unit(unit); });
}

int sap_open_serial(int com) { return sap_open_serial_baud(com, 115200); }

int sap_open_serial_baud(int com, uint32_t baud) {
  // A new link starts without waiting for a quiet line.
  g_sap.serial_reply_lost = false;
  return open_link("Serial Opening Exception - ", sap_link_serial, sap_no_serial, [com, baud] {
    serial_set_rts(false);
    // 8 data bits, no parity, 1 stop bit, with 1024-byte buffers.
    serial_open(com, baud, 'N', 8, 1, 1024, 1024);
    return serial_is_open();
  });
}

void sap_close() {
  try {
    if (g_sap.sap_link_open) {
      // The underlying device is closed only while marked open; the state is reset below even if
      // closing throws.
      if (g_sap.sap_link_type == sap_link_usb) sap_usb_link().close();
      if (g_sap.sap_link_type == sap_link_serial) serial_close();
    }
  } catch (const std::exception& e) {
    write_exception_line("SAP Port Close Exception - ", e);
  }
  g_sap.sap_link_type = sap_link_none;
  g_sap.sap_link_open = false;
}

int sap_identify() {
  std::string text;
  sap_read_identity(text, 255);
  // Any failure, over any link, reports sap_no_serial.
  return text.rfind("QVN", 0) == 0 ? sap_ok : sap_no_serial;
}

int sap_usb_unit_count() {
  try {
    return sap_usb_link().unit_count();
  } catch (const std::exception& e) {
    write_exception_line("USB Exception - ", e);
    return 0;
  }
}

const char* sap_error_text(int code) {
  // Codes outside the error range give nullptr.
  return code >= sap_no_communication && code <= sap_no_usb ? error_texts[code - sap_no_communication] : nullptr;
}

}  // namespace zdb::links
