#include "sim/elf_mini.h"

#include "sim/bytes.h"

#include <fstream>
#include <iterator>

namespace zdb::sim {
namespace {

uint32_t be32(const std::vector<uint8_t>& f, uint64_t off) { return get_be(&f[off], 4); }
uint16_t be16(const std::vector<uint8_t>& f, uint64_t off) { return uint16_t(get_be(&f[off], 2)); }

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kMaxSegment = 64u << 20; // no MPC55xx has more memory than this in one region

}  // namespace

bool elf_parse(const std::vector<uint8_t>& f, ElfProgram& out, std::string& error) {
  out = {};
  if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F') {
    error = "not an ELF file";
    return false;
  }
  if (f[4] != 1 || f[5] != 2) {
    error = "not a 32-bit big-endian ELF file";
    return false;
  }
  if (be16(f, 18) != 20) { // EM_PPC
    error = "not a PowerPC ELF file";
    return false;
  }
  out.entry = be32(f, 24);
  uint64_t phoff = be32(f, 28);
  uint64_t phentsize = be16(f, 42), phnum = be16(f, 44);
  if (phnum == 0 || phentsize < 32 || phoff + phentsize * phnum > f.size()) {
    error = "program headers outside the file";
    return false;
  }
  for (uint64_t k = 0; k < phnum; ++k) {
    uint64_t ph = phoff + k * phentsize;
    if (be32(f, ph) != kPtLoad) continue;
    uint64_t off = be32(f, ph + 4), filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
    ElfSegment seg;
    seg.vaddr = be32(f, ph + 8);
    seg.paddr = be32(f, ph + 12);
    seg.vle = (be32(f, ph + 24) & 0x10000000u) != 0;
    if (filesz > memsz || memsz > kMaxSegment || off + filesz > f.size() ||
        uint64_t(seg.paddr) + memsz > 0x100000000ull) {
      error = "segment " + std::to_string(k) + " is malformed";
      return false;
    }
    if (memsz == 0) continue;
    seg.bytes.assign(f.begin() + off, f.begin() + off + filesz);
    seg.bytes.resize(memsz, 0);
    out.segments.push_back(std::move(seg));
  }
  if (out.segments.empty()) {
    error = "no loadable segment";
    return false;
  }
  return true;
}

bool elf_read_file(const std::string& path, ElfProgram& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return elf_parse(data, out, error);
}

}  // namespace zdb::sim
