#pragma once
// The stand-alone programmer's command layer: one command stream (command byte and arguments) plus
// a group byte goes over the open link (Ethernet, USB or serial) and the reply lands in one shared
// buffer. The cable library sends its group-15 packets through sap_send_receive.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "links/sap_state.h"
#include "platform/service.h"

namespace zdb::links {

enum : int {
  sap_ok = 0,
  sap_no_communication = 10,
  sap_ip_not_found = 11,
  sap_device_locked = 12,
  sap_not_opened = 13,
  sap_already_open = 14,
  sap_no_open_devices = 15,
  sap_no_serial = 16,
  sap_no_usb = 17,
  sap_open_exception = 18,
};

constexpr uint32_t sap_write_chunk = 240 - 12;

// The programmer's USB link (the USB transport's); a build without it installs no_sap_usb_link.
class sap_usb_link_service {
 public:
  virtual ~sap_usb_link_service() = default;
  virtual int unit_count() = 0;
  virtual bool open_unit(int unit) = 0;
  virtual void close() = 0;
  enum result { ok, send_failed, receive_failed };
  // One packet out (group byte and stream) and, when asked, one packet back into reply.
  virtual result exchange(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply, int32_t timeout_ms,
                          bool expect_reply) = 0;
};
extern platform::service<sap_usb_link_service> sap_usb_link;

// No USB programmers: none listed, none opens.
class no_sap_usb_link final : public sap_usb_link_service {
 public:
  int unit_count() override { return 0; }
  bool open_unit(int) override { return false; }
  void close() override {}
  result exchange(const std::vector<uint8_t>&, std::vector<uint8_t>&, int32_t, bool) override { return send_failed; }
};

// Transport.
bool sap_send_receive(const std::vector<uint8_t>& stream, uint8_t group);
bool sap_send_only(const std::vector<uint8_t>& stream, uint8_t group);
uint8_t sap_reply_byte();
uint32_t sap_reply_u32();
std::string sap_reply_text();

void sap_set_usb_timeout(int32_t ms);
void sap_set_serial_timeout(int32_t ms);
void sap_set_ethernet_timeout(int32_t ms);
int32_t sap_get_usb_timeout();
int32_t sap_get_serial_timeout();
int32_t sap_get_ethernet_timeout();
void sap_set_all_timeouts(int32_t ms);

std::string byte_to_text(uint8_t b);
std::string word_to_bytes_text(uint16_t w);
std::string dword_to_bytes_text(uint32_t v);
std::string format_counter_hours(uint32_t seconds);
std::string format_mac_text(const uint8_t* bytes);

// Commands.
int sap_read_identity(std::string& text, size_t max);
int sap_read_firmware_version(std::string& text, size_t max);
int sap_read_fpga_version(std::string& text, size_t max);
int sap_read_fpga_update_version(std::string& text, size_t max);
int sap_read_time_counter_a(std::string& text, size_t max);
int sap_read_time_counter_b(std::string& text, size_t max);
void sap_query_text(std::string& text, size_t max);
void sap_read_mac_text(std::string& text);
uint8_t sap_read_status(uint8_t value);
uint8_t sap_erase_block(uint8_t block);
uint8_t sap_write_memory(uint32_t address, uint16_t length, const uint8_t* data);
bool sap_check_success();
bool sap_self_update();
void sap_reset(uint32_t milliseconds);

// Link management.
int sap_open_ip(const std::string& ip_text, uint16_t port);
int sap_open_ethernet(const std::string& ip_text);
int sap_open_usb(int unit);
int sap_open_serial(int com);
int sap_open_serial_baud(int com, uint32_t baud);
void sap_close();
int sap_identify();
int sap_usb_unit_count();
const char* sap_error_text(int code);  // codes 10..17; nullptr otherwise

}  // namespace zdb::links
