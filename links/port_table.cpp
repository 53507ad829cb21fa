#include "links/port_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "links/ftdi_binding.h"
#include "links/port_driver.h"
#include "links/port_link.h"
#include "links/sap_discovery.h"
#include "links/sap_ethernet.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "links/virtual_ip_list.h"
#include "platform/clock.h"
#include "platform/port_backend.h"
#include "platform/ppdev_port.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::links {
namespace {

port_table_record fresh_table() {
  port_table_record r;
  for (int& i : r.list_index) i = -1;
  return r;
}

port_table_record g_table = fresh_table();
parport_source g_parports;
std::map<uint32_t, std::string> g_lpt_devices;  // base address -> device of the ports the system offers

bool sim_cable() {
  const char* sim = std::getenv("ZDB_SIM");
  return sim && *sim;
}

std::vector<parport_device> current_parports() {
  if (g_parports) return g_parports();
  if (sim_cable()) return {{"sim", 0x378}};
  return system_parports();
}

std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

void clear_current() {
  g_table.current_port = 0;
  port_link().port_base = 0;
}

bool fail(const std::string& why) {
  g_table.last_error = why;
  clear_current();
  return false;
}

bool open_lpt(int n) {
  const uint32_t base = g_table.port_address[n];
  auto it = g_lpt_devices.find(base);
  if (it == g_lpt_devices.end())
    return fail("No parallel port device has the address $" + hex(base, 4) + ".");
  std::string error;
  std::unique_ptr<platform::ParallelPort> port =
      it->second == "sim" ? platform::open_parallel_port("sim", std::getenv("ZDB_SIM"))
                          : platform::open_ppdev_port(it->second, error);
  if (!port) return fail(it->second + ": " + (error.empty() ? "the device does not open" : error));
  attach_direct_lpt(1, std::move(port));
  port_link().port_base = base;
  return true;
}

scan_notice g_scan_notice;

void show_scanning(bool on) {
  if (g_scan_notice) g_scan_notice(on);
}

// Programmers found on the LAN become the first Ethernet entries (type 1 only).
void add_discovered_programmers() {
  if (!g_table.ethernet_discovery_enabled) return;
  if (!ethernet_state().start_attempted) ethernet_start();
  const uint32_t found = sap_discover();
  for (uint32_t i = 0; i < found && i < sap_device_table_size; ++i) {
    const auto& d = sap_state().sap_device_table[i];
    if (d.type_number == 1)
      add_ethernet_entry(shell::trim_blanks_long(d.ip_text), shell::trim_blanks_long(d.first_description));
  }
}

// A cable or programmer port that opened: its packet library detects the interface and reads its
// version, as every opening of such a port does.
void detect_open_interface(uint8_t family) {
  usb_cable_packets* packets = family == family_usb_cable ? open_cable_packets() : open_programmer_packets();
  if (packets) packets->detect_interface_hardware(get_interface_parameter(family));
}

bool open_usb_port(int n) {
  auto& t = g_table;
  auto& link = port_link();
  t.current_port = uint16_t(n);
  link.port_base = 256;
  const bool cable = n <= 39;
  if (cable ? open_usb_cable(size_t(n - 20)) : sap_open_usb(n - 100) == sap_ok) return true;
  if (cable) return fail("USB cable " + std::to_string(n - 20) + " does not open.");
  return fail(sap_error_text(sap_no_usb));
}

}  // namespace

port_table_record& port_table() { return g_table; }

void add_user_lpt_port(uint32_t address) {
  g_table.port_address[0] = address;
  g_table.add_user_lpt = true;
  g_table.ports_enumerated = false;
}

void set_current_port(uint16_t port) { g_table.current_port = port; }
void set_ethernet_discovery(bool on) { g_table.ethernet_discovery_enabled = on; }
void set_interface_selection(int32_t selection) { g_table.interface_selection = selection; }
void forget_enumerated_ports() { g_table.ports_enumerated = false; }

namespace {
std::string g_link_settings;
}

std::string link_settings_file() { return g_link_settings.empty() ? shell::app_state.desktop_file_name : g_link_settings; }
void use_link_settings_of(const std::string& desktop_file) { g_link_settings = desktop_file; }

void reset_port_table() {
  g_table = fresh_table();
  g_lpt_devices.clear();
  port_link().last_opened_port = 0;
}

void set_parport_source(parport_source source) { g_parports = std::move(source); }

std::vector<parport_device> system_parports(const std::string& class_dir, const std::string& proc_dir) {
  std::vector<parport_device> out;
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(class_dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(std::filesystem::path(proc_dir) / name / "base-addr");
    unsigned long base = 0;
    if (!(in >> base) || base == 0 || base > 0xFFFF) continue;
    out.push_back({"/dev/" + name, uint32_t(base)});
  }
  return out;
}

