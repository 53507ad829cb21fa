/*
 * Drives the libusb-based cables and programmers through the platform's bulk USB service. Every
 * message goes out on the out pipe as one 256-byte frame, or five for a long payload, and comes
 * back on the in pipe as a 256- or 1280-byte frame, with the payload length in header bytes 2 and
 * 3. All state sits in one shared record, g_wd: the library status, the one device held open
 * (owned), the shared frame buffer and the device lists. Enumeration opens each device of the
 * vendor in turn, asks its identity, derives a name and key from it and sorts the devices into the
 * cable and programmer lists; wdusb_open later finds a device again by that key. The packet
 * functions and the programmer link's exchange work only while a device is owned.
 */
#include "links/usb_link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/clock.h"
#include "platform/usb_bulk.h"
#include "shell/messages.h"

namespace zdb::links {
namespace {

// Endpoint addresses: out endpoint 2, and in endpoint 1 with the 0x80 direction bit.
constexpr uint8_t pipe_out = 0x02, pipe_in = 0x81;
// Every bulk transfer moves exactly this many bytes; a frame is one or five of them.
constexpr size_t transfer_size = 256;

wdusb_state_record g_wd;

std::string trim(std::string s) {
  const auto sp = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && sp(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  return s.substr(i);
}

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Retries a failed transfer (not a time-out) with short sleeps until the time-out has passed.
uint32_t transfer_retry(uint8_t pipe, uint8_t* data, size_t size, size_t& got, uint32_t timeout_ms) {
  auto& clock = platform::clock();
  auto& usb = platform::usb_bulk();
  const uint64_t deadline = clock.now_us() + uint64_t(timeout_ms) * 1000;
  uint64_t pause = 100;
  uint32_t st = usb.bulk(pipe, data, size, got, timeout_ms);
  while (st != platform::usb_ok && st != platform::usb_timeout && st != platform::usb_no_device) {
    const uint64_t now = clock.now_us();
    if (now >= deadline) break;
    clock.sleep_until_us(std::min(deadline, now + pause));
    pause += 10;
    st = usb.bulk(pipe, data, size, got, timeout_ms);
  }
  g_wd.last_status = st;
  return st;
}

bool write_frame(const uint8_t* payload, size_t n, uint32_t timeout_ms) {
  auto& f = g_wd.frame;
  // Payloads over 252 bytes (256 less the 4-byte header) take the 0xBB 0x66 form and five
  // transfers, 1280 bytes; the payload is also cut to wdusb_max_payload, and the length field
  // carries the cut size.
  const bool long_frame = n > 252;
  if (n > wdusb_max_payload) n = wdusb_max_payload;
  f[0] = long_frame ? 0xBB : 0xAA;
  f[1] = long_frame ? 0x66 : 0x55;
  f[2] = uint8_t(n >> 8);
  f[3] = uint8_t(n);
  std::copy(payload, payload + n, f.begin() + 4);
  const size_t transfers = long_frame ? 5 : 1;
  for (size_t t = 0; t < transfers; ++t) {
    size_t got = 0;
    if (transfer_retry(pipe_out, f.data() + t * transfer_size, transfer_size, got, timeout_ms) != platform::usb_ok ||
        got != transfer_size) {
      // A transfer that moved fewer bytes than asked, with a success status, is reported as a
      // time-out.
      if (g_wd.last_status == platform::usb_ok) g_wd.last_status = platform::usb_timeout;
      return false;
    }
  }
  return true;
}

// Reads one reply frame; returns the bytes received (256 or 1280), 0 on failure.
size_t read_frame(uint32_t timeout_ms) {
  auto& f = g_wd.frame;
  size_t got = 0;
  const auto short_read = [] {
    if (g_wd.last_status == platform::usb_ok) g_wd.last_status = platform::usb_timeout;
    return size_t(0);
  };
  if (transfer_retry(pipe_in, f.data(), transfer_size, got, timeout_ms) != platform::usb_ok || got != transfer_size)
    return short_read();
  // A first transfer headed 0x88 0xA5 opens a long frame, and four more transfers must bring
  // exactly 1024 bytes; otherwise the header must be 0x99 0x66, and any other fails as a time-out.
  if (f[0] == 0x88 && f[1] == 0xA5) {
    size_t total = 0;
    for (size_t t = 1; t < 5; ++t) {
      if (transfer_retry(pipe_in, f.data() + t * transfer_size, transfer_size, got, timeout_ms) != platform::usb_ok)
        return short_read();
      total += got;
    }
    return total == 4 * transfer_size ? wdusb_frame_size : short_read();
  }
  return f[0] == 0x99 && f[1] == 0x66 ? transfer_size : short_read();
}

// Asks the open device for its identity; empty when it does not answer.
std::string query_identity() {
  // The query is payload 1, 11, with the identity time-out both ways; the answer is the reply
  // payload cut to 255 characters, or empty when the length field points past the frame.
  const uint8_t q[2] = {1, 11};
  if (!write_frame(q, 2, g_wd.identity_timeout_ms)) return {};
  const size_t received = read_frame(g_wd.identity_timeout_ms);
  if (received == 0) return {};
  const size_t n = size_t(g_wd.frame[2]) << 8 | g_wd.frame[3];
  if (n + 4 > received) return {};
  return std::string(reinterpret_cast<const char*>(g_wd.frame.data() + 4), std::min<size_t>(n, 255));
}

bool start_library() {
  auto& usb = platform::usb_bulk();
  const uint32_t st = usb.init();
  g_wd.last_status = st;
  if (st != platform::usb_ok) {
    // On failure the status appears as eight hex digits and initialized stays false, so
    // wdusb_unload calls no exit.
    shell::status_writeln("Notice - Vortexa Pro/Max USB driver did not initialize. (" + hex8(st) + ")");
    shell::status_writeln("       - Library=" + g_wd.library_name);
    return false;
  }
  g_wd.initialized = true;
  return true;
}

// Opens one device and asks its identity; the entry's texts follow the key rules. The device stays
// open only when keep is set and the key matches.
bool visit(const platform::usb_device_id& d, bool& refused, wdusb_entry& e) {
  auto& usb = platform::usb_bulk();
  // Defaults before the query: an identity whose third word is the handle in hex, and the same
  // text as name and key, so a device that does not answer still gets an entry.
  e.identity = "QVN,UNKNOWN," + hex8(d.handle) + ",,,,,";
  e.name = e.key = hex8(d.handle);
  const uint32_t st = usb.open(d.handle);
  // No access sets refused for the enumeration's notice; any failed open returns false with the
  // defaults already written.
  if (st == platform::usb_no_access) refused = true;
  if (st != platform::usb_ok) return false;
  // The identity is asked only after the halt of both pipes is cleared.
  if (usb.clear_halt(pipe_out) == platform::usb_ok && usb.clear_halt(pipe_in) == platform::usb_ok) {
    const std::string id = query_identity();
    if (!id.empty()) e.identity = id;
  }
  // Example: identity "QVN,USB-TB-PPCNEXUS, AB12 ,..." gives name and key "AB12"; a first word
  // other than "QVN", such as "lab", turns the key into "LAB". Both are cut to 50 characters.
  const std::string w3 = trim(identity_word(e.identity, 3)), w1 = trim(identity_word(e.identity, 1));
  if (!w3.empty()) e.name = e.key = w3.substr(0, 50);
  if (!w1.empty() && w1 != "QVN") e.key = upper(w1).substr(0, 50);
  // The device is still open on return; the caller closes it or keeps it.
  return true;
}

}  // namespace

wdusb_state_record& wdusb_state() { return g_wd; }
void set_wdusb_owned(bool owned) { g_wd.owned = owned; }
void reset_wdusb() {
  wdusb_close();
  g_wd = wdusb_state_record{};
}

std::string identity_word(const std::string& identity, size_t which) {
  // Words are 1-based and split at commas only: word 2 of "a,b,c" is "b", word 4 is empty, and
  // spaces around a word are kept.
  size_t start = 0;
  for (size_t w = 1; w < which; ++w) {
    const size_t c = identity.find(',', start);
    if (c == std::string::npos) return {};
    start = c + 1;
  }
  const size_t end = identity.find(',', start);
  return identity.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void wdusb_enumerate() {
  wdusb_close();
  g_wd.all.clear();
  g_wd.cables.clear();
  g_wd.programmers.clear();
  if (!start_library()) return;
  auto& usb = platform::usb_bulk();
  bool refused = false;
  // Each device is closed after its visit, so none stays owned after enumeration.
  for (const auto& d : usb.list(wdusb_vendor)) {
    wdusb_entry e;
    if (visit(d, refused, e)) g_wd.all.push_back(std::move(e));
    usb.close();
  }
  if (refused)
    shell::status_writeln(
        "Notice - a USB cable was found but could not be opened (no access): install data/udev/60-zdbppc.rules.");
  // stable_sort keeps devices with equal names in their listing order.
  std::stable_sort(g_wd.all.begin(), g_wd.all.end(),
                   [](const wdusb_entry& a, const wdusb_entry& b) { return a.name < b.name; });
  for (const auto& e : g_wd.all) {
    const std::string w2 = trim(identity_word(e.identity, 2));
    // Word 2 starting with USB-TB-PPCNEXUS makes a cable and starting with '1' a programmer;
    // anything else stays only in all. Each list stops at wdusb_list_max entries, and all is cut
    // to that size last.
    auto& list = w2.rfind("USB-TB-PPCNEXUS", 0) == 0 ? g_wd.cables : w2.rfind('1', 0) == 0 ? g_wd.programmers : g_wd.all;
    if (&list != &g_wd.all && list.size() < wdusb_list_max) list.push_back(e);
  }
  if (g_wd.all.size() > wdusb_list_max) g_wd.all.resize(wdusb_list_max);
}

size_t wdusb_cable_count() { return g_wd.cables.size(); }
size_t wdusb_programmer_count() { return g_wd.programmers.size(); }

bool wdusb_open(const std::string& key) {
  auto& usb = platform::usb_bulk();
  wdusb_close();
  // Up to 7 rounds, each restarting the library and listing the devices again; a round ends at the
  // first device whose key matches, which stays open as the owned device.
  for (int attempt = 0; attempt < 7 && !g_wd.owned; ++attempt) {
    wdusb_close();
    if (!start_library()) continue;
    bool refused = false;
    for (const auto& d : usb.list(wdusb_vendor)) {
      wdusb_entry e;
      if (visit(d, refused, e) && e.key == key) {
        g_wd.owned = true;
        g_wd.owned_handle = d.handle;
        break;
      }
      // Devices that do not match, or that failed to open, are closed again.
      usb.close();
    }
  }
  return g_wd.owned;
}

void wdusb_close() {
  // Only an owned device is closed; the handle is reset either way.
  if (g_wd.owned) platform::usb_bulk().close();
  g_wd.owned = false;
  g_wd.owned_handle = 0;
}

void wdusb_unload() {
  wdusb_close();
  if (g_wd.initialized) platform::usb_bulk().exit();
  g_wd.initialized = false;
}

bool wdusb_write_packet(const uint8_t* payload, size_t n) {
  // Nothing is sent without an owned device or with an empty payload.
  if (!g_wd.owned || n == 0) return false;
  return write_frame(payload, n, g_wd.transfer_timeout_ms);
}

bool wdusb_read_packet(uint8_t* dst, size_t dst_capacity, size_t& n, uint32_t timeout_ms) {
  n = 0;
  if (!g_wd.owned) return false;
  const size_t received = read_frame(timeout_ms);
  if (received == 0) return false;
  const size_t len = size_t(g_wd.frame[2]) << 8 | g_wd.frame[3];
  // The length must fit inside the frame after its 4-byte header, and in the caller's buffer.
  if (len + 4 > received || len > dst_capacity) return false;
  std::copy(g_wd.frame.begin() + 4, g_wd.frame.begin() + 4 + long(len), dst);
  n = len;
  return true;
}

uint32_t wdusb_last_status() { return g_wd.last_status; }

bool wdusb_programmer_link::open_unit(int unit) {
  reply_lost_ = false;
  // Units are 1-based indexes into the programmer list of the last enumeration.
  if (unit < 1 || size_t(unit) > g_wd.programmers.size()) return false;
  return wdusb_open(g_wd.programmers[size_t(unit) - 1].key);
}

void wdusb_programmer_link::close() {
  reply_lost_ = false;
  wdusb_close();
}

sap_usb_link_service::result wdusb_programmer_link::exchange(const std::vector<uint8_t>& payload,
                                                             std::vector<uint8_t>& reply, int32_t timeout_ms,
                                                             bool expect_reply) {
  reply.clear();
  std::vector<uint8_t> buffer(sap_reply_capacity);
  size_t n = 0;
  // A reply that missed its command's time-out may still arrive: take it out of the pipe first.
  for (int k = 0; reply_lost_ && k < 4 && wdusb_read_packet(buffer.data(), buffer.size(), n, drain_wait_ms); ++k) {
  }
  reply_lost_ = false;
  if (!wdusb_write_packet(payload.data(), payload.size())) return send_failed;
  // Without an expected reply the exchange succeeds once the write does, and the reply stays
  // empty.
  if (!expect_reply) return ok;
  // A negative time-out waits 0 ms. A failed read marks the reply lost, so the next exchange
  // drains first.
  if (!wdusb_read_packet(buffer.data(), buffer.size(), n, uint32_t(std::max<int32_t>(timeout_ms, 0)))) {
    reply_lost_ = true;
    return receive_failed;
  }
  reply.assign(buffer.begin(), buffer.begin() + long(n));
  return ok;
}

}  // namespace zdb::links
