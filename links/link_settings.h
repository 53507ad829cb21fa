#pragma once
// Where the link keys are read: the [PORT] section of a desktop file.
#include <string>

namespace zdb::links {

// The desktop file whose [PORT] section holds the link keys (the COMn devices, serial pacing, the UDP
// ports and broadcast, the D2XX library): the program's own, or the file of the program that handed
// its link over (a debugger starting the flash programmer names its own file in link_settings_variable).
inline constexpr const char* link_settings_variable = "ZDB_LINK_SETTINGS";
std::string link_settings_file();
void use_link_settings_of(const std::string& desktop_file);

}  // namespace zdb::links
