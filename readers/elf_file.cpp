/*
 * Reads a 32-bit big-endian ELF executable held whole in `image.bytes` and turns it into tables,
 * then into a stream of object records. `check_elf_header` fills the header that every later step
 * reads. `read_section_table` and `read_program_headers` then read the tables it locates, and
 * `collect_load_segments` picks the PT_LOAD segments that have file data. `assign_load_addresses`
 * chooses p_paddr or p_vaddr for each segment and sorts by it, after which `ObjectStream` walks
 * the segments in that order. Each reading step works through `ByteReader` windows and returns an
 * `ElfError` number, 0 meaning success.
 */
#include "readers/elf_file.h"

#include <algorithm>

namespace zdb::readers {

// Numbers that have no `ElfError` name still get text here; 23, the line-overflow number, yields
// an empty string.
std::string elf_error_text(uint8_t error, const std::string& file_name) {
  switch (error) {
  case 1: return "ERROR - Load file " + file_name + " does not exist.";
  case 2: return "ERROR - Invalid ELF header.";
  case 3: return "ERROR - File is not an executable ELF file.";
  case 4: return "ERROR - ELF file incompatible with target architecture.";
  case 5: return "ERROR - ELF file format is not Big Endian.";
  case 6: return "ERROR - ELF file contains no program headers.";
  case 7: return "ERROR - ELF program header contains incorrect alignment value.";
  case 8: return "ERROR - ELF file is not 32 bit format.";
  case 9: return "ERROR - ELF file contains no section headers.";
  case 10: return "ERROR - ELF program headers specify no loadable segments.";
  case 11: return "ERROR - ELF section headers specify no allocatable sections.";
  case 12:
    return "ERROR - ELF file contains no .debug_line section. Recompile file to include DWARF 2.0 debug "
           "information.";
  case 13: return "ERROR - Memory allocation error during debug file analysis.";
  case 14: return "ERROR - Memory allocation error during debug line analysis.";
  case 15:
    return "ERROR - ELF file contains no .debug_abbrev section. Recompile file to include DWARF 2.0 debug "
           "information.";
  case 16:
    return "ERROR - ELF file contains no .debug_info section. Recompile file to include DWARF 2.0 debug "
           "information.";
  case 17:
    return "ERROR - ELF file does not specify C language source code. ELF functionality supports only the C "
           "language.";
  case 18: return "ERROR - Debug information is not Dwarf version 2.0. ";
  case 19: return "ERROR - Debug information is Dwarf version 1. Debugger currently supports version 2.0 only.";
  case 20: return "ERROR - Memory allocation error. ";
  case 21: return "ERROR - DWARF line number information is not version 2.0  Debug information not loaded.";
  case 22: return "ERROR - DWARF debug abbreviation information is not valid  Debug information not loaded.";
  case 23: return "";
  default: return "ERROR - Unknown";
  }
}

int ElfImage::find_section(const std::string& name) const {
  for (size_t i = 0; i < section_names.size(); ++i)
    if (section_names[i] == name) return static_cast<int>(i);
  return -1;
}

ByteReader ElfImage::section_reader(int index) const {
  ByteReader all = reader();
  // An index outside the table gives an inverted window (start 1, end 0) rather than one over the
  // whole file.
  if (index < 0 || static_cast<size_t>(index) >= section_headers.size()) return all.window(1, 0);
  const ElfSectionHeader& s = section_headers[index];
  // The end is summed in 64 bits: offset 0xFFFFFF00 with size 0x200 gives 0x100000100, which lies
  // past any file, so it cannot wrap to a small end.
  return all.window(s.sh_offset, uint64_t{s.sh_offset} + s.sh_size);
}

uint8_t check_elf_header(std::span<const uint8_t> bytes, ElfHeader& h) {
  ByteReader r(bytes.data(), bytes.size());
  const uint8_t* ident = r.bytes(16);
  // The 16 identification bytes may read fine from a shorter file, so the 52-byte minimum is
  // checked as well.
  if (!ident || bytes.size() < 52) return elf_error_bad_header;
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return elf_error_bad_header;
  std::copy(ident, ident + 16, h.e_ident);
  // Class (1 = 32-bit) is tested before data encoding (2 = big-endian), so a 64-bit little-endian
  // file reports error 8.
  if (ident[4] != 1) return elf_error_not_32_bit;
  if (ident[5] != 2) return elf_error_not_big_endian;
  h.e_type = r.u16();
  h.e_machine = r.u16();
  h.e_version = r.u32();
  h.e_entry = r.u32();
  h.e_phoff = r.u32();
  h.e_shoff = r.u32();
  h.e_flags = r.u32();
  h.e_ehsize = r.u16();
  h.e_phentsize = r.u16();
  h.e_phnum = r.u16();
  h.e_shentsize = r.u16();
  h.e_shnum = r.u16();
  h.e_shstrndx = r.u16();
  // Type 2 is ET_EXEC; relocatable and shared objects are refused.
  if (h.e_type != 2) return elf_error_not_executable;
  if (h.e_phnum < 1) return elf_error_no_program_headers;
  return elf_ok;
}

static void read_section_header(ByteReader& r, unsigned entry_size, ElfSectionHeader& s) {
  // Entries shorter than 40 bytes fill the leading fields; longer ones are cut at 40.
  uint32_t f[10] = {};
  // With entry size 36, 9 words are read and f[9] stays 0; with 48, 10 words are read and the seek
  // skips the remaining 8 bytes.
  unsigned words = std::min(entry_size, 40u) / 4;
  size_t start = r.pos();
  for (unsigned i = 0; i < words; ++i) f[i] = r.u32();
  // Seeking by `entry_size` keeps the next entry aligned, whatever number of words was read.
  r.seek(start + entry_size);
  s = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
}

uint8_t read_section_table(ElfImage& image) {
  const ElfHeader& h = image.header;
  image.has_section_table = h.e_shnum >= 1;
  image.has_startup_section = false;
  // Both vectors are sized before the early return, so with no table they are empty and stay
  // consistent with each other.
  image.section_headers.assign(h.e_shnum, {});
  image.section_names.assign(h.e_shnum, {});
  if (!image.has_section_table) return elf_ok;
  uint64_t table_end = uint64_t{h.e_shoff} + uint64_t{h.e_shnum} * h.e_shentsize;
  ByteReader r = image.reader().window(h.e_shoff, table_end);
  // Every entry must hold at least the 4-byte sh_name word.
  if (!r.ok() || h.e_shentsize < 4) return elf_error_bad_header;
  for (auto& s : image.section_headers) read_section_header(r, h.e_shentsize, s);
  if (!r.ok() || h.e_shstrndx >= h.e_shnum) return elf_error_bad_header;
  const ElfSectionHeader& names = image.section_headers[h.e_shstrndx];
  for (size_t i = 0; i < image.section_headers.size(); ++i) {
    ByteReader n = image.reader();
    // A name is found at the string-table section's file offset plus the entry's sh_name, summed
    // in 64 bits.
    n.seek(uint64_t{names.sh_offset} + image.section_headers[i].sh_name);
    image.section_names[i] = n.cstr();
    if (!n.ok()) return elf_error_bad_header;
    // The start-up section later makes the reader prefer p_paddr as load address.
    if (image.section_names[i] == ".qvcrt0") image.has_startup_section = true;
  }
  return elf_ok;
}

uint8_t build_allocatable_sections(ElfImage& image) {
  image.allocatable_sections.clear();
  if (!image.has_section_table) return elf_error_no_allocatable_sections;
  for (size_t i = 0; i < image.section_headers.size(); ++i) {
    const ElfSectionHeader& s = image.section_headers[i];
    // Flag bit 2 is SHF_ALLOC. The type mask passes any type with bit 0 or bit 3 set, such as
    // PROGBITS (1) and NOBITS (8). Sections of size zero are dropped.
    if ((s.sh_flags & 2) && (s.sh_type & 9) && s.sh_size != 0)
      image.allocatable_sections.push_back(static_cast<uint32_t>(i));
  }
  if (image.allocatable_sections.empty()) return elf_error_no_allocatable_sections;
  // The sort is stable, so sections at the same address keep their table order.
  std::stable_sort(image.allocatable_sections.begin(), image.allocatable_sections.end(),
                   [&](uint32_t a, uint32_t b) {
                     return image.section_headers[a].sh_addr < image.section_headers[b].sh_addr;
                   });
  return elf_ok;
}

uint8_t read_program_headers(ElfImage& image) {
  const ElfHeader& h = image.header;
  // Headers are 32 bytes apart whatever e_phentsize says.
  ByteReader r = image.reader().window(h.e_phoff, uint64_t{h.e_phoff} + uint64_t{h.e_phnum} * 32);
  // A single window check covers all e_phnum entries, so the loop below can read without testing
  // each field.
  if (!r.ok()) return elf_error_bad_header;
  image.program_headers.assign(h.e_phnum, {});
  bool any_load = false;
  for (auto& p : image.program_headers) {
    p.p_type = r.u32();
    p.p_offset = r.u32();
    p.p_vaddr = r.u32();
    p.p_paddr = r.u32();
    p.p_filesz = r.u32();
    p.p_memsz = r.u32();
    p.p_flags = r.u32();
    p.p_align = r.u32();
    if (p.p_type == pt_load) any_load = true;
  }
  // A read that ran past the window is caught once, after the loop.
  if (!r.ok()) return elf_error_bad_header;
  return any_load ? elf_ok : elf_error_no_loadable_segments;
}

uint8_t collect_load_segments(ElfImage& image) {
  image.load_segments.clear();
  image.code_low_address = 0;
  image.code_high_address = 0;
  bool first = true;
  for (size_t i = 0; i < image.program_headers.size(); ++i) {
    const ElfProgramHeader& p = image.program_headers[i];
    if (p.p_type != pt_load) continue;
    // The first PT_LOAD seeds the low address even when it is empty, so an empty first segment at
    // address 0 keeps the low address at 0.
    if (first) image.code_low_address = p.p_vaddr;
    first = false;
    if (p.p_filesz == 0 && p.p_memsz == 0) continue;
    image.code_low_address = std::min(image.code_low_address, p.p_vaddr);
    // The size in memory is preferred: vaddr 0x1000 with memsz 0x200 gives a high address of
    // 0x11FF. The 64-bit sum keeps the last byte from wrapping.
    uint64_t high = uint64_t{p.p_vaddr} + (p.p_memsz ? p.p_memsz : p.p_filesz) - 1;
    image.code_high_address = std::max<uint32_t>(image.code_high_address, static_cast<uint32_t>(high));
    // A segment with memsz but no file bytes widens the code range but is never streamed.
    if (p.p_filesz == 0) continue;
    // The data must be in the file and no address range may wrap past 4 GiB.
    if (uint64_t{p.p_offset} + p.p_filesz > image.bytes.size() ||
        uint64_t{p.p_vaddr} + p.p_filesz > 0x100000000ull || uint64_t{p.p_paddr} + p.p_filesz > 0x100000000ull)
      return elf_error_bad_header;
    // The load address starts as p_vaddr until `assign_load_addresses` sets it.
    image.load_segments.push_back({static_cast<uint32_t>(i), p.p_vaddr});
  }
  return image.load_segments.empty() ? elf_error_no_loadable_segments : elf_ok;
}

bool physical_addresses_differ(const ElfImage& image) {
  // For example, with three segments where two have p_paddr equal to p_vaddr and one has p_paddr
  // 0, `same` is 2 and `zero` is 1. Neither equals 3, so the result is true. With no segments both
  // counts equal n = 0, giving false.
  size_t same = 0, zero = 0;
  for (const LoadSegment& s : image.load_segments) {
    const ElfProgramHeader& p = image.program_headers[s.header_index];
    if (p.p_paddr == p.p_vaddr) ++same;
    if (p.p_paddr == 0) ++zero;
  }
  size_t n = image.load_segments.size();
  return same != n && zero != n;
}

void assign_load_addresses(ElfImage& image, bool use_physical_address) {
  // All p_paddr 0 means the linker gave no load addresses there: a remembered p_paddr choice
  // from an earlier file would put every record at 0.
  bool all_zero = std::all_of(image.load_segments.begin(), image.load_segments.end(), [&](const LoadSegment& s) {
    return image.program_headers[s.header_index].p_paddr == 0;
  });
  // On an empty segment list `all_of` is true, which also forces p_vaddr.
  if (all_zero) use_physical_address = false;
  for (LoadSegment& s : image.load_segments) {
    const ElfProgramHeader& p = image.program_headers[s.header_index];
    s.load_address = use_physical_address ? p.p_paddr : p.p_vaddr;
  }
  // The sort is stable, so segments sharing a load address keep program-header order.
  std::stable_sort(image.load_segments.begin(), image.load_segments.end(),
                   [](const LoadSegment& a, const LoadSegment& b) { return a.load_address < b.load_address; });
}

void ObjectStream::start(const ElfImage& image) {
  segment_ = 0;
  offset_ = 0;
  remaining_ = 0;
  // The total counts only file bytes, so `next` stops when every segment's p_filesz has been
  // produced.
  for (const LoadSegment& s : image.load_segments) remaining_ += image.program_headers[s.header_index].p_filesz;
  next_address_ = image.load_segments.empty() ? 0 : image.load_segments[0].load_address;
}

void ObjectStream::next(const ElfImage& image, ObjectRecord& record) {
  record.address = next_address_;
  record.length = 0;
  // Once `remaining_` is 0 the record keeps length 0 and the address following the last data.
  while (remaining_ > 0 && segment_ < image.load_segments.size()) {
    const LoadSegment& seg = image.load_segments[segment_];
    const ElfProgramHeader& p = image.program_headers[seg.header_index];
    uint32_t left_in_segment = p.p_filesz - offset_;
    if (left_in_segment == 0) {  // only an empty segment gets here
      ++segment_;
      offset_ = 0;
      continue;
    }
    // A segment of 600 bytes yields records of 256, 256 and 88 bytes.
    uint32_t take = std::min<uint32_t>(left_in_segment, 256);
    std::copy_n(image.bytes.data() + p.p_offset + offset_, take, record.data);
    record.length = static_cast<uint16_t>(take);
    record.address = seg.load_address + offset_;
    offset_ += take;
    remaining_ -= take;
    // After a segment's last record, the next address jumps to the following segment's load
    // address. After the final segment it stays at the end of that segment's data.
    if (offset_ == p.p_filesz && segment_ + 1 < image.load_segments.size()) {
      ++segment_;
      offset_ = 0;
      next_address_ = image.load_segments[segment_].load_address;
    } else {
      next_address_ = record.address + take;
    }
    return;
  }
}

}  // namespace zdb::readers
