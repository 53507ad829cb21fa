#pragma once
// The user's list of programmer IP addresses, kept as the registry key "Ethernet IP" (values "virtualip"
// plus one character) in the registry file of the settings folder.
#include <string>

namespace zdb::links {

constexpr const char* registry_file_name = "Registry.ini";
constexpr const char* ethernet_ip_key = "Software\\QVN Instrument Works\\Ethernet IP";

// The value name of entry n: "virtualip" and the character 48 + n.
std::string virtual_ip_name(int n);
int virtual_ip_count();
std::string read_virtual_ip(int n);
// Adds the trimmed text unless it is already in the list.
void store_virtual_ip(const std::string& ip);
// Deletes the first entry equal to the trimmed text and renumbers the rest without gaps.
void remove_virtual_ip(const std::string& ip);

}  // namespace zdb::links
