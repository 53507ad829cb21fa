#pragma once
// ELF32 big-endian executables: header, section table, program headers and the object-record stream.
// Plain records over the file's bytes; the reader module (elf_reader) drives them and talks to the store.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "readers/byte_reader.h"

namespace zdb::readers {

// Load error numbers of the ELF/DWARF reader.
enum ElfError : uint8_t {
  elf_ok = 0,
  elf_error_no_file = 1,
  elf_error_bad_header = 2,
  elf_error_not_executable = 3,
  elf_error_not_big_endian = 5,
  elf_error_no_program_headers = 6,
  elf_error_not_32_bit = 8,
  elf_error_no_loadable_segments = 10,
  elf_error_no_allocatable_sections = 11,
  elf_error_no_debug_line = 12,
  elf_error_file_table = 13,
  elf_error_line_table = 14,
  elf_error_dwarf_version = 18,
  elf_error_dwarf_1 = 19,
  elf_error_memory = 20,
  elf_error_line_program = 21,
  elf_error_abbreviations = 22,
  elf_error_line_overflow = 23,
};

// The text of a load error; `file_name` is the last name tried (error 1).
std::string elf_error_text(uint8_t error, const std::string& file_name);

struct ElfHeader {
  uint8_t e_ident[16] = {};
  uint16_t e_type = 0;
  uint16_t e_machine = 0;
  uint32_t e_version = 0;
  uint32_t e_entry = 0;
  uint32_t e_phoff = 0;
  uint32_t e_shoff = 0;
  uint32_t e_flags = 0;
  uint16_t e_ehsize = 0;
  uint16_t e_phentsize = 0;
  uint16_t e_phnum = 0;
  uint16_t e_shentsize = 0;
  uint16_t e_shnum = 0;
  uint16_t e_shstrndx = 0;
};

struct ElfSectionHeader {
  uint32_t sh_name = 0, sh_type = 0, sh_flags = 0, sh_addr = 0, sh_offset = 0, sh_size = 0;
  uint32_t sh_link = 0, sh_info = 0, sh_addralign = 0, sh_entsize = 0;
};

struct ElfProgramHeader {
  uint32_t p_type = 0, p_offset = 0, p_vaddr = 0, p_paddr = 0, p_filesz = 0, p_memsz = 0, p_flags = 0,
           p_align = 0;
};

constexpr uint32_t pt_load = 1;
constexpr uint16_t em_ppc = 20;

struct LoadSegment {
  uint32_t header_index = 0;
  uint32_t load_address = 0;
};

struct ElfImage {
  file_bytes bytes;  // the whole file
  ElfHeader header;
  std::vector<ElfSectionHeader> section_headers;
  std::vector<std::string> section_names;
  std::vector<ElfProgramHeader> program_headers;
  std::vector<uint32_t> allocatable_sections;  // section indexes by ascending sh_addr
  std::vector<LoadSegment> load_segments;      // by ascending load address
  uint32_t code_low_address = 0;
  uint32_t code_high_address = 0;
  bool has_section_table = false;
  bool has_startup_section = false;

  ByteReader reader() const { return ByteReader(bytes.data(), bytes.size()); }
  // Index of the first section of that exact name, or -1.
  int find_section(const std::string& name) const;
  // A reader over a section's bytes; failed when the section lies outside the file.
  ByteReader section_reader(int index) const;
};

// Checks the 52-byte header (magic, class, data, type, program headers) and byte-swaps it into `header`.
uint8_t check_elf_header(std::span<const uint8_t> bytes, ElfHeader& header);
// Reads the section headers and their names; error 2 when the table or a name lies outside the file.
uint8_t read_section_table(ElfImage& image);
// Sections that occupy target memory, sorted by address; error 11 when there are none.
uint8_t build_allocatable_sections(ElfImage& image);
// Reads the program headers; error 2 outside the file, 10 without any PT_LOAD.
uint8_t read_program_headers(ElfImage& image);
// Collects the PT_LOAD segments with file data and the code range; error 10 when none, 2 when a
// segment's data lies outside the file or its addresses wrap.
uint8_t collect_load_segments(ElfImage& image);
// True when the segments' p_paddr values are neither all 0 nor all equal to p_vaddr.
bool physical_addresses_differ(const ElfImage& image);
// Sets each segment's load address from p_paddr or p_vaddr (p_vaddr when every p_paddr is 0) and
// sorts by it.
void assign_load_addresses(ElfImage& image, bool use_physical_address);

// The object data of the load segments as records of at most 256 bytes, never spanning two segments.
struct ObjectRecord {
  uint32_t address = 0;
  uint16_t length = 0;
  uint8_t data[256] = {};
};

class ObjectStream {
public:
  void start(const ElfImage& image);
  // Fills the next record; length 0 when no data is left.
  void next(const ElfImage& image, ObjectRecord& record);
  uint32_t next_record_address() const { return next_address_; }

private:
  size_t segment_ = 0;
  uint32_t offset_ = 0;  // bytes of the current segment already produced
  uint32_t remaining_ = 0;
  uint32_t next_address_ = 0;
};

}  // namespace zdb::readers
