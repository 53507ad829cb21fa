#pragma once
// The USB cable's packet library: commands framed as 0xAA 0x55 packets (family 1) or as the
// programmer's group-15 commands (family 2), the acknowledge, reply words, the emulated port
// registers, the cable clock, detection and firmware versions. Installed as the cable link.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/cable_io.h"
#include "links/cable_link.h"
#include "platform/service.h"

namespace zdb::links {

// What detection found, for the firmware update's offer: the version number major * 100 + minor,
// the family, the update file pattern and the version as shown ("3.12").
struct firmware_check_record {
  unsigned version_number = 0;
  uint8_t family = 0;
  std::string pattern;
  std::string version_text;
  std::string description;  // the cable's description (libusb cables: identity word 2)
};

// The firmware update's offer, run once per program run after the first detection that succeeded.
class firmware_offer_service {
 public:
  virtual ~firmware_offer_service() = default;
  virtual void offer(const firmware_check_record& check) = 0;
};
extern platform::service<firmware_offer_service> firmware_offer;

// No update files in this build: nothing is offered.
class no_firmware_offer final : public firmware_offer_service {
 public:
  void offer(const firmware_check_record&) override {}
};

// The libusb link as a byte stream: each write sends the payload and reads the reply packet; after a
// failed reply read a 7, 0xFF packet brings the cable back into step, and the command stays failed.
class wdusb_cable_io : public usb_cable_io {
 public:
  bool write(const uint8_t* packet, size_t n, uint32_t timeout_ms) override;
  size_t available() override { return count_ - pos_; }
  size_t read(uint8_t* dst, size_t n) override;
  uint32_t status() override { return status_; }
  void purge() override;
  bool libusb_based() const override { return true; }

 private:
  std::vector<uint8_t> reply_ = std::vector<uint8_t>(1276);
  size_t count_ = 0, pos_ = 0;
  uint32_t status_ = 0;
};

inline constexpr uint32_t cable_timeout_ms = 1250;
inline constexpr uint32_t cable_timeout_long_ms = 3000;

struct cable_version_record {
  uint8_t major = 0, minor = 0;
  std::string text;  // three characters: "312" for 3.12
};

class usb_cable_packets : public CableLink {
 public:
  // family 1 sends packets through io; family 2 through sap_send_receive (io unused, may be null).
  usb_cable_packets(uint8_t family, usb_cable_io* io) : family_(family), io_(io) {}

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  void put_byte(uint8_t value) override;
  void put_bytes(const uint8_t* bytes, size_t n) override;
  void end_command_long(uint8_t last, uint32_t timeout_ms) override { send_command(last, timeout_ms); }
  uint8_t receive_status() override;
  bool link_alive() override;
  bool check_link() override;
  void receive_reply() override { receive_word(); }

  void send_command(uint8_t last, uint32_t timeout_ms);
  void end_command(uint8_t last) { send_command(last, cable_timeout_ms); }
  uint16_t receive_word();
  void set_cable_clock(uint16_t value);
  // Contacts the cable, reads its versions and writes the detection line; true when it answered.
  bool detect_interface_hardware(uint16_t clock_value);
  uint16_t read_cable_word(uint16_t address);
  void read_cable_version(uint16_t address);
  uint8_t read_cable_check_byte();

  uint16_t link_ok = 0xFFFF;
  bool link_check_enabled = true;
  uint16_t last_reply = 0;
  cable_version_record version;
  uint16_t port_base = 0x378;
  uint16_t clock_value = 0;  // of the last detection, for detecting again
  bool libusb_based() const { return io_ && io_->libusb_based(); }
  bool data_valid = false, control_valid = false;
  uint8_t data_shadow = 0, control_shadow = 0;
  std::string description;  // the cable's description, for the firmware pattern
  size_t packets_sent = 0;

 private:
  bool wait_for_bytes(size_t n, uint64_t timeout_us);
  // The next n reply bytes: what is waiting comes over in one read, and later calls take from it.
  bool take_bytes(uint8_t* dst, size_t n, uint64_t timeout_us);
  void drop_received();
  uint16_t dead_link_reply();
  uint8_t family_;
  usb_cable_io* io_;
  std::vector<uint8_t> tx_ = std::vector<uint8_t>(4);
  std::vector<uint8_t> programmer_cmd_;
  std::vector<uint8_t> rx_;  // family 1: bytes read from the cable and not taken yet, from rx_pos_
  size_t rx_pos_ = 0;
  size_t reply_pos_ = 0;  // family 2: next unread byte of the current reply
  size_t reply_len_ = 0;  // family 2: reply bytes without the final 0xEE
};

// The USB cable transport of the port table: cables 1..F are the D2XX library's list, F+1.. the
// libusb cable list (19 in all at most). Opening one closes the other and installs the packet
// library as the cable link.
size_t usb_cable_count();
bool open_usb_cable(size_t k);
void close_usb_cable();
// The open cable's packet library (nullptr while none is open).
usb_cable_packets* open_cable_packets();
// The programmer's packet library over the open programmer link, installed as the cable link.
usb_cable_packets* open_programmer_packets();
void close_programmer_packets();
// which 1: serial (D2XX) or key (libusb); 2: description or identity word 2; 3: the serial (D2XX) or
// identity word 3; 4..7: identity words 4..7 (libusb). Empty for a cable that is not listed.
std::string usb_cable_text(size_t k, int which);

// Who recovers a dead cable or programmer link: the debugger's connection dialog (which ends the program
// when nobody can answer), the programmer's end with error 45. Never entered twice at a time.
class cable_recovery_service {
 public:
  virtual ~cable_recovery_service() = default;
  virtual void recover_link() = 0;
};
extern platform::service<cable_recovery_service> cable_recovery;
// Nobody recovers: the operation on the dead link just fails.
class no_cable_recovery final : public cable_recovery_service {
 public:
  void recover_link() override {}
};

// The firmware check runs once per program run (tests start a new run).
bool& firmware_check_pending();
void set_firmware_check_pending(bool on);

// The interface name detection prints for a major number ("BDM TETHERBOX ").
std::string cable_interface_name(uint8_t major);

}  // namespace zdb::links
