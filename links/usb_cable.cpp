/*
 * Turns the cable link's byte-level calls into command packets for two families. Family 1 frames
 * the bytes put since the last command as 0xAA 0x55, length high, length low, sends them through a
 * usb_cable_io (a D2XX cable or wdusb_cable_io over libusb) and waits for a single 0xEE
 * acknowledge. Family 2 turns the same bytes into a programmer command for sap_send_receive and
 * reads its reply from the shared SAP reply buffer. A command is put_byte/put_bytes followed by
 * send_command or end_command, then receive_word/receive_status calls for its reply. Once link_ok
 * drops to 0, puts and commands are ignored and every read returns 0 after handing the dead link
 * to the recovery service, unless detection holds that back. The transport functions at the end
 * own the one open cable object and the one programmer object in g_usb and install them as the
 * cable link.
 */
#include "links/usb_cable.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "links/cable_link.h"
#include "links/ftdi_binding.h"
#include "links/port_link.h"
#include "links/sap_interface.h"
#include "links/usb_link.h"
#include "platform/clock.h"
#include "platform/usb_bulk.h"
#include "shell/app_state.h"
#include "shell/messages.h"

namespace zdb::links {
namespace {

// The byte that must end every good reply: the family 1 acknowledge, and the last byte of a family
// 2 reply.
constexpr uint8_t ack = 0xEE;
// A family 1 reply word or status byte is waited for at most one second.
constexpr uint64_t reply_wait_us = 1'000'000;
// Upper bound in microseconds on each of the doubling sleeps in wait_for_bytes.
constexpr uint64_t poll_step_us = 1000;
// Both the transfer time-out and the reply wait of the resynchronising 7, 0xFF packet.
constexpr uint32_t resync_timeout_ms = 250;

// Cleared by the first detection that reaches the firmware offer, so the offer runs at most once
// until set_firmware_check_pending sets it again.
bool g_firmware_check_pending = true;
// Set while a recovery runs and while detection runs, so a dead link found inside either starts no
// second recovery.
bool g_recovering = false;

// The link is dead: the open port must open afresh (and detect again) when the recovery selects it.
void recover_dead_link() {
  // A recovery already under way, or one the recovery service holds back, returns at once; the
  // dead link then just reads 0.
  if (g_recovering || cable_recovery_held()) return;
  g_recovering = true;
  port_link().last_opened_port = 0;
  // The flag is cleared on both paths, so an exception from the recovery still allows later
  // recoveries, and the exception itself reaches the caller.
  try {
    cable_recovery().recover_link();
  } catch (...) {
    g_recovering = false;
    throw;
  }
  g_recovering = false;
}

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

platform::service<firmware_offer_service> firmware_offer("links::firmware_offer", "the firmware update offer");

bool& firmware_check_pending() { return g_firmware_check_pending; }
void set_firmware_check_pending(bool on) { g_firmware_check_pending = on; }

platform::service<cable_recovery_service> cable_recovery("links::cable_recovery", "the cable recovery");

// --- the libusb link as a byte stream

bool wdusb_cable_io::write(const uint8_t* packet, size_t n, uint32_t timeout_ms) {
  // The previous reply is discarded first, so a failed write leaves available() at 0. The first 4
  // bytes are the caller's 0xAA 0x55 header; only the payload after them goes to
  // wdusb_write_packet, which frames it itself.
  count_ = pos_ = 0;
  if (n < 4) return false;
  auto& wd = wdusb_state();
  if (!wdusb_write_packet(packet + 4, n - 4)) {
    // A failed transfer that recorded no status still reports usb_timeout, so status() is non-zero
    // and wait_for_bytes gives up at once.
    status_ = wdusb_last_status() ? wdusb_last_status() : platform::usb_timeout;
    return false;
  }
  // On success the whole reply packet, acknowledge included, becomes readable through read().
  size_t got = 0;
  if (wdusb_read_packet(reply_.data(), reply_.size(), got, timeout_ms)) {
    count_ = got;
    status_ = 0;
    return true;
  }
  status_ = wdusb_last_status() ? wdusb_last_status() : platform::usb_timeout;
  // Bring the cable back into step; its acknowledge is not the failed command's.
  const uint8_t resync[2] = {7, 0xFF};
  // The resync gets its own short transfer time-out, restored afterwards; its reply is read and
  // thrown away, and the result stays false even when the resync works.
  const uint32_t saved = wd.transfer_timeout_ms;
  wd.transfer_timeout_ms = resync_timeout_ms;
  if (wdusb_write_packet(resync, 2)) wdusb_read_packet(reply_.data(), reply_.size(), got, resync_timeout_ms);
  wd.transfer_timeout_ms = saved;
  count_ = pos_ = 0;
  return false;
}

size_t wdusb_cable_io::read(uint8_t* dst, size_t n) {
  // Returns fewer than n bytes when less is left, and 0 once the reply is used up.
  const size_t k = std::min(n, count_ - pos_);
  std::copy(reply_.begin() + long(pos_), reply_.begin() + long(pos_ + k), dst);
  pos_ += k;
  return k;
}

void wdusb_cable_io::purge() {
  count_ = pos_ = 0;
  status_ = 0;
}

// --- commands

void usb_cable_packets::put_byte(uint8_t value) {
  // Bytes put on a dead link are dropped, so a command after a failure sends nothing. Family 1
  // bytes follow the 4 bytes of header room at the start of tx_.
  if (!link_ok) return;
  if (family_ == family_usb_cable) tx_.push_back(value);
  else if (family_ == family_programmer) programmer_cmd_.push_back(value);
}

void usb_cable_packets::put_bytes(const uint8_t* bytes, size_t n) {
  if (!link_ok) return;
  if (family_ == family_usb_cable) tx_.insert(tx_.end(), bytes, bytes + n);
  else if (family_ == family_programmer) programmer_cmd_.insert(programmer_cmd_.end(), bytes, bytes + n);
}

// The library has no event to wait on: look again soon, then less often, up to the time-out. Bytes
// already there cost no look at the clock.
bool usb_cable_packets::wait_for_bytes(size_t n, uint64_t timeout_us) {
  // The sleeps run 20, 40, 80, ... microseconds, then 1000 each time up to the deadline; a
  // non-zero driver status ends the wait as a failure before each sleep.
  if (io_->available() >= n) return true;
  auto& clock = platform::clock();
  const uint64_t deadline_us = clock.now_us() + timeout_us;
  for (uint64_t step = 20;; step = std::min(step * 2, poll_step_us)) {
    if (io_->status() != 0) return false;
    const uint64_t now = clock.now_us();
    if (now >= deadline_us) return false;
    clock.sleep_until_us(std::min(deadline_us, now + step));
    if (io_->available() >= n) return true;
  }
}

bool usb_cable_packets::take_bytes(uint8_t* dst, size_t n, uint64_t timeout_us) {
  size_t have = rx_.size() - rx_pos_;
  if (have < n) {
    // Bytes already taken are erased before refilling, so the unread ones start at index 0.
    rx_.erase(rx_.begin(), rx_.begin() + long(rx_pos_));
    rx_pos_ = 0;
    if (!wait_for_bytes(n - have, timeout_us)) return false;
    // Everything waiting is read at once, and at least the missing count; the size is then cut
    // back to what read returned, and a short read fails.
    const size_t waiting = std::max(io_->available(), n - have);
    rx_.resize(have + waiting);
    rx_.resize(have + io_->read(rx_.data() + have, waiting));
    have = rx_.size();
    if (have < n) return false;
  }
  std::copy_n(rx_.begin() + long(rx_pos_), n, dst);
  rx_pos_ += n;
  return true;
}

void usb_cable_packets::drop_received() {
  rx_.clear();
  rx_pos_ = 0;
}

void usb_cable_packets::send_command(uint8_t last, uint32_t timeout_ms) {
  if (!link_ok) return;
  put_byte(last);
  if (family_ == family_programmer) {
    // The first byte put (7 for the port commands) is dropped and the next one is raised by 100:
    // write_port's 7, 1, value goes out as 101, value. An empty command stays empty.
    std::vector<uint8_t> stream(programmer_cmd_.begin() + std::min<size_t>(1, programmer_cmd_.size()),
                                programmer_cmd_.end());
    programmer_cmd_.clear();
    reply_pos_ = reply_len_ = 0;
    if (!stream.empty()) stream[0] = uint8_t(stream[0] + 100);
    // Every transport's time-out becomes the command's time-out plus 225 ms.
    sap_set_all_timeouts(int32_t(timeout_ms + 225));
    const auto& sap = sap_state();
    // The reply counts only when it is current, not empty and ends in the acknowledge; any other
    // outcome marks the link dead, and the following reads go to the recovery.
    if (!sap_send_receive(stream, 0x0F) || !sap.reply_current || sap.sap_reply_length == 0 ||
        sap.sap_reply_buffer[sap.sap_reply_length - 1] != ack) {
      link_ok = 0;
      return;
    }
    ++packets_sent;
    // The acknowledge is left out, so receive_word and receive_status can read only the bytes
    // before it.
    reply_len_ = sap.sap_reply_length - 1;
    return;
  }
  // Family 1 without an io just discards the bytes put; link_ok stays as it was.
  if (family_ != family_usb_cable || !io_) {
    tx_.resize(4);
    return;
  }
  // What is left of an earlier reply is stale now.
  drop_received();
  uint8_t stale;
  // Bytes still waiting in the io are drained one at a time, so the acknowledge read below belongs
  // to this command.
  while (io_->available() > 0 && io_->read(&stale, 1) == 1) {
  }
  // Example: put_byte(7), put_byte(1), end_command(v) leave tx_ with 7 bytes, so the length field
  // is 0x00 0x03.
  const size_t len = tx_.size() - 4;
  tx_[0] = 0xAA;
  tx_[1] = 0x55;
  tx_[2] = uint8_t(len >> 8);
  tx_[3] = uint8_t(len);
  // The write gets 100 ms beyond the command's time-out; tx_ is cut back to its header and
  // packets_sent counts the attempt whether or not the write worked.
  const bool written = io_->write(tx_.data(), tx_.size(), timeout_ms + 100);
  tx_.resize(4);
  ++packets_sent;
  // One wait for the acknowledge: a byte waiting, a driver error, or the time-out plus 50 ms.
  uint8_t b = 0;
  // A failed write, a missing byte or any byte other than 0xEE marks the link dead.
  if (!written || !take_bytes(&b, 1, (uint64_t(timeout_ms) + 50) * 1000) || b != ack) link_ok = 0;
}

uint16_t usb_cable_packets::receive_word() {
  last_reply = 0;
  // On a dead link this returns 0 at once, after the recovery (where allowed) has run.
  if (!link_ok) return dead_link_reply();
  uint8_t b[2] = {0, 0};
  if (family_ == family_programmer) {
    const auto& sap = sap_state();
    // Two bytes must remain before the acknowledge; a reply too short for the word kills the link.
    if (!sap.reply_current || reply_pos_ + 2 > reply_len_) {
      link_ok = 0;
      return dead_link_reply();
    }
    b[0] = sap.sap_reply_buffer[reply_pos_];
    b[1] = sap.sap_reply_buffer[reply_pos_ + 1];
    reply_pos_ += 2;
  } else if (!io_ || !take_bytes(b, 2, reply_wait_us)) {
    link_ok = 0;
    return dead_link_reply();
  }
  // High byte first: the bytes 0x01, 0x2C read as 0x012C.
  last_reply = uint16_t(b[0] << 8 | b[1]);
  return last_reply;
}

uint8_t usb_cable_packets::receive_status() {
  last_reply = 0;
  if (!link_ok) return uint8_t(dead_link_reply());
  uint8_t b = 0;
  if (family_ == family_programmer) {
    const auto& sap = sap_state();
    if (!sap.reply_current || reply_pos_ + 1 > reply_len_) {
      link_ok = 0;
      return uint8_t(dead_link_reply());
    }
    b = sap.sap_reply_buffer[reply_pos_++];
  } else if (!io_ || !take_bytes(&b, 1, reply_wait_us)) {
    link_ok = 0;
    return uint8_t(dead_link_reply());
  }
  last_reply = b;
  return b;
}

bool usb_cable_packets::link_alive() {
  // Family 1 also counts a non-zero driver status as dead; family 2 goes by link_ok alone.
  return family_ == family_usb_cable ? (io_ && io_->status() == 0 && link_ok != 0) : link_ok != 0;
}

bool usb_cable_packets::check_link() {
  // With the check disabled every link passes, and a dead one is not recovered here.
  if (!link_check_enabled || link_alive()) return true;
  // The recovery may reopen the port, which replaces this object: nothing of it is used afterwards.
  recover_dead_link();
  return false;
}

// A reply wanted from a dead link reads 0 and goes to the recovery (the last thing done here).
uint16_t usb_cable_packets::dead_link_reply() {
  check_link();
  return 0;
}

// --- emulated registers

uint8_t usb_cable_packets::read_port(uint16_t port) {
  // Ports 0..64 and ports outside the three at port_base read 0xFF without a command; data and
  // control come from the last value written, 0xFF before any write.
  if (port <= 64) return 0xFF;
  if (port == port_base) return data_valid ? data_shadow : 0xFF;
  if (port == port_base + 2) return control_valid ? control_shadow : 0xFF;
  if (port != port_base + 1) return 0xFF;
  // Only the status register asks the cable: command 7, 0, and the low byte of its reply word.
  put_byte(7);
  end_command(0);
  return uint8_t(receive_word());
}

void usb_cable_packets::write_port(uint16_t port, uint8_t value) {
  // Writes keep a shadow that read_port returns, then send 7, code, value: code 1 for data, 2 for
  // control; other ports send nothing.
  if (port <= 64) return;
  uint8_t code;
  if (port == port_base) {
    data_shadow = value;
    data_valid = true;
    code = 1;
  } else if (port == port_base + 2) {
    control_shadow = value;
    control_valid = true;
    code = 2;
  } else {
    return;
  }
  put_byte(7);
  put_byte(code);
  end_command(value);
}

// --- clock, versions, detection

void usb_cable_packets::set_cable_clock(uint16_t value) {
  // Family 2 hands the clock's low byte to sap_read_status instead of a cable command; family 1
  // sends 7, 10 and the low byte.
  if (family_ == family_programmer) {
    sap_read_status(uint8_t(value));
    return;
  }
  put_byte(7);
  put_byte(10);
  end_command(uint8_t(value));
}

uint16_t usb_cable_packets::read_cable_word(uint16_t address) {
  // Other families read 0 without sending. The command is 4, address high, address low, then 2
  // here and 4 in read_cable_version, matching the one and the two reply words each reads.
  if (family_ != family_usb_cable) return 0;
  put_byte(4);
  put_byte(uint8_t(address >> 8));
  put_byte(uint8_t(address));
  end_command(2);
  const uint16_t w = receive_word();
  // A dead link reads 0; the caller sees link_ok and gives up (no retry loop without a dialog).
  check_link();
  return w;
}

void usb_cable_packets::read_cable_version(uint16_t address) {
  put_byte(4);
  put_byte(uint8_t(address >> 8));
  put_byte(uint8_t(address));
  end_command(4);
  const uint16_t r1 = receive_word(), r2 = receive_word();
  version.major = uint8_t((r1 >> 8) - '0');
  version.text = {char(r1 >> 8), char(r2 >> 8), char(r2 & 0xFF)};
  version.minor = uint8_t(((r2 >> 8) - '0') * 10 + (r2 & 0xFF) - '0');
  // The last word of the address's 16 KB block (0x7FFE for 0x4058, 0xFFFE for 0xC058) reading
  // 0xFFFF marks the version unusable: "XXX", 255 and 255.
  if (read_cable_word(uint16_t((address & 0xC000) + 0x3FFE)) == 0xFFFF) {
    version.text = "XXX";
    version.major = version.minor = 255;
  }
}

uint8_t usb_cable_packets::read_cable_check_byte() {
  put_byte(7);
  end_command(0x95);
  return uint8_t(receive_word());
}

std::string cable_interface_name(uint8_t major) {
  // Majors not listed, 255 included, give the generic name.
  switch (major) {
    case 2: return "WIRE12 ";
    case 3:
    case 4: return "BDM TETHERBOX ";
    case 5: return "USB-TB-PPCJTAG ";
    case 6:
    case 8: return "VORTEXA PRO ";
    case 7:
    case 9: return "VORTEXA MAX ";
    default: return "QVN Interface ";
  }
}

bool usb_cable_packets::detect_interface_hardware(uint16_t clock_setting) {
  // A cable that does not answer here says so below; the caller decides what follows.
  struct no_recovery {
    // The flag is saved and restored around detection, also when it throws; a dead link here reads
    // 0 and leaves link_ok at 0 for the check near the end.
    bool saved = g_recovering;
    no_recovery() { g_recovering = true; }
    ~no_recovery() { g_recovering = saved; }
  } guard;
  // Detection starts from a live link and empty buffers, whatever an earlier failure left.
  link_ok = 0xFFFF;
  clock_value = clock_setting;
  tx_.resize(4);
  programmer_cmd_.clear();
  reply_pos_ = reply_len_ = 0;
  std::string pattern;
  if (family_ == family_usb_cable && io_) {
    drop_received();
    io_->purge();
    // Input is dropped on both sides, then 200 ms pass before the first command.
    platform::clock().sleep_ms(200);
    read_cable_version(0x4058);
    // The update's version counts only while its checksum holds (not after an interrupted update);
    // else the original firmware's.
    bool matches = false;
    if (link_ok) {
      // The low byte of the word at 0x7FFE is compared with the byte that command 7, 0x95 returns.
      const uint8_t stored = uint8_t(read_cable_word(0x7FFE));
      const uint8_t computed = read_cable_check_byte();
      matches = link_ok && stored == computed;
    }
    // A mismatch makes the first version unusable; any major above 16, including 255 from either
    // mark, switches to the version at 0xC058.
    if (link_ok && version.major <= 16 && !matches) {
      version.text = "XXX";
      version.major = version.minor = 255;
    }
    if (link_ok && version.major > 16) read_cable_version(0xC058);
    // Only with a matching check byte, a word other than 0xFFFF at 0x4000 and a non-libusb cable
    // is 7, 0x90 sent, with the 3000 ms time-out.
    if (matches && link_ok && read_cable_word(0x4000) != 0xFFFF && !io_->libusb_based()) {
      put_byte(7);
      send_command(0x90, cable_timeout_long_ms);
    }
    set_cable_clock(clock_setting);
    // Non-libusb cables get one pattern; libusb cables get one of two, by whether the description
    // contains REF in any case.
    pattern = !io_->libusb_based()                          ? "USBTBPPCJTAG_ENS.???"
              : upper(description).find("REF") != std::string::npos ? "USBTBPPCJTAG20_REF_ENS.???"
                                                                    : "USBTBPPCJTAG20_ENS.???";
  } else if (family_ == family_programmer) {
    sap_set_all_timeouts(1000);
    std::string text;
    version = {0, 0, "0.00"};
    // Only a text of the form digit, '.', digit, digit (such as "3.12") sets the version; anything
    // else, or a failed read, keeps 0.00.
    if (link_ok && sap_read_firmware_version(text, 10) == 0 && text.size() >= 4 && text[1] == '.' &&
        std::isdigit(static_cast<unsigned char>(text[0])) && std::isdigit(static_cast<unsigned char>(text[2])) &&
        std::isdigit(static_cast<unsigned char>(text[3]))) {
      version.major = uint8_t(text[0] - '0');
      version.minor = uint8_t((text[2] - '0') * 10 + text[3] - '0');
    }
    // The text is rebuilt from the numbers, so major 3, minor 12 gives "312"; a major above 9
    // keeps only its last digit.
    version.text = {char('0' + version.major % 10), char('0' + version.minor / 10), char('0' + version.minor % 10)};
    set_cable_clock(clock_setting);
    pattern = "VORTEXAMAXENS.???";
  }
  if (!link_ok) {
    shell::status_writeln("Could not contact QVN Hardware Interface. Check Power and Connections.");
    return false;
  }
  // Example: "312" is shown as "3.12"; a text shorter than three characters shows nothing.
  const std::string shown = version.text.size() >= 3 ? version.text.substr(0, 1) + "." + version.text.substr(1, 2) : "";
  shell::status_writeln(cable_interface_name(version.major) + "detected - Flash Version " + shown);
  if (g_firmware_check_pending) {
    g_firmware_check_pending = false;
    // The update files live in the data folder, where the offer looks for the pattern.
    firmware_offer().offer({unsigned(version.major) * 100 + version.minor, family_, pattern, shown, description});
  }
  return true;
}

// --- the transport of the port table

namespace {
// The two io back-ends live for the whole program; each packet object is replaced on every open
// and destroyed on close.
struct usb_transport_record {
  ftdi_cable_io ftdi;
  wdusb_cable_io wdusb;
  std::unique_ptr<usb_cable_packets> packets;
  std::unique_ptr<usb_cable_packets> programmer;
} g_usb;

// Cables and programmers answer at the marker base 256 (data 256, status 257, control 258).
constexpr uint16_t packet_port_base = 256;

size_t ftdi_listed() { return std::min<size_t>(ftdi_cable_count(), 19); }
}  // namespace

// At most 19 D2XX cables are listed, and libusb cables fill what is left of the 19 numbers: with
// 17 D2XX and 5 libusb cables only the first 2 libusb ones get a number.
size_t usb_cable_count() { return std::min<size_t>(ftdi_listed() + wdusb_cable_count(), 19); }

bool open_usb_cable(size_t k) {
  // The open cable is closed before the number is checked, so a bad number also leaves no cable
  // open.
  close_usb_cable();
  const size_t f = ftdi_listed();
  if (k == 0 || k > usb_cable_count()) return false;
  usb_cable_io* io = nullptr;
  // Example with two D2XX cables: k 1 and 2 open D2XX devices 1 and 2, and k 3 opens the first
  // libusb cable by its key.
  if (k <= f) {
    if (!ftdi_open_device(k)) return false;
    io = &g_usb.ftdi;
  } else {
    if (!wdusb_open(wdusb_state().cables[k - f - 1].key)) return false;
    io = &g_usb.wdusb;
  }
  g_usb.packets = std::make_unique<usb_cable_packets>(family_usb_cable, io);
  g_usb.packets->port_base = packet_port_base;
  g_usb.packets->description = usb_cable_text(k, 2);
  set_cable_link(g_usb.packets.get());
  return true;
}

usb_cable_packets* open_programmer_packets() {
  close_programmer_packets();
  g_usb.programmer = std::make_unique<usb_cable_packets>(family_programmer, nullptr);
  g_usb.programmer->port_base = packet_port_base;
  set_cable_link(g_usb.programmer.get());
  return g_usb.programmer.get();
}

void close_programmer_packets() {
  // The cable link is uninstalled only when it is this object, so closing one kind leaves the
  // other installed.
  if (g_usb.programmer && cable_link().link == g_usb.programmer.get()) set_cable_link(nullptr);
  g_usb.programmer.reset();
}

void close_usb_cable() {
  if (g_usb.packets && cable_link().link == g_usb.packets.get()) set_cable_link(nullptr);
  g_usb.packets.reset();
  // Both back-ends are closed, whichever one was in use.
  ftdi_close_device();
  wdusb_close();
}

usb_cable_packets* open_cable_packets() { return g_usb.packets.get(); }

std::string usb_cable_text(size_t k, int which) {
  const size_t f = ftdi_listed();
  // Numbers outside 1..count and kinds outside 1..7 give an empty text; a D2XX cable has texts
  // only for kinds 1 to 3.
  if (k == 0 || k > usb_cable_count() || which < 1 || which > 7) return {};
  if (k <= f) {
    if (which == 2) return ftdi_state().descriptions[k - 1];
    return which == 1 || which == 3 ? ftdi_state().serials[k - 1] : std::string();
  }
  const auto& e = wdusb_state().cables[k - f - 1];
  // A libusb cable's kind 1 is its key; every other kind is that comma-separated word of its
  // identity.
  return which == 1 ? e.key : identity_word(e.identity, size_t(which));
}

}  // namespace zdb::links