void set_scan_notice(scan_notice notice) { g_scan_notice = std::move(notice); }

void enumerate_ports() {
  auto& t = g_table;
  show_scanning(true);
  if (!t.ports_enumerated) {
    close_port();
    t.ports_enumerated = true;
    for (int n = 1; n <= max_port_number; ++n) t.port_address[n] = 0, t.port_from_registry[n] = false;
    for (auto& region : t.pci_card_table)
      for (uint32_t& a : region) a = 0;
    t.lpt_count = t.pci_count = t.usb_cable_count = t.usb_programmer_count = t.ethernet_count = 0;
    t.ethernet_table.clear();
    g_lpt_devices.clear();

    // The system's parallel ports fill LPT1..LPT3 at most.
    int n = 1;
    for (const parport_device& p : current_parports()) {
      g_lpt_devices.emplace(p.base, p.device);
      if (n <= 3) t.port_address[n++] = p.base;
    }
    for (n = 1; n <= lpt_slots; ++n) {
      if (t.port_address[n] != 0) continue;
      t.port_address[n] = read_virtual_lpt(n);
      t.port_from_registry[n] = true;
    }
    if (t.add_user_lpt && t.port_address[0] != 0) {
      for (n = 1; n <= lpt_slots; ++n) {
        if (t.port_address[n] == t.port_address[0]) break;  // already listed
        if (t.port_address[n] != 0) continue;
        t.port_address[n] = t.port_address[0];
        t.port_from_registry[n] = true;
        try {
          write_virtual_lpt(n, t.port_address[0]);
        } catch (...) {
          // A registry that cannot be written keeps the port for this run only.
        }
        break;
      }
    }
    for (int k = 1; k <= 6; ++k) {
      if (qvdrv_open_card(k) != drv_ok) continue;
      t.port_address[10 + k] = 256;
      for (int r = 0; r < 4; ++r) t.pci_card_table[r][k] = qvdrv_state().region_mapped[r] ? 256 : 0;
      ++t.pci_count;
    }
    qvdrv_release();
    for (n = 1; n <= lpt_slots; ++n)
      if (t.port_address[n] != 0) ++t.lpt_count;

    add_discovered_programmers();
    const int ips = virtual_ip_count();
    for (int i = 1; i <= ips; ++i) add_ethernet_entry(read_virtual_ip(i));
    for (int p = 41; p <= 44; ++p) t.port_address[p] = 256;
    usb_device_lists();
  }
  fill_port_list();
  show_scanning(false);
}

void load_usb_cable_library() {
  if (ftdi_state().load_attempted) return;
  // The FTDI cables are numbered first: the lists are made again with them.
  if (ftdi_load()) usb_device_lists();
}

void usb_device_lists() {
  auto& t = g_table;
  for (int k = 1; k <= max_usb_units; ++k) t.port_address[20 + k] = t.port_address[100 + k] = 0;
  t.usb_cable_count = t.usb_programmer_count = 0;
  try {
    wdusb_enumerate();
  } catch (const std::exception&) {
    // A USB library that throws leaves the lists empty; the scan goes on.
  }
  t.usb_programmer_count = std::clamp(sap_usb_unit_count(), 0, max_usb_units);
  for (int k = 1; k <= t.usb_programmer_count; ++k) t.port_address[100 + k] = 256;
  ftdi_list_quietly();
  t.usb_cable_count = int(std::min<size_t>(usb_cable_count(), max_usb_units));
  for (int k = 1; k <= t.usb_cable_count; ++k) t.port_address[20 + k] = 256;
}

