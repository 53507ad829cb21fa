#pragma once
// Algorithm files (.QAL): keyword lines that set the host side up, USER= lines that add script
// commands, S-records holding the target routines with their function table, and a CRC-16 after
// the end-of-text character. CM reads one, downloads the routines and switches the module's commands on.
#include <array>
#include <initializer_list>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/service.h"
#include "programmer/run_state.h"

namespace zdb::programmer {

inline constexpr int function_table_size = 24;  // entries 0..23
inline constexpr int max_preserve_ranges = 15;
inline constexpr int max_user_commands = 6;

struct address_range {
  uint32_t start = 0, end = 0;
};

struct preserve_range_record {
  uint32_t start = 0, end = 0;  // offsets from module_base_address
  std::vector<uint8_t> saved;
  bool all_erased = false;
};

struct user_command_record {
  std::string code;   // two characters
  std::string label;  // 22 characters
  uint8_t digit = 0;  // column 28: the command takes a parameter when not 0
  std::string name;
  std::optional<uint32_t> first, second;
  std::string text;
};

struct cmf_parameters {
  uint16_t first = 15, second = 6, third = 15, fourth = 9999;
  uint32_t fifth = 0x8000;
  uint32_t mask_a() const { return (1u << second) - 1; }
  uint32_t mask_b() const { return (1u << (third - second)) - 1; }
};

struct module_state_record {
  bool module_loaded = false;
  uint32_t module_base_address = 0;
  bool base_address_given = false;
  std::string algorithm_path;
  std::array<uint32_t, function_table_size> table{};
  uint32_t table_address = 0;  // T: the first S-record's address
  bool table_address_set = false;
  std::vector<preserve_range_record> preserve;
  std::vector<address_range> allowed;  // ADDR_RANGE= offsets
  uint32_t block_mask = 1, block_from = 0, block_to = 0xFFFFFFFF;
  bool block_mask_set = false;
  std::optional<uint32_t> boundary_mask;
  uint32_t paging_mask = 0, paging_offset = 0;
  uint32_t section_mask = 0xFFFFFFFF;
  bool sectioned = false;
  std::optional<uint32_t> current_section;
  uint32_t loop_factor = 1, timing_factor = 1;
  bool no_individual_writes = false, no_buffering = false, short_table = false, blank_module_only = false;
  bool also_verifies = false, no_timing_test = false, use_cmf_driver = false, trim_allowed = false;
  std::optional<uint32_t> no_base_address_value;
  bool no_base_address = false;
  std::vector<std::pair<int, uint32_t>> forced_table;  // FORCE_TABLE_ADDR: entry, address
  int set_timing_count = 0;
  std::vector<std::array<uint16_t, 3>> erase_reset;  // ERASE_REQUIRES_A_RESET= (at most two)
  cmf_parameters cmf;
  std::vector<user_command_record> user_commands;
  // How long each of its routines (address, length) was last seen still running before it stopped by
  // itself, in microseconds: the next run's first poll waits that long.
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> routine_times;
};
extern module_state_record module_state;
void reset_module_state();

// CRC-16 of the polynomial 0x1021, initial value 0, most significant bit first.
uint16_t crc16_update(uint16_t crc, uint8_t b);
uint16_t crc16(std::string_view bytes);
// True when the two bytes after the end-of-text character (low byte first) hold the CRC of the text.
bool check_algorithm_crc16(const std::string& path, uint16_t& crc);

// Reads an algorithm file's lines (255-character cut, up to the end-of-text character).
std::vector<std::string> read_algorithm_lines(const std::string& path, bool& opened);

// The keyword lines of a file into module_state; false when a line is invalid (its text in bad_line).
bool parse_algorithm_keywords(const std::vector<std::string>& lines, std::string& bad_line);
// DEBUGSHOWMMU fills and shows the program's MMU map window.
class mmu_map_display_service {
 public:
  virtual ~mmu_map_display_service() = default;
  virtual void show_mmu_map() = 0;
};
extern platform::service<mmu_map_display_service> mmu_map_display;
// A program without the window: the run warns and goes on.
class no_mmu_map_display final : public mmu_map_display_service {
 public:
  void show_mmu_map() override;
};
// One USER= line; nullopt when it is none (columns 39, 48, 57 must hold "/").
std::optional<user_command_record> parse_user_line(const std::string& line);

// An S-record line of a .QAL ("S1", "S2", "S3"): address and data; false for bad hex.
bool parse_qal_srecord(const std::string& line, uint32_t& address, std::vector<uint8_t>& data);

// The routine-view address of a user address (entry 3 + address - base), in 64 bits.
uint64_t routine_address(uint32_t user_address);

class ProgrammingTarget;
ProgrammingTarget& tgt();  // the installed target
// Runs the routine at pc (r1 = entry 0 when set) with the registers given and waits for its stop.
// A core in checkstop or reset, or one still running after the time-out, is halted with "Routine did
// not stop; core halted.". The stop key halts it at once, or with grace after 1000 ms more.
struct routine_outcome {
  bool stopped = false;   // it stopped by itself: r0 is its answer
  bool canceled = false;  // the stop key was pressed
  uint32_t r0 = 0xFFFFFFFF;
};
routine_outcome run_routine(uint32_t pc, std::initializer_list<std::pair<int, uint32_t>> regs, bool grace);
// The same without grace: r0, or nullopt when the routine did not stop by itself.
std::optional<uint32_t> call_routine(uint32_t pc, std::initializer_list<std::pair<int, uint32_t>> regs);
uint32_t read_gpr_or(int n, uint32_t fallback);
// The address to run for a table entry, loading its section first when the routine is sectioned.
uint32_t page_in_routine(uint32_t address, bool verbose);

// CM: choose module. Reads its parameters from its line; ends the run on failure.
void choose_module(const script_line& line);
// After the register check of CM (not of RE): keywords, RAM check and speed measurement.
void finish_algorithm_load();
// RE and CM: debug mode, the register check, MSR; for CM the algorithm file's keywords and the speed
// test (algorithm_load.cpp).
bool load_programming_algorithm();
// "Cannot enter background mode." and the end of the run with 34.
[[noreturn]] void no_background_mode();

}  // namespace zdb::programmer
