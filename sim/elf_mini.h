#pragma once
// The simulator's own minimal ELF reader: the PT_LOAD segments and the entry of a 32-bit big-endian
// PowerPC executable. Independent of the product's readers so that each can judge the other.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zdb::sim {

struct ElfSegment {
  uint32_t paddr = 0;
  uint32_t vaddr = 0;
  std::vector<uint8_t> bytes; // file bytes followed by zeros up to the memory size
  bool vle = false;           // PF_PPC_VLE: the segment holds VLE code
};

struct ElfProgram {
  uint32_t entry = 0;
  std::vector<ElfSegment> segments;
};

// Says whether [addr, addr + size) is memory the segment may be loaded into.
using SegmentCheck = std::function<bool(uint32_t addr, uint64_t size)>;

// Parses `file`; on failure returns false and says why in `error`. Every segment is checked (against
// `fits` when given, and against the file) before any memory is set aside for it.
bool elf_parse(const std::vector<uint8_t>& file, ElfProgram& out, std::string& error, const SegmentCheck& fits = {});
// Reads at most the file's size; a folder, a device or a file that cannot be read is an error.
bool elf_read_file(const std::string& path, ElfProgram& out, std::string& error, const SegmentCheck& fits = {});

}  // namespace zdb::sim
