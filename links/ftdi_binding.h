#pragma once
// The FTDI-based cables through a D2XX-compatible library loaded at run time: every entry point bound
// by name, the cable list (serial "QV4…", description "QVN PowerPC JTAG…"), one open cable with read,
// write, purge and queue status. Every wrapper answers 7 while the library or its name is missing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/cable_io.h"

namespace zdb::links {

// The D2XX entry points as the vendor's programmer's guide publishes them (FT_STATUS, DWORD and ULONG
// are 32-bit unsigned on Linux too, FT_HANDLE a pointer, UCHAR/USHORT 8/16-bit, FT_Open's index an int).
namespace d2xx {
using status = uint32_t;
using handle = void*;
struct api {
  status (*Open)(int, handle*);
  status (*OpenEx)(void*, uint32_t, handle*);
  status (*Close)(handle);
  status (*Read)(handle, void*, uint32_t, uint32_t*);
  status (*Write)(handle, void*, uint32_t, uint32_t*);
  status (*SetBaudRate)(handle, uint32_t);
  status (*SetDataCharacteristics)(handle, uint8_t, uint8_t, uint8_t);
  status (*SetFlowControl)(handle, uint16_t, uint8_t, uint8_t);
  status (*ResetDevice)(handle);
  status (*SetDtr)(handle);
  status (*ClrDtr)(handle);
  status (*SetRts)(handle);
  status (*ClrRts)(handle);
  status (*GetModemStatus)(handle, uint32_t*);
  status (*SetChars)(handle, uint8_t, uint8_t, uint8_t, uint8_t);
  status (*Purge)(handle, uint32_t);
  status (*SetTimeouts)(handle, uint32_t, uint32_t);
  status (*GetQueueStatus)(handle, uint32_t*);
  status (*ListDevicesCount)(void*, void*, uint32_t);
  status (*ListDevicesByIndex)(void*, void*, uint32_t);
  status (*EE_UARead)(handle, uint8_t*, uint32_t, uint32_t*);
  status (*EE_UAWrite)(handle, uint8_t*, uint32_t);
  status (*EE_Program)(handle, void*);
  status (*EE_Read)(handle, void*);
  status (*SetLatencyTimer)(handle, uint8_t);
};
constexpr status not_loaded = 7;
constexpr uint32_t list_number_only = 0x80000000u, list_by_index = 0x40000000u;
constexpr uint32_t open_by_serial = 1, open_by_description = 2;
constexpr uint32_t purge_rx = 1, purge_tx = 2;
}  // namespace d2xx

struct ftdi_state_record {
  void* library = nullptr;  // dlopen handle
  bool loaded = false;
  bool load_attempted = false;  // loading happens once, at the first need at the latest
  d2xx::api api{};
  std::string library_name;
  std::string load_error;  // why the library did not load (for the once-per-run notice)
  bool notice_given = false;
  d2xx::handle device = nullptr;
  bool open = false;
  uint32_t last_status = 0;
  bool listed = false;
  std::vector<std::string> serials, descriptions;  // at most 19
};

ftdi_state_record& ftdi_state();
void reset_ftdi();

// Binds the 25 names through lookup (dlsym, or a test's table); each missing name is reported. True
// when all were found.
bool ftdi_bind(const std::function<void*(const char*)>& lookup);
// Loads $ZDB_D2XX, else the desktop file's [PORT] D2XX_LIBRARY, else libftd2xx.so (the program's folder
// first, then the system's search path), naming it on stderr. A file writable by group or others, or
// owned by another user (root aside), is refused. Called only when the USB cables are wanted.
bool ftdi_load();
void ftdi_unload();

void ftdi_list_devices(const std::string& serial_prefix = "QV4", const std::string& description_prefix = "QVN PowerPC JTAG");
// The port scan's listing: no notice about an absent library (parallel-port users never see it); an
// empty list until the library was loaded for the USB cables.
void ftdi_list_quietly();
// The once-per-run notice when the library did not load (the USB cables are shown or one is opened).
void ftdi_notice_once();
size_t ftdi_cable_count();
bool ftdi_open_device(size_t n);  // 1..count
void ftdi_close_device();
void ftdi_purge();
uint32_t ftdi_queue_status();
uint32_t ftdi_read(uint8_t* dst, uint32_t n);
uint32_t ftdi_write(const uint8_t* src, uint32_t n);
uint32_t ftdi_last_status();

// The open FTDI cable as the packet library's byte stream.
class ftdi_cable_io : public usb_cable_io {
 public:
  bool write(const uint8_t* packet, size_t n, uint32_t) override {
    return ftdi_write(packet, uint32_t(n)) == n && ftdi_last_status() == 0;
  }
  size_t available() override { return ftdi_queue_status(); }
  size_t read(uint8_t* dst, size_t n) override { return ftdi_read(dst, uint32_t(n)); }
  uint32_t status() override { return ftdi_last_status(); }
  void purge() override { ftdi_purge(); }
  bool libusb_based() const override { return false; }
};

}  // namespace zdb::links
