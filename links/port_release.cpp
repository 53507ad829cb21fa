#include "links/port_release.h"

#include "links/connection_dialog.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "links/usb_link.h"
#include "platform/clock.h"
#include "shell/messages.h"

namespace zdb::links {

void release_port() {
  auto& t = port_table();
  auto& link = port_link();
  save_connection_settings();
  // The USB cable, the USB programmer and the serial line are the flash programmer's now; so is a
  // parallel port, whose ppdev claim would keep the programmer out.
  if (t.port_open && (link.port_type_code == port_type_lpt || link.port_type_code == port_type_usb_cable ||
                      link.port_type_code == 5 || link.port_type_code == 3)) {
    close_port();
    t.port_released = true;
  }
  wdusb_unload();
  platform::clock().sleep_ms(250);
}

void reacquire_port() {
  auto& t = port_table();
  platform::clock().sleep_ms(500);
  usb_device_lists();
  load_connection_settings();
  const int n = t.current_port;
  if (t.port_released && n != 0) {
    // The same port again, detected afresh: the flash programmer may have changed the cable's state.
    port_link().last_opened_port = 0;
    if (!select_port(n)) shell::command_error("Unable to open " + port_description(n) + ": " + t.last_error);
  }
  t.port_released = false;
}

}  // namespace zdb::links
