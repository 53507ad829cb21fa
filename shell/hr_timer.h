#pragma once
// The microsecond clock with busy waits, and the keyboard view of the command window while a command runs.
#include <cstdint>
#include <string>

namespace zdb::shell {

struct us_clock_state_record {
  bool clock_initialised = false;
  bool hi_res_available = false;
  uint64_t counter_frequency = 1'193'182;
  uint64_t wrap_period = 0;  // microseconds one wrap of the 43-bit counter stands for
  int64_t last_reading = 0;
  uint64_t wrap_total = 0;
};
extern us_clock_state_record us_clock_state;

// Read and written directly by other modules. The command window sets key_waiting and last_key when a key
// arrives while a command runs; start-up sets terminating when the application is asked to end.
struct console_state_record {
  uint32_t address_mask = 0xFFFFFFFFu;
  uint8_t address_hex_digits = 8;
  char last_key = ' ';
  bool key_waiting = false;
  bool terminating = false;
};
extern console_state_record console_state;

void reset_us_clock_state();
// address_mask all ones, digits 8, no key waiting. (quiet, target_running and the default folder belong
// to their own modules and are reset there.)
void reset_console_state();
// A key as the command window takes it while a command runs (Esc stops a run); clear_key_waiting forgets it.
void press_waiting_key(char key);
void set_key_waiting();
void clear_key_waiting();
void set_terminating();

void init_us_clock();
uint64_t read_us_clock();
uint32_t read_us_clock32();
void delay_us(int32_t n);
void busy_wait_ms(uint32_t n);
double elapsed_ms(uint32_t start, uint32_t finish);
std::string elapsed_ms_text(uint32_t start, uint32_t finish);

bool key_pressed();
char read_key();
uint16_t read_key_code();

// Number of hex digits for addresses under a mask: 4 below 0x10000, 5, 6, 7, else 8.
uint8_t address_digits_for_mask(uint32_t mask);

}  // namespace zdb::shell
