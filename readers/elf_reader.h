#pragma once
// Reader module 3: ELF executables with DWARF 2 debug information. Its seven entries work through the
// current core's loader state; the load front end drives them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/dwarf_info.h"
#include "readers/dwarf_line.h"
#include "readers/elf_file.h"

namespace zdb::readers {

// The answer of the p_paddr question box.
struct PhysicalAddressAnswer {
  bool use_physical_address = false;
  bool dont_ask_again = false;
};

struct elf_reader_hooks_record {
  // Runs a command line through the command interpreter (the "pc" command after a load).
  std::function<void(const std::string&)> execute_command;
  // Shows the p_paddr question; empty when nobody can answer (no window, the flash programmer).
  std::function<PhysicalAddressAnswer()> ask_physical_address;
  // The flash programmer's variant: no architecture warning, no PC command.
  bool flash_programmer = false;
};
extern elf_reader_hooks_record elf_reader_hooks;

struct elf_reader_state_record {
  ElfImage image;
  bool elf_file_open = false;
  std::string elf_file_name;
  bool has_abbrev_section = false;
  bool has_info_section = false;
  DwarfTables dwarf;
  std::vector<LineProgramHeader> line_program_headers;
  std::vector<uint8_t> location_section;
  ObjectStream stream;
  // Kept for the whole program run (not by a load).
  uint8_t ask_physical_address = 1;
  uint8_t use_physical_address = 0;
};
extern elf_reader_state_record elf_reader_state;
void reset_elf_reader_state();

// The seven entries and the format test.
void elf_test();
void debug_dll_set_name_elf();
void debug_dll_error_elf();
void debug_dll_load_elf();
void debug_dll_open_elf();
void debug_dll_close_elf();
void debug_dll_debug_elf();
std::string debug_dll_describe_elf();

// Puts the entries into the store's reader table as reader 3.
void register_elf_reader();

}  // namespace zdb::readers
