// The simulator's ELF reader takes only well-formed 32-bit big-endian PowerPC executables.
#include "sim/elf_mini.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zdb::sim;

namespace {

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (24 - 8 * k));
}
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v >> 8);
  f[at + 1] = uint8_t(v);
}

// Header, one PT_LOAD of 8 file bytes and 16 memory bytes at 0x40000000 (VLE), then the bytes.
std::vector<uint8_t> image() {
  std::vector<uint8_t> f(52 + 32 + 8, 0);
  f[0] = 0x7F; f[1] = 'E'; f[2] = 'L'; f[3] = 'F'; f[4] = 1; f[5] = 2; f[6] = 1;
  put16(f, 16, 2);
  put16(f, 18, 20);
  put32(f, 24, 0x40000004);
  put32(f, 28, 52);
  put16(f, 42, 32);
  put16(f, 44, 1);
  put32(f, 52, 1);          // PT_LOAD
  put32(f, 56, 84);         // offset
  put32(f, 60, 0x40000000); // vaddr
  put32(f, 64, 0x00100000); // paddr
  put32(f, 68, 8);          // filesz
  put32(f, 72, 16);         // memsz
  put32(f, 76, 0x10000005); // R X VLE
  for (int k = 0; k < 8; ++k) f[84 + k] = uint8_t(k + 1);
  return f;
}

}  // namespace

TEST(SimElf, LoadsSegmentsWithZeroFillAndVleFlag) {
  ElfProgram p;
  std::string err;
  ASSERT_TRUE(elf_parse(image(), p, err)) << err;
  EXPECT_EQ(p.entry, 0x40000004u);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].paddr, 0x00100000u);
  EXPECT_EQ(p.segments[0].vaddr, 0x40000000u);
  EXPECT_TRUE(p.segments[0].vle);
  EXPECT_EQ(p.segments[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SimElf, MalformedFilesAreRefusedWithAReason) {
  struct Bad { const char* name; std::function<void(std::vector<uint8_t>&)> spoil; };
  const Bad bad[] = {
      {"truncated header", [](auto& f) { f.resize(40); }},
      {"no magic", [](auto& f) { f[1] = 'X'; }},
      {"64-bit", [](auto& f) { f[4] = 2; }},
      {"little-endian", [](auto& f) { f[5] = 1; }},
      {"not PowerPC", [](auto& f) { put16(f, 18, 3); }},
      {"program headers past the end", [](auto& f) { put32(f, 28, 0xFFFFFFF0); }},
      {"segment data past the end", [](auto& f) { put32(f, 68 - 12, 0x7FFFFFF0); }},
      {"file size above memory size", [](auto& f) { put32(f, 72, 4); }},
      {"segment wraps the address space", [](auto& f) { put32(f, 64, 0xFFFFFFF8); }},
      {"huge memory size", [](auto& f) { put32(f, 72, 0xFFFFFFFF); }},
      {"no loadable segment", [](auto& f) { put32(f, 52, 4); }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> f = image();
    b.spoil(f);
    ElfProgram p;
    std::string err;
    EXPECT_FALSE(elf_parse(f, p, err));
    EXPECT_FALSE(err.empty());
  }
}
