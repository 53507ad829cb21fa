#pragma once
// The programmer's command line: switches, the option table (tested in order) and the port and
// interface resolution. Errors end the run through end_script.
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::programmer {

enum class interface_kind { none, parallel, usb_cable, standalone };

// Values the options set beyond programmer_state; the port layer takes them when the port is opened.
struct command_line_record {
  bool no_scan = false;
  std::string port_text;
  bool port_given = false;
  interface_kind kind = interface_kind::none;
  std::string ip_address;
  bool lpt_address_given = false;
  uint32_t lpt_address = 0;
  bool interface_delay_given = false;
  int32_t interface_delay = 0;
  bool io_delay_given = false;
  uint16_t io_delay_cnt = 0;
  bool reset_delay_given = false;
  uint16_t reset_delay = 0;
};
extern command_line_record command_line;

// Parameters without the program name. The program folder holds the default script "flsh.cfg".
void process_programmer_command_line(const std::vector<std::string>& params, const std::string& program_folder);

// The step of resolving PORT= against INTERFACE=; true when the pair is acceptable.
bool resolve_port_and_interface();

}  // namespace zdb::programmer
