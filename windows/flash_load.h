#pragma once
// The FLOAD hand-off: FLOAD and FLOADNOERASE write the flash script, start the flash programmer on it
// with the debugger's port let go, take the port back and load what lay outside flash into RAM. The
// settings (algorithm, base address, keep open) are the load dialog's.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "platform/process.h"

namespace zdb::windows {

inline constexpr const char* flash_script_name = "ppcnexus_script.cfg";

// The script's lines; false with a reason when a name is refused.
bool flash_script_lines(const std::string& object_file, bool erase, std::vector<std::string>& lines,
                        std::string& reason);
// Writes the script into the settings folder (temporary file, then rename); false with a line said.
bool write_flash_script(const std::string& object_file, bool erase);
std::string flash_script_path();

// What the flash programmer is started with for a port (its number, description, Ethernet address).
std::vector<std::string> flash_programmer_arguments(bool keep_open, const std::string& script, uint32_t bdm_speed,
                                                    uint8_t interface_family, int port, const std::string& description,
                                                    const std::string& ip);
// Runs the programmer on the script; true when it ended with exit code 0.
bool run_flash_programmer();
// The line for how the programmer ended (empty for exit code 0).
std::string flash_programmer_failure_text(const platform::child_result& r);

// FLOAD (code 5; FLOADNOERASE reaches it too).
void fload_handler(const shell::command_line& line);

}  // namespace zdb::windows
