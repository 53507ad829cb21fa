#pragma once
// Port numbers 1..119 name every debug connection: the port table of what exists on this computer,
// the texts of the connection dialog's port list and the one operation that opens a port.
//   1..9 LPTn, 11..16 PCI cards, 21..39 USB cables, 41..44 programmer on COMn,
//   61..99 programmer on Ethernet, 101..119 programmer on USB.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/link_settings.h"

namespace zdb::links {

constexpr int max_port_number = 119;
constexpr int lpt_slots = 5;
constexpr int max_ethernet_entries = 39;
constexpr int max_usb_units = 19;

// A parallel port the system offers: its device and its I/O base.
struct parport_device {
  std::string device;  // "/dev/parport0", or "sim" for the simulated cable
  uint32_t base = 0;
};

struct ethernet_entry {
  std::string ip;    // at most 60 characters
  std::string name;  // at most 120 characters
};

struct port_table_record {
  uint32_t port_address[max_port_number + 1] = {};  // entry 0: the user's LPTADDR address
  bool port_from_registry[max_port_number + 1] = {};
  int lpt_count = 0, pci_count = 0, usb_cable_count = 0, usb_programmer_count = 0, ethernet_count = 0;
  uint32_t pci_card_table[4][10] = {};
  std::vector<ethernet_entry> ethernet_table;  // entry k serves port 60 + k, stored at k - 1
  bool ports_enumerated = false;
  bool add_user_lpt = false;
  bool ethernet_discovery_enabled = true;
  int list_index[max_port_number + 1];  // line of each port in the port list, -1 when not listed
  std::vector<std::string> port_list;   // the connection dialog's lines

  uint16_t current_port = 0;
  bool port_open = false;
  bool port_released = false;
  std::string current_ip_text;
  uint16_t interface_parameter[3] = {10, 1, 31};
  uint16_t bdm_speed_setting = 0;
  int interface_selection = -1;  // the connection dialog's interface choice; -1 while it does not exist
  std::string last_error;        // why the last select_port failed
};

port_table_record& port_table();
// A parallel port at an address of the user's (LPTADDR): listed first at the next enumeration.
void add_user_lpt_port(uint32_t address);
void set_current_port(uint16_t port);
void set_ethernet_discovery(bool on);
void set_interface_selection(int32_t selection);
// The ports are enumerated again when next asked for.
void forget_enumerated_ports();
void reset_port_table();

// Where the system's parallel ports come from (the parport devices; under ZDB_SIM the simulated
// cable as LPT1 at $0378). Tests install their own list.
using parport_source = std::function<std::vector<parport_device>()>;
void set_parport_source(parport_source source);
// The parport devices under a sysfs class folder, bases from the parport proc folder.
std::vector<parport_device> system_parports(const std::string& class_dir = "/sys/class/parport",
                                            const std::string& proc_dir = "/proc/sys/dev/parport");

void enumerate_ports();
// Told when enumerate_ports starts and ends its scan: the connection dialog shows it while it exists.
using scan_notice = std::function<void(bool scanning)>;
void set_scan_notice(scan_notice notice);
bool select_port(int port);
void close_port();
// Refreshes the USB cable (21..39) and USB programmer (101..119) entries from the attached devices.
void usb_device_lists();
// Loads the cable library only when the user wants the USB cables (chooses them in the connection
// dialog, or opens one), and lists the cables again with the FTDI ones first. Once per run.
void load_usb_cable_library();

std::string port_description(int port);
std::string format_port_description(int port, uint32_t value);
std::string port_address_text(int port, uint32_t value);
int port_list_index(int port);
int port_at_list_index(int index);
void fill_port_list();

int find_ethernet_port(const std::string& ip, int current, bool add);
std::string ethernet_port_ip(int port);
void add_ethernet_entry(const std::string& ip, const std::string& name = "User Specified");

void set_interface_parameter(int index, uint16_t value);
uint16_t get_interface_parameter(int index);
void apply_interface_settings();
uint8_t interface_kind_mask();
uint8_t interface_family();

}  // namespace zdb::links
