#pragma once
// The programmer link's state below its transports: the open link, the time-outs, the one reply buffer
// every transport fills, and the programmer device table that discovery fills.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::links {

enum : uint8_t { sap_link_ethernet = 0, sap_link_usb = 1, sap_link_serial = 2, sap_link_none = 3 };

constexpr size_t sap_reply_capacity = 8192;

struct sap_device_record {
  uint32_t type_number = 0;
  std::string ip_text;             // 60
  std::string first_description;   // 120
  std::string second_description;  // 120
  uint8_t first_value = 0;
  uint8_t second_value = 0;
  std::string short_description;    // 60
  std::string name;                 // 60
  std::string query_text;           // 60
  std::string mac_text;             // 60
  std::string first_counter_text;   // 10
  std::string second_counter_text;  // 10
  std::string revision;             // 30
  std::string tail_text;            // 5
  std::string extra_text;           // 30
};

constexpr size_t sap_device_table_size = 101;

struct sap_state_record {
  uint8_t sap_link_type = sap_link_none;
  bool sap_link_open = false;
  int32_t usb_timeout = 1000, serial_timeout = 1000, ethernet_timeout = 1000;
  std::array<uint8_t, sap_reply_capacity> sap_reply_buffer{};
  uint32_t sap_reply_length = 0;
  bool sap_data_received = false;
  // The reply of the last exchange is current; a failed exchange leaves nothing to read.
  bool reply_current = false;
  bool serial_reply_lost = false;  // a serial reply timed out: drain late bytes before the next frame
  // Above 0: an Ethernet exchange that the unit has not answered at all for this long makes no further
  // attempt (the flash programmer gives a silent unit up within seconds; 0 keeps every attempt).
  int32_t silent_limit_ms = 0;
  // The exchange under way erases or programs on the unit: over Ethernet it waits its whole time-out
  // for the DATA before it asks again (a short exchange asks again after a short wait).
  bool long_exchange = false;
  std::array<sap_device_record, sap_device_table_size> sap_device_table{};
  uint32_t sap_device_count = 0;
  std::vector<std::string> debug_log;  // the failure texts handed to sap_debug_log (kept for tests)
};

sap_state_record& sap_state();
// A unit on the LAN that answers nothing for this long is gone.
void set_silent_limit_ms(uint32_t ms);
void reset_sap_state();

// A failure text of the exchanges, kept (the last 64) so that tests can see which path failed.
void sap_debug_log(const std::string& text);
void clear_sap_device_table();

}  // namespace zdb::links
