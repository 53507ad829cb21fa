#include "links/ftdi_binding.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "links/link_settings.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"

namespace zdb::links {
namespace {

constexpr size_t list_max = 19;
constexpr size_t text_max = 49;  // texts handed to the library

ftdi_state_record g_ft;

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with_any_case(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && upper(text.substr(0, prefix.size())) == upper(prefix);
}

// A null-terminated text from a library buffer, cut to 255 characters.
std::string from_buffer(const char* b, size_t size) { return std::string(b, strnlen(b, std::min<size_t>(size, 255))); }

bool usable(const void* fn) { return g_ft.loaded && fn != nullptr; }

// Says why a load that was tried failed; before any try there is nothing to say.
void notice_once() {
  if (g_ft.loaded || g_ft.notice_given || !g_ft.load_attempted) return;
  g_ft.notice_given = true;
  shell::status_writeln("Notice - USB cable library " + g_ft.library_name + " not loaded (" + g_ft.load_error + ").");
}

// Why a library file is not loaded: writable by others than its owner, or owned by another user than
// us (root's files aside). Empty when it may be loaded.
std::string unsafe_library_reason(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  if (st.st_uid != 0 && st.st_uid != ::getuid()) return "owned by another user";
  return {};
}

// The same for each folder on the file's real path: another user who may change a folder may put another
// file in the library's place. A sticky folder (/tmp) keeps others from replacing what is not theirs.
std::string unsafe_folder_reason(const std::filesystem::path& file) {
  for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return "folder " + dir.string() + " cannot be examined";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
      return "folder " + dir.string() + " writable by group or others";
    if (st.st_uid != 0 && st.st_uid != ::getuid()) return "folder " + dir.string() + " owned by another user";
    if (dir == dir.root_path() || dir.empty()) return {};
  }
}

// Opens the named library for loading: its real path's folders and the open file itself checked, so that
// what is loaded (through the descriptor) is what was checked. -1 and the reason when refused; -1 with
// no reason when there is no such file.
int open_checked_library(const std::string& path, std::string& refused) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return -1;
  refused = unsafe_folder_reason(real);
  if (!refused.empty()) return -1;
  const int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    refused = std::string("cannot be opened: ") + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  refused = ::fstat(fd, &st) != 0 ? "cannot be examined" : unsafe_library_reason(st);
  if (refused.empty()) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

ftdi_state_record& ftdi_state() { return g_ft; }

void reset_ftdi() {
  ftdi_unload();
  g_ft = ftdi_state_record{};
}

bool ftdi_bind(const std::function<void*(const char*)>& lookup) {
  struct name_slot {
    const char* name;
    void** slot;
  };
  g_ft.load_attempted = true;
  auto& a = g_ft.api;
  a = d2xx::api{};
  const name_slot names[] = {
      {"FT_Open", reinterpret_cast<void**>(&a.Open)},
      {"FT_OpenEx", reinterpret_cast<void**>(&a.OpenEx)},
      {"FT_Close", reinterpret_cast<void**>(&a.Close)},
      {"FT_Read", reinterpret_cast<void**>(&a.Read)},
      {"FT_Write", reinterpret_cast<void**>(&a.Write)},
      {"FT_SetBaudRate", reinterpret_cast<void**>(&a.SetBaudRate)},
      {"FT_SetDataCharacteristics", reinterpret_cast<void**>(&a.SetDataCharacteristics)},
      {"FT_SetFlowControl", reinterpret_cast<void**>(&a.SetFlowControl)},
      {"FT_ResetDevice", reinterpret_cast<void**>(&a.ResetDevice)},
      {"FT_SetDtr", reinterpret_cast<void**>(&a.SetDtr)},
      {"FT_ClrDtr", reinterpret_cast<void**>(&a.ClrDtr)},
      {"FT_SetRts", reinterpret_cast<void**>(&a.SetRts)},
      {"FT_ClrRts", reinterpret_cast<void**>(&a.ClrRts)},
      {"FT_GetModemStatus", reinterpret_cast<void**>(&a.GetModemStatus)},
      {"FT_SetChars", reinterpret_cast<void**>(&a.SetChars)},
      {"FT_Purge", reinterpret_cast<void**>(&a.Purge)},
      {"FT_SetTimeouts", reinterpret_cast<void**>(&a.SetTimeouts)},
      {"FT_GetQueueStatus", reinterpret_cast<void**>(&a.GetQueueStatus)},
      {"FT_ListDevices", reinterpret_cast<void**>(&a.ListDevicesCount)},
      {"FT_ListDevices", reinterpret_cast<void**>(&a.ListDevicesByIndex)},
      {"FT_EE_UARead", reinterpret_cast<void**>(&a.EE_UARead)},
      {"FT_EE_UAWrite", reinterpret_cast<void**>(&a.EE_UAWrite)},
      {"FT_EE_Program", reinterpret_cast<void**>(&a.EE_Program)},
      {"FT_EE_Read", reinterpret_cast<void**>(&a.EE_Read)},
      {"FT_SetLatencyTimer", reinterpret_cast<void**>(&a.SetLatencyTimer)},
  };
  bool all = true;
  for (const auto& n : names) {
    *n.slot = lookup(n.name);
    if (*n.slot) continue;
    shell::status_writeln(std::string(n.name) + " not found in QVN USB-FTDI DLL.");
    if (all) g_ft.load_error = std::string(n.name) + " missing";
    all = false;
  }
  g_ft.loaded = all;
  if (!all) a = d2xx::api{};
  return all;
}

bool ftdi_load() {
  ftdi_unload();
  g_ft.load_attempted = true;
  const char* env = std::getenv("ZDB_D2XX");
  std::string name = env && *env ? env : "";
  if (name.empty())
    name = shell::read_ini_string(link_settings_file(), "PORT", "D2XX_LIBRARY", "", false);
  if (name.empty()) name = "libftd2xx.so";
  g_ft.library_name = name;
  std::vector<std::string> tries;
  const auto& folder = shell::app_state.program_folder;
  if (name.find('/') == std::string::npos && !folder.empty())
    tries.push_back((std::filesystem::path(folder) / name).string());
  tries.push_back(name);
  for (const auto& path : tries) {
    // A file named by path runs its code when loaded: only one that nobody else could have put there,
    // loaded through the descriptor that was checked.
    const bool named_file = path.find('/') != std::string::npos;
    int fd = -1;
    if (named_file) {
      std::string refused;
      fd = open_checked_library(path, refused);
      if (fd < 0 && refused.empty()) continue;
      if (fd < 0) {
        g_ft.load_error = "refused: " + refused;
        shell::status_writeln_and_stderr("USB cable library " + path + " refused: " + refused + ".");
        return false;
      }
    }
    std::fprintf(stderr, "Loading the USB cable library %s\n", path.c_str());
    // RTLD_LOCAL: a simulated library's own board never binds to the program's symbols.
    const std::string load = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : path;
    g_ft.library = dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (fd >= 0) ::close(fd);
    if (g_ft.library) break;
  }
  if (!g_ft.library) {
    const char* why = dlerror();
    g_ft.load_error = why ? why : "not found";
    return false;
  }
  void* lib = g_ft.library;
  if (ftdi_bind([lib](const char* n) { return dlsym(lib, n); })) return true;
  dlclose(lib);
  g_ft.library = nullptr;
  return false;
}

void ftdi_unload() {
  ftdi_close_device();
  g_ft.loaded = false;
  g_ft.api = d2xx::api{};
  if (g_ft.library) dlclose(g_ft.library);
  g_ft.library = nullptr;
  g_ft.listed = false;
  g_ft.serials.clear();
  g_ft.descriptions.clear();
}

void ftdi_list_devices(const std::string& serial_prefix, const std::string& description_prefix) {
  if (!g_ft.load_attempted) ftdi_load();
  g_ft.listed = true;
  ftdi_close_device();
  g_ft.serials.clear();
  g_ft.descriptions.clear();
  notice_once();
  if (!usable(reinterpret_cast<void*>(g_ft.api.ListDevicesCount))) return;
  uint32_t count = 0;
  if (g_ft.api.ListDevicesCount(&count, nullptr, d2xx::list_number_only) != 0) count = 0;
  for (uint32_t i = 0; i < count && g_ft.serials.size() < list_max; ++i) {
    char buf[256] = {};
    const auto index = reinterpret_cast<void*>(uintptr_t(i));
    if (g_ft.api.ListDevicesByIndex(index, buf, d2xx::list_by_index | d2xx::open_by_serial) != 0) continue;
    const std::string serial = from_buffer(buf, sizeof buf);
    if (!starts_with_any_case(serial, serial_prefix)) continue;
    char desc[256] = {};
    if (g_ft.api.ListDevicesByIndex(index, desc, d2xx::list_by_index | d2xx::open_by_description) != 0) continue;
    const std::string description = from_buffer(desc, sizeof desc);
    if (!starts_with_any_case(description, description_prefix)) continue;
    g_ft.serials.push_back(serial);
    g_ft.descriptions.push_back(description);
  }
}

void ftdi_list_quietly() {
  // The scan never loads the library: it runs code, and only a user who wants the cables needs it.
  if (!g_ft.load_attempted) {
    ftdi_close_device();
    g_ft.listed = true;
    g_ft.serials.clear();
    g_ft.descriptions.clear();
    return;
  }
  const bool given = g_ft.notice_given;
  g_ft.notice_given = true;
  ftdi_list_devices();
  g_ft.notice_given = given;
}

void ftdi_notice_once() { notice_once(); }

size_t ftdi_cable_count() {
  if (!g_ft.listed) ftdi_list_devices();
  return g_ft.serials.size();
}

bool ftdi_open_device(size_t n) {
  if (n == 0 || n > ftdi_cable_count()) {
    notice_once();
    return false;
  }
  ftdi_close_device();
  if (!usable(reinterpret_cast<void*>(g_ft.api.OpenEx))) return false;
  char serial[text_max + 1] = {};
  std::strncpy(serial, g_ft.serials[n - 1].c_str(), text_max);
  d2xx::handle h = nullptr;
  g_ft.last_status = g_ft.api.OpenEx(serial, d2xx::open_by_serial, &h);
  if (g_ft.last_status != 0) return false;
  g_ft.device = h;
  g_ft.api.SetTimeouts(h, 3000, 3000);
  g_ft.api.SetLatencyTimer(h, 1);
  g_ft.open = true;
  return true;
}

void ftdi_close_device() {
  if (g_ft.open && usable(reinterpret_cast<void*>(g_ft.api.Close))) g_ft.api.Close(g_ft.device);
  g_ft.open = false;
  g_ft.device = nullptr;
}

void ftdi_purge() {
  if (!g_ft.open || !g_ft.loaded) return;
  g_ft.api.ResetDevice(g_ft.device);
  g_ft.api.Purge(g_ft.device, d2xx::purge_rx);
  g_ft.api.Purge(g_ft.device, d2xx::purge_tx);
  uint8_t byte = 0;
  uint32_t got = 0;
  g_ft.last_status = g_ft.api.EE_UARead(g_ft.device, &byte, 1, &got);
}

uint32_t ftdi_queue_status() {
  if (!g_ft.loaded || !g_ft.open) {
    g_ft.last_status = d2xx::not_loaded;
    return 0;
  }
  uint32_t n = 0;
  g_ft.last_status = g_ft.api.GetQueueStatus(g_ft.device, &n);
  return g_ft.last_status == 0 ? n : 0;
}

uint32_t ftdi_read(uint8_t* dst, uint32_t n) {
  if (!g_ft.loaded || !g_ft.open) {
    g_ft.last_status = d2xx::not_loaded;
    return 0;
  }
  uint32_t got = 0;
  g_ft.last_status = g_ft.api.Read(g_ft.device, dst, n, &got);
  return std::min(got, n);
}

uint32_t ftdi_write(const uint8_t* src, uint32_t n) {
  if (!g_ft.loaded || !g_ft.open) {
    g_ft.last_status = d2xx::not_loaded;
    return 0;
  }
  uint32_t put = 0;
  g_ft.last_status = g_ft.api.Write(g_ft.device, const_cast<uint8_t*>(src), n, &put);
  return put;
}

uint32_t ftdi_last_status() { return g_ft.loaded ? g_ft.last_status : d2xx::not_loaded; }

}  // namespace zdb::links
