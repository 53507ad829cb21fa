#pragma once
// The register and packet operations the target layer needs of the USB cable and the stand-alone
// programmer. Their transports install an implementation; without one, reads answer 0xFF and the
// link reports itself bad, so nothing pretends to have reached a target.
#include <cstddef>
#include <cstdint>

namespace zdb::links {

class CableLink {
public:
  virtual ~CableLink() = default;
  virtual uint8_t read_port(uint16_t port) = 0;
  virtual void write_port(uint16_t port, uint8_t value) = 0;
  virtual void put_byte(uint8_t value) = 0;
  // A run of command bytes, as put_byte for each of them.
  virtual void put_bytes(const uint8_t* bytes, size_t n) {
    for (size_t k = 0; k < n; ++k) put_byte(bytes[k]);
  }
  // Appends the final byte, sends the command and waits up to timeout_ms for the reply.
  virtual void end_command_long(uint8_t last, uint32_t timeout_ms) = 0;
  virtual uint8_t receive_status() = 0; // next reply byte
  // False once the link failed; unlike check_link it never starts the recovery.
  virtual bool link_alive() = 0;
  // True while the link holds; a failed link starts the installed recovery and answers false.
  virtual bool check_link() = 0;
  virtual void receive_reply() = 0;
};

struct cable_link_state {
  CableLink* link = nullptr; // not owned
  uint32_t link_ok = 0;      // 0 makes the next reset detect the interface again
};

cable_link_state& cable_link();
// The next reset detects the interface again.
void mark_cable_link_lost();
void reset_cable_link();
void set_cable_link(CableLink* link);

uint8_t cable_read_port(uint16_t port);
void cable_write_port(uint16_t port, uint8_t value);
void cable_put_bytes(const uint8_t* bytes, size_t n);
void cable_end_command_long(uint8_t last, uint32_t timeout_ms);
uint8_t cable_receive_status();
bool cable_link_alive();
bool cable_check_link();

// While one is alive a failed link only stays failed and starts no recovery: the frame transport
// ends its shift first (the recovery may reopen the port and replace the link).
class cable_recovery_hold {
public:
  cable_recovery_hold();
  ~cable_recovery_hold();
  cable_recovery_hold(const cable_recovery_hold&) = delete;
  cable_recovery_hold& operator=(const cable_recovery_hold&) = delete;
};
bool cable_recovery_held();
void cable_receive_reply();

}  // namespace zdb::links
