#pragma once
// Reader module 3: ELF executables with DWARF 2 debug information. Its seven entries work through the
// current core's loader state; the load front end drives them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readers/dwarf_info.h"
#include "readers/dwarf_line.h"
#include "readers/elf_file.h"
#include "platform/service.h"
#include "debuginfo/reader_interface.h"

namespace zdb::readers {

// The answer of the p_paddr question box.
struct PhysicalAddressAnswer {
  bool use_physical_address = false;
  bool dont_ask_again = false;
};

// What the ELF and ImageCraft readers ask of the program around them; the wiring installs it.
class elf_reader_host_service {
 public:
  virtual ~elf_reader_host_service() = default;
  // Runs a command line through the command interpreter (the "pc" command after a load).
  virtual void execute_command(const std::string& line) = 0;
  // Shows the p_paddr question; nothing when nobody can answer (no window, the flash programmer).
  virtual std::optional<PhysicalAddressAnswer> ask_physical_address() = 0;
  // The flash programmer's variant: no architecture warning, no PC command.
  virtual bool flash_programmer() = 0;
};
extern platform::service<elf_reader_host_service> elf_reader_host;

// A program with no command interpreter and nobody to ask.
class no_elf_reader_host final : public elf_reader_host_service {
 public:
  void execute_command(const std::string&) override {}
  std::optional<PhysicalAddressAnswer> ask_physical_address() override { return std::nullopt; }
  bool flash_programmer() override { return false; }
};

struct elf_reader_state_record {
  ElfImage image;
  bool elf_file_open = false;
  std::string elf_file_name;
  bool has_abbrev_section = false;
  bool has_info_section = false;
  DwarfTables dwarf;
  std::vector<LineProgramHeader> line_program_headers;
  std::vector<uint8_t> location_section;
  std::vector<uint8_t> ranges_section;  // ".debug_ranges": the code ranges of blocks, inlined copies and units
  ObjectStream stream;
  // Kept for the whole program run (not by a load).
  uint8_t ask_physical_address = 1;
  uint8_t use_physical_address = 0;
};
extern elf_reader_state_record elf_reader_state;
void reset_elf_reader_state();

// The seven entries and the format test.
void elf_test(debuginfo::reader_session& session);
void debug_dll_set_name_elf(debuginfo::reader_session& session);
void debug_dll_error_elf(debuginfo::reader_session& session);
void debug_dll_load_elf(debuginfo::reader_session& session);
void debug_dll_open_elf(debuginfo::reader_session& session);
void debug_dll_close_elf(debuginfo::reader_session& session);
void debug_dll_debug_elf(debuginfo::reader_session& session);
std::string debug_dll_describe_elf();

// The file's loadable bytes, segment by segment, at the addresses a load writes them to (p_vaddr, or
// p_paddr as the load's answer chose). nullopt when the bytes are no executable ELF file.
struct elf_segment_bytes {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};
// physical: -1 the load's choice, 1 p_paddr (unless every p_paddr is 0), 0 p_vaddr.
std::optional<std::vector<elf_segment_bytes>> read_elf_segments(const std::vector<uint8_t>& file, int physical = -1);
bool is_elf_file(const std::vector<uint8_t>& file);

// Puts the entries into the store's reader table as reader 3.
void register_elf_reader();

}  // namespace zdb::readers
