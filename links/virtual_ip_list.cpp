#include "links/virtual_ip_list.h"

#include <vector>

#include "platform/ini_file.h"
#include "shell/desktop_file.h"
#include "shell/strutil.h"

namespace zdb::links {
namespace {

platform::IniFile registry() { return platform::IniFile(shell::settings_file_path(registry_file_name)); }

}  // namespace

std::string index_text(int n) { return n >= 1 && n <= 9 ? std::string(1, char('0' + n)) : std::to_string(n); }

std::string virtual_ip_name(int n) { return "virtualip" + index_text(n); }

uint32_t read_virtual_lpt(int n) {
  try {
    const int32_t v = registry().read_integer(parallel_port_key, "virtuallpt" + index_text(n), 0);
    return v >= 1 && v <= 0xFFFF ? uint32_t(v) : 0;
  } catch (const platform::IniIoError&) {
    return 0;
  }
}

void write_virtual_lpt(int n, uint32_t address) {
  registry().write_integer(parallel_port_key, "virtuallpt" + index_text(n), int32_t(address));
}

int virtual_ip_count() {
  try {
    return int(registry().read_section(ethernet_ip_key).size());
  } catch (const platform::IniIoError&) {
    return 0;  // an unreadable key counts as an empty list
  }
}

std::string read_virtual_ip(int n) {
  try {
    std::string v = registry().read_string(ethernet_ip_key, virtual_ip_name(n), "");
    if (v.size() > 255) v.resize(255);
    return v;
  } catch (const platform::IniIoError&) {
    return {};
  }
}

void store_virtual_ip(const std::string& ip) {
  const std::string t = shell::trim_blanks_long(ip);
  auto reg = registry();
  const int count = int(reg.read_section(ethernet_ip_key).size());
  for (int n = 1; n <= count; ++n)
    if (reg.read_string(ethernet_ip_key, virtual_ip_name(n), "") == t) return;
  reg.write_string(ethernet_ip_key, virtual_ip_name(count + 1), t);
}

void remove_virtual_ip(const std::string& ip) {
  const std::string t = shell::trim_blanks_long(ip);
  auto reg = registry();
  const int count = int(reg.read_section(ethernet_ip_key).size());
  for (int n = 1; n <= count; ++n) {
    if (reg.read_string(ethernet_ip_key, virtual_ip_name(n), "") != t) continue;
    reg.delete_key(ethernet_ip_key, virtual_ip_name(n));
    break;
  }
  // Renumber: every remaining value moves to the name of its position.
  const std::vector<std::string> names = reg.read_section(ethernet_ip_key);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string want = virtual_ip_name(int(i) + 1);
    if (names[i] == want) continue;
    const std::string value = reg.read_string(ethernet_ip_key, names[i], "");
    reg.delete_key(ethernet_ip_key, names[i]);
    if (!shell::trim_blanks_long(value).empty()) reg.write_string(ethernet_ip_key, want, value);
  }
}

}  // namespace zdb::links