bool select_port(int n) {
  auto& t = g_table;
  if (!t.ports_enumerated) enumerate_ports();
  if (n >= 21 && n <= 39) load_usb_cable_library();
  t.last_error.clear();
  if (n < 1 || n > max_port_number || t.port_address[n] == 0) {
    t.current_port = 0;
    t.last_error = port_description(n);
    return false;
  }
  auto& link = port_link();
  if (t.port_open && n == link.last_opened_port && link.port_base != 0) return true;
  close_port();
  bool ok = false;
  if (n <= 9) {
    link.port_type_code = port_type_lpt;
    link.interface_family_code = family_direct;
    t.current_port = uint16_t(n);
    ok = open_lpt(n);
  } else if (n <= 19) {
    link.port_type_code = port_type_pci;
    link.interface_family_code = family_direct;
    if (t.pci_card_table[0][n - 10] == 0 || qvdrv_open_card(n - 10) != drv_ok) {
      ok = fail("PCI card " + std::to_string(n - 10) + " does not open.");
    } else {
      t.current_port = uint16_t(n);
      region_write(4, 255);
      region_write(3, 0xF0000000u);
      link.port_base = t.port_address[n];
      ok = true;
    }
  } else if (n <= 39 || n >= 100) {
    link.port_type_code = n <= 39 ? port_type_usb_cable : 5;
    link.interface_family_code = n <= 39 ? family_usb_cable : family_programmer;
    ok = open_usb_port(n);
  } else if (n <= 59) {
    link.port_type_code = 3;
    link.interface_family_code = family_programmer;
    t.current_port = uint16_t(n);
    link.port_base = t.port_address[n];
    const int r = sap_open_serial(n - 40);
    ok = r == 0 || fail(sap_error_text(r) ? sap_error_text(r) : "The programmer does not answer.");
  } else {
    link.port_type_code = 4;
    link.interface_family_code = family_programmer;
    clear_current();
    const std::string ip = ethernet_port_ip(n);
    const int r = sap_open_ethernet(ip);
    if (r == 0) {
      t.current_port = uint16_t(n);
      link.port_base = t.port_address[n];
      t.current_ip_text = ip;
      ok = true;
    } else {
      ok = fail(sap_error_text(r) ? sap_error_text(r) : "The programmer at " + ip + " does not answer.");
    }
  }
  if (link.port_base != 0 && t.current_port != 0) {
    t.port_open = true;
    link.last_opened_port = uint16_t(n);
  }
  if (ok && link.interface_family_code != family_direct) detect_open_interface(link.interface_family_code);
  return ok;
}

void close_port() {
  g_table.port_open = false;
  close_direct_port();
  close_usb_cable();
  close_programmer_packets();
  if (port_link().interface_family_code == family_programmer) sap_close();
}

std::string port_address_text(int n, uint32_t v) {
  if (v == 0) return {};
  if (n >= 1 && n <= 9) return "$" + hex(v & 0xFFFF, 4);
  if (n >= 11 && n <= 19) return "$" + hex(v, 8);
  if (n >= 41 && n <= 59) return std::string(1, char(n + 8));
  if (n >= 61 && n <= 99) return ethernet_port_ip(n);
  if (n >= 21 && n <= 39) return usb_cable_text(size_t(n - 20), 1);
  if (n >= 101 && n <= 119) {
    const auto& units = wdusb_state().programmers;
    return size_t(n - 100) <= units.size() ? units[size_t(n - 101)].name : std::string();
  }
  return {};
}

std::string format_port_description(int n, uint32_t v) {
  const std::string a = port_address_text(n, v);
  if (n >= 1 && n <= 9) {
    const std::string d = index_text(n);
    return "LPT" + d + " : Parallel Port " + d + (v ? " (Address " + a + ")" : " (Not Detected)");
  }
  if (n >= 11 && n <= 19) {
    const std::string d = index_text(n - 10);
    return "PCI" + d + " : Fulgurite Card " + d + (v ? " (Address " + a + ")" : " (Not Detected)");
  }
  if (n >= 21 && n <= 39) {
    const std::string d = index_text(n - 20);
    if (v == 0) return "USB" + d + " : Not Detected.";
    return "USB" + d + " : " + usb_cable_text(size_t(n - 20), 2) + " (" + a + ")";
  }
  if (n >= 41 && n <= 59) {
    const std::string d = index_text(n - 40);
    return "COM" + d + " : Serial Port " + d + (v ? "" : " (Not Detected)");
  }
  if (n >= 61 && n <= 99) {
    const size_t k = size_t(n - 60);
    if (v == 0 || k > g_table.ethernet_table.size()) return "Ethernet Device : Not Detected.";
    const auto& e = g_table.ethernet_table[k - 1];
    return shell::trim_blanks_long(e.ip) + "  :  " + shell::trim_blanks_long(e.name);
  }
  if (n >= 101 && n <= 119) {
    const std::string d = index_text(n - 100);
    return v == 0 ? "USB" + d + " : Not Detected." : "USB" + d + " : Vortexa Max (" + a + ")";
  }
  return "Port" + std::to_string(n) + " is Invalid.";
}

std::string port_description(int n) {
  if (n < 0 || n > max_port_number) return "Port" + std::to_string(n) + " is Invalid.";
  return format_port_description(n, g_table.port_address[n]);
}

uint8_t interface_kind_mask() {
  switch (g_table.interface_selection) {
    case -1: return 7;
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    case 4: return 32;
    default: return 3;
  }
}

