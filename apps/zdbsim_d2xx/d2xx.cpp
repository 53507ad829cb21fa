// libzdbsim_d2xx.so: the simulated USB cable behind the D2XX names, on its own board ($ZDB_SIM). Only
// the D2XX names are exported; everything else, the board included, stays inside the library.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/flash_file.h"
#include "sim/host_pace.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"

namespace {

using status = uint32_t;
using handle = void*;
constexpr status ok = 0, invalid_handle = 1, device_not_found = 2, device_not_opened = 3, io_error = 4,
                 invalid_parameter = 6;

struct entry {
  const char* serial;
  const char* description;
};
// One device that is not a debug cable, then the cable.
constexpr entry devices[] = {{"FT9ZX001", "USB Serial Converter"}, {"QV4SIM01", "QVN PowerPC JTAG Cable"}};

struct sim_cable {
  std::shared_ptr<zdb::sim::Board> board;
  std::unique_ptr<zdb::sim::SimUsbCable> cable;
  std::unique_ptr<zdb::sim::SimCableStream> stream;
  // The board is not on the program's clock: it keeps pace with the host between calls instead.
  std::unique_ptr<zdb::sim::HostPace> pace;
  bool open = false;
};

sim_cable& the_cable() {
  static sim_cable c;
  if (!c.board) {
    const char* name = std::getenv("ZDB_SIM");
    // The same board a program's own simulated cables reach: it runs programs and starts both cores.
    c.board = zdb::sim::sim_board(name && *name ? name : "mpc5554");
    if (!c.board) return c;
    c.cable = std::make_unique<zdb::sim::SimUsbCable>(c.board);
    c.stream = std::make_unique<zdb::sim::SimCableStream>(*c.cable);
    // Nothing runs this board between the host's calls, so a call owes the whole time since the last one
    // up to the follow time: with zdbsim's 40 ms limit a busy host's timed run counted 40 ms.
    c.pace = std::make_unique<zdb::sim::HostPace>(*c.board, 1'000'000'000);
  }
  return c;
}

// A call that starts an exchange, or waits for its reply while none is there: the board first catches up
// with the host time since the last such call. A reply already there is taken without looking at the
// host's clock.
struct in_call {
  sim_cable* c;
  bool paced = false;
  in_call(handle h, bool starts_exchange) : c(nullptr) {
    auto& t = the_cable();
    if (h == &t && t.open && t.board) {
      c = &t;
      paced = starts_exchange || c->stream->available() == 0;
      if (paced) c->pace->catch_up();
    }
  }
  ~in_call() {
    if (paced) c->pace->served();
  }
  in_call(const in_call&) = delete;
  in_call& operator=(const in_call&) = delete;
};

sim_cable* cable_of(handle h) {
  auto& c = the_cable();
  return h == &c && c.open && c.board ? &c : nullptr;
}

}  // namespace

#define D2XX_EXPORT extern "C" __attribute__((visibility("default")))

D2XX_EXPORT status FT_Open(int, handle* h) {
  if (h) *h = nullptr;
  return device_not_opened;
}
D2XX_EXPORT status FT_OpenEx(void* arg, uint32_t flags, handle* h) {
  if (!h || !arg) return invalid_parameter;
  *h = nullptr;
  auto& c = the_cable();
  if (!c.board) return device_not_found;
  const char* text = static_cast<const char*>(arg);
  const entry& e = devices[1];
  if ((flags == 1 && std::strcmp(text, e.serial) == 0) || (flags == 2 && std::strcmp(text, e.description) == 0)) {
    if (!c.open && !zdb::sim::flash_file_opened(*c.board)) return device_not_opened;
    c.open = true;
    *h = &c;
    return ok;
  }
  return device_not_found;
}
D2XX_EXPORT status FT_Close(handle h) {
  auto* c = cable_of(h);
  if (!c) return invalid_handle;
  c->open = false;
  zdb::sim::flash_file_closed(*c->board);
  return ok;
}
D2XX_EXPORT status FT_Read(handle h, void* buf, uint32_t n, uint32_t* got) {
  in_call call(h, false);
  auto* c = call.c;
  if (got) *got = 0;
  if (!c) return invalid_handle;
  if (c->cable->faults.unplugged) return io_error;
  const size_t k = c->stream->read(static_cast<uint8_t*>(buf), n);
  if (got) *got = uint32_t(k);
  return ok;
}
D2XX_EXPORT status FT_Write(handle h, void* buf, uint32_t n, uint32_t* put) {
  in_call call(h, true);
  auto* c = call.c;
  if (put) *put = 0;
  if (!c) return invalid_handle;
  if (!c->stream->write(static_cast<const uint8_t*>(buf), n)) return io_error;
  if (put) *put = n;
  return ok;
}
D2XX_EXPORT status FT_SetBaudRate(handle h, uint32_t) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_SetDataCharacteristics(handle h, uint8_t, uint8_t, uint8_t) {
  return cable_of(h) ? ok : invalid_handle;
}
D2XX_EXPORT status FT_SetFlowControl(handle h, uint16_t, uint8_t, uint8_t) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_ResetDevice(handle h) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_SetDtr(handle h) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_ClrDtr(handle h) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_SetRts(handle h) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_ClrRts(handle h) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_GetModemStatus(handle h, uint32_t* s) {
  if (s) *s = 0;
  return cable_of(h) ? ok : invalid_handle;
}
D2XX_EXPORT status FT_SetChars(handle h, uint8_t, uint8_t, uint8_t, uint8_t) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_Purge(handle h, uint32_t mask) {
  in_call call(h, true);
  auto* c = call.c;
  if (!c) return invalid_handle;
  if (mask & 1) c->stream->purge();
  return ok;
}
D2XX_EXPORT status FT_SetTimeouts(handle h, uint32_t, uint32_t) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_GetQueueStatus(handle h, uint32_t* n) {
  in_call call(h, false);
  auto* c = call.c;
  if (n) *n = 0;
  if (!c) return invalid_handle;
  if (c->cable->faults.unplugged) return io_error;
  if (n) *n = uint32_t(c->stream->available());
  return ok;
}
// Count form (flag 0x80000000): arg1 points at the count. By-index form (0x40000000 | 1 serial, 2
// description): arg1 is the index, arg2 a buffer of at least 64 bytes.
D2XX_EXPORT status FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
  constexpr uint32_t count_devs = sizeof devices / sizeof devices[0];
  if (flags == 0x80000000u) {
    if (!arg1) return invalid_parameter;
    *static_cast<uint32_t*>(arg1) = count_devs;
    return ok;
  }
  if ((flags & 0x40000000u) == 0 || !arg2) return invalid_parameter;
  const auto index = uint32_t(reinterpret_cast<uintptr_t>(arg1));
  if (index >= count_devs) return device_not_found;
  const char* text = (flags & 3) == 1 ? devices[index].serial : (flags & 3) == 2 ? devices[index].description : nullptr;
  if (!text) return invalid_parameter;
  std::strncpy(static_cast<char*>(arg2), text, 63);
  static_cast<char*>(arg2)[63] = 0;
  return ok;
}
D2XX_EXPORT status FT_EE_UARead(handle h, uint8_t* buf, uint32_t n, uint32_t* got) {
  if (got) *got = 0;
  if (!cable_of(h)) return invalid_handle;
  if (buf && n) std::memset(buf, 0xFF, n);
  if (got) *got = n;
  return ok;
}
D2XX_EXPORT status FT_EE_UAWrite(handle h, uint8_t*, uint32_t) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_EE_Program(handle h, void*) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_EE_Read(handle h, void*) { return cable_of(h) ? ok : invalid_handle; }
D2XX_EXPORT status FT_SetLatencyTimer(handle h, uint8_t) { return cable_of(h) ? ok : invalid_handle; }
