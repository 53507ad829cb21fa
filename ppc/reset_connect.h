#pragma once
// Contact with the target: the JTAG link check, the run-control state cleared at start, the reset
// script played after every reset and the report of the last reset's cause.
#include <cstdint>
#include <string>

namespace zdb::ppc {

struct reset_script_state {
  bool reset_script_enabled = false;
  std::string reset_script_file; // empty: the program folder's "resetscript.mac"
  int reset_script_mode = 1;     // 0 full display, 1 quiet, 2 silent
  bool reset_script_running = false;
  std::string last_reset_script_name;
  bool first_connection = true;
  bool target_connected = false; // a link was opened at start-up or by LPTn
  uint16_t reset_cause = 0;      // the reset status bits the last report read
};

reset_script_state& reset_connect();
void reset_reset_connect_state();

bool once_link_ok(bool flag);
// Clears the run-control state and allocates the trace buffer (error 19 when it cannot).
void init_run_control();
void reset_script_front();
void run_reset_script(const std::string& file, int mode);
// Asked when the reset script may have broken the link: Yes switches the script off and ends it.
void confirm_reset_script_off();
// The cause of the last reset with a prefix ("Last RESET caused by ").
void show_reset_cause(const char* prefix);

}  // namespace zdb::ppc