uint8_t interface_family() {
  switch (g_table.interface_selection) {
    case 1: return family_usb_cable;
    case 2:
    case 3:
    case 4: return family_programmer;
    default: return family_direct;
  }
}

void fill_port_list() {
  auto& t = g_table;
  t.port_list.clear();
  for (int& i : t.list_index) i = -1;
  auto add = [&](int port, uint32_t value) {
    t.list_index[port] = int(t.port_list.size());
    t.port_list.push_back(format_port_description(port, value));
  };
  const uint8_t mask = interface_kind_mask();
  if (mask & 1)
    for (int n = 1; n <= lpt_slots; ++n)
      if (n == 1 || t.port_address[n] != 0) add(n, t.port_address[n]);
  if (mask & 2)
    for (int k = 1; k <= 6; ++k) add(10 + k, t.port_address[10 + k] ? t.pci_card_table[0][k] : 0);
  if (mask & 4) {
    ftdi_notice_once();
    for (int k = 1; k <= t.usb_cable_count && k <= max_usb_units; ++k) {
      if (!t.port_address[20 + k]) continue;
      add(20 + k, 256);
      std::string& line = t.port_list.back();
      for (const std::string cut_text : {"USB-TB-12 REF : ", "USB-TB-12 : "})
        if (const size_t at = line.find(cut_text); at != std::string::npos) line.erase(at, cut_text.size());
      if (line.find("DEMO") != std::string::npos) line += " *";
    }
  }
  if (mask & 16)
    for (int k = 1; k <= t.ethernet_count && k <= max_ethernet_entries; ++k)
      if (t.port_address[60 + k]) add(60 + k, 256);
  if (mask & 8)
    for (int k = 1; k <= 4; ++k)
      if (t.port_address[40 + k]) add(40 + k, 256);
  if (mask & 32)
    for (int k = 1; k <= t.usb_programmer_count && k <= max_usb_units; ++k)
      if (t.port_address[100 + k]) add(100 + k, t.port_address[100 + k]);
}

int port_list_index(int port) {
  if (!g_table.ports_enumerated) enumerate_ports();
  return port >= 1 && port <= max_port_number ? g_table.list_index[port] : -1;
}

int port_at_list_index(int index) {
  if (!g_table.ports_enumerated) enumerate_ports();
  if (index < 0) return 0;
  for (int n = 1; n <= max_port_number; ++n)
    if (g_table.list_index[n] == index) return n;
  return 0;
}

void add_ethernet_entry(const std::string& ip, const std::string& name) {
  auto& t = g_table;
  const std::string trimmed = shell::trim_blanks_long(ip);
  if (trimmed.empty()) return;
  for (const auto& e : t.ethernet_table)
    if (shell::trim_blanks_long(e.ip) == trimmed) return;
  if (int(t.ethernet_table.size()) >= max_ethernet_entries) return;  // port 100 is the next range
  t.ethernet_table.push_back({cut(trimmed, 60), cut(name, 120)});
  t.ethernet_count = int(t.ethernet_table.size());
  t.port_from_registry[60 + t.ethernet_count] = true;
  t.port_address[60 + t.ethernet_count] = 256;
}

int find_ethernet_port(const std::string& ip, int current, bool add) {
  if (!g_table.ports_enumerated) enumerate_ports();
  const std::string trimmed = shell::trim_blanks_long(ip);
  auto search = [&] {
    int found = 0;
    for (size_t k = 0; k < g_table.ethernet_table.size(); ++k)
      if (shell::trim_blanks_long(g_table.ethernet_table[k].ip) == trimmed) found = 61 + int(k);
    return found;
  };
  int found = search();
  if (found == 0 && !trimmed.empty() && add) {
    add_ethernet_entry(trimmed);
    found = search();
  }
  return found ? found : current;
}

std::string ethernet_port_ip(int port) {
  if (port < 61 || port > 99 || size_t(port - 60) > g_table.ethernet_table.size()) return {};
  return shell::trim_blanks_long(g_table.ethernet_table[size_t(port - 61)].ip);
}

void set_interface_parameter(int index, uint16_t value) {
  if (index < 0 || index > 2) return;
  g_table.interface_parameter[index] = value;
  if (index == 0) qvdrv_state().pci_clock_bits = uint32_t(value & 31) << 22;
}

uint16_t get_interface_parameter(int index) {
  return index >= 0 && index <= 2 ? g_table.interface_parameter[index] : 0;
}

void apply_interface_settings() {
  set_interface_parameter(0, g_table.bdm_speed_setting);
  set_interface_parameter(2, g_table.bdm_speed_setting);
  set_interface_parameter(1, g_table.bdm_speed_setting);
}

}  // namespace zdb::links
