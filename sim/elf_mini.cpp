#include "sim/elf_mini.h"

#include "sim/bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace zdb::sim {
namespace {

uint32_t be32(const std::vector<uint8_t>& f, uint64_t off) { return get_be(&f[off], 4); }
uint16_t be16(const std::vector<uint8_t>& f, uint64_t off) { return uint16_t(get_be(&f[off], 2)); }

constexpr uint32_t kPtLoad = 1;
constexpr uint64_t kMaxSegment = 64u << 20; // no MPC55xx has more memory than this in one region
constexpr uint64_t kMaxTotal = 64u << 20;   // nor in all of them together
constexpr uint64_t kMaxFile = 256u << 20;   // larger is no program for these parts

}  // namespace

bool elf_parse(const std::vector<uint8_t>& f, ElfProgram& out, std::string& error, const SegmentCheck& fits) {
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
  // Every segment is checked before any is given memory, so a small file cannot claim gigabytes.
  uint64_t total = 0;
  for (uint64_t k = 0; k < phnum; ++k) {
    uint64_t ph = phoff + k * phentsize;
    if (be32(f, ph) != kPtLoad) continue;
    uint64_t off = be32(f, ph + 4), filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
    uint32_t paddr = be32(f, ph + 12);
    if (filesz > memsz || memsz > kMaxSegment || off + filesz > f.size() || uint64_t(paddr) + memsz > 0x100000000ull) {
      error = "segment " + std::to_string(k) + " is malformed";
      return false;
    }
    total += memsz;
    if (total > kMaxTotal) {
      error = "segments larger than the memory of any device";
      return false;
    }
    if (memsz != 0 && fits && !fits(paddr, memsz)) {
      char where[64];
      std::snprintf(where, sizeof where, " at %08X (%llu bytes)", paddr, static_cast<unsigned long long>(memsz));
      error = "segment " + std::to_string(k) + where + " is outside the memory of the device";
      return false;
    }
  }
  for (uint64_t k = 0; k < phnum; ++k) {
    uint64_t ph = phoff + k * phentsize;
    if (be32(f, ph) != kPtLoad) continue;
    uint64_t off = be32(f, ph + 4), filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
    ElfSegment seg;
    seg.vaddr = be32(f, ph + 8);
    seg.paddr = be32(f, ph + 12);
    seg.vle = (be32(f, ph + 24) & 0x10000000u) != 0;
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

bool elf_read_file(const std::string& path, ElfProgram& out, std::string& error, const SegmentCheck& fits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a folder, not a program file" : "is not a regular file";
    return false;
  }
  if (uint64_t(st.st_size) > kMaxFile) {
    error = "larger than any program for these devices";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  // At most the size the file had when we looked: a file that grows meanwhile is not read on and on.
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (in.bad() || static_cast<uint64_t>(in.gcount()) != data.size()) {
    error = "read error";
    return false;
  }
  return elf_parse(data, out, error, fits);
}

}  // namespace zdb::sim
