#pragma once
// The debugger's command-line options, read once at start-up left to right, and the connection
// they choose: the port opened through the port table, then reset or attach.
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::ppc {

struct program_options_record {
  int selected_port = 1;     // LPT1..3, or the port the settings name
  bool running = false;      // RUNNING: attach without a reset
  bool started_running = false;
  std::string load_file;     // a command-line file to load
  int load_file_count = 0;
  bool load_pending = false;
  bool bin_to_ram = false, bin_to_flash = false, gotil_main = false;
  std::string algorithm_path, flash_base_text;
  bool algorithm_given = false, base_given = false, flash_algorithm_chosen = false;
};

program_options_record& program_options();
void reset_program_options();

// Reads the options; a bad one ends the program (exit_application) after the options before it took effect.
void read_program_options(const std::vector<std::string>& arguments);
// The settings, the options, then the connection: the connection dialog until a port opens (Abort ends
// the program), then reset or attach.
void parse_program_options(const std::vector<std::string>& arguments);

// After the start-up macro is queued: the flash algorithm's path, then a command-line load (its load
// type must be given: error 67 ends the program). True when the load is to run.
bool startup_load();

// A lost link: the connection dialog until the link answers; Abort or Cancel ends the program.
void recover_link();
// Start-up, RESET and LPTn: attach (RUNNING) or reset, halt, check the link, refresh. A link that does
// not answer goes to recover_link.
void reset_and_connect();

// The default algorithm file of a device type (2 to 9; "" for the others), in the data folder's "Algorithms".
std::string default_algorithm_file(uint8_t device_type);

}  // namespace zdb::ppc
