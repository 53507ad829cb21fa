#include "links/frame_transport.h"

#include "links/cable_frames.h"
#include "links/cable_link.h"
#include "links/jtag_frames.h"
#include "links/port_driver.h"
#include "links/port_link.h"

namespace zdb::links {

FrameTransport& frame_transport() {
  static ParallelFrames parallel;
  static UsbCableFrames usb_cable;
  static ProgrammerFrames programmer;
  switch (port_link().interface_family_code) {
  case family_usb_cable: return usb_cable;
  case family_programmer: return programmer;
  default: return parallel;
  }
}

void reset_wire(uint32_t seed) {
  reset_port_link();
  reset_cable_link();
  reset_qvdrv_state();
  reset_port_io(seed);
}

}  // namespace zdb::links
