#include "links/cable_link.h"

namespace zdb::links {
namespace {
cable_link_state g_cable;
int g_recovery_holds = 0;
}  // namespace

cable_link_state& cable_link() { return g_cable; }
void mark_cable_link_lost() { g_cable.link_ok = 0; }
void reset_cable_link() { g_cable = cable_link_state{}; }
void set_cable_link(CableLink* link) { g_cable.link = link; }

uint8_t cable_read_port(uint16_t port) { return g_cable.link ? g_cable.link->read_port(port) : 0xFF; }
void cable_write_port(uint16_t port, uint8_t value) {
  if (g_cable.link) g_cable.link->write_port(port, value);
}
void cable_put_bytes(const uint8_t* bytes, size_t n) {
  if (g_cable.link) g_cable.link->put_bytes(bytes, n);
}
void cable_end_command_long(uint8_t last, uint32_t timeout_ms) {
  if (g_cable.link) g_cable.link->end_command_long(last, timeout_ms);
}
uint8_t cable_receive_status() { return g_cable.link ? g_cable.link->receive_status() : 0xFF; }
bool cable_link_alive() { return g_cable.link && g_cable.link->link_alive(); }
bool cable_check_link() { return g_cable.link && g_cable.link->check_link(); }
void cable_receive_reply() {
  if (g_cable.link) g_cable.link->receive_reply();
}

cable_recovery_hold::cable_recovery_hold() { ++g_recovery_holds; }
cable_recovery_hold::~cable_recovery_hold() { --g_recovery_holds; }
bool cable_recovery_held() { return g_recovery_holds > 0; }

}  // namespace zdb::links
