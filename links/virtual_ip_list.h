#pragma once
// The registry lists of the settings folder's "registry.ini": the user's parallel ports (section
// "Parallel Port", values "virtuallpt" plus the index) and programmer IP addresses (section "Ethernet IP",
// values "virtualip" plus the index).
#include <cstdint>
#include <string>

namespace zdb::links {

constexpr const char* registry_file_name = "registry.ini";
constexpr const char* ethernet_ip_key = "Ethernet IP";
constexpr const char* parallel_port_key = "Parallel Port";

// The index of list texts and registry names: the digit for 1..9, then two digits.
std::string index_text(int n);
// The value name of entry n: "virtualip" and its index.
std::string virtual_ip_name(int n);
// LPTn's user address; 0 when absent, not a number or outside 1..$FFFF.
uint32_t read_virtual_lpt(int n);
void write_virtual_lpt(int n, uint32_t address);
int virtual_ip_count();
std::string read_virtual_ip(int n);
// Adds the trimmed text unless it is already in the list.
void store_virtual_ip(const std::string& ip);
// Deletes the first entry equal to the trimmed text and renumbers the rest without gaps.
void remove_virtual_ip(const std::string& ip);

}  // namespace zdb::links
