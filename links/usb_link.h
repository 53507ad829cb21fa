#pragma once
// The libusb cable and programmer link: 256-byte frames on pipes 0x02/0x81 through platform::UsbBulk,
// device identities, the cable and programmer lists, open by key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "links/sap_interface.h"

namespace zdb::links {

inline constexpr size_t wdusb_max_payload = 1276;
inline constexpr size_t wdusb_frame_size = 1280;
inline constexpr size_t wdusb_list_max = 19;
inline constexpr uint16_t wdusb_vendor = 0x1357;

struct wdusb_entry {
  std::string name;      // at most 50 characters
  std::string identity;  // at most 255
  std::string key;       // at most 50
};

struct wdusb_state_record {
  bool initialized = false;
  bool owned = false;
  uint32_t owned_handle = 0;
  uint32_t last_status = 0;
  uint32_t transfer_timeout_ms = 3000;
  uint32_t identity_timeout_ms = 250;
  std::array<uint8_t, wdusb_frame_size> frame{};
  std::vector<wdusb_entry> all, cables, programmers;
  std::string library_name = "libusb-1.0";
};

wdusb_state_record& wdusb_state();
// The interface is claimed by this program.
void set_wdusb_owned(bool owned);
void reset_wdusb();

// Restarts the connection and fills the lists (each list sorted by name, at most 19 entries).
void wdusb_enumerate();
size_t wdusb_cable_count();
size_t wdusb_programmer_count();
// Up to seven starts; true when a device with this key was claimed.
bool wdusb_open(const std::string& key);
void wdusb_close();
// Load and unload around the flash programmer's run: library init and exit.
void wdusb_unload();

bool wdusb_write_packet(const uint8_t* payload, size_t n);
// Fills at most dst_capacity bytes; n is the reply length (0 on failure).
bool wdusb_read_packet(uint8_t* dst, size_t dst_capacity, size_t& n, uint32_t timeout_ms);
uint32_t wdusb_last_status();

// The programmer's USB transport: units are the programmer list's entries, opened by key; one packet
// out, one back. A reply that came too late for its command is drained before the next one is sent,
// so it is never read as the next one's.
class wdusb_programmer_link final : public sap_usb_link_service {
 public:
  int unit_count() override { return int(wdusb_programmer_count()); }
  bool open_unit(int unit) override;
  void close() override;
  result exchange(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply, int32_t timeout_ms,
                  bool expect_reply) override;
  static constexpr uint32_t drain_wait_ms = 10;

 private:
  bool reply_lost_ = false;
};

// Word `which` (1-based) of a comma-separated identity text, untrimmed; empty when absent.
std::string identity_word(const std::string& identity, size_t which);

}  // namespace zdb::links
