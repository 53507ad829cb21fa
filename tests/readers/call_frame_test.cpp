// Call frame information read from real compiler output (".debug_frame" and ".eh_frame", -O0 and -O2),
// judged by readelf's table of CFA rules.
#include "readers/call_frame.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "readers/elf_file.h"
#include "reader_test_util.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

struct cfa_row {
  uint32_t at;
  uint32_t reg;
  int32_t offset;
};

// readelf -wF: each frame description's rows (address, CFA register and offset), and its pc range.
void readelf_rows(const std::string& elf, std::vector<cfa_row>& rows,
                  std::vector<std::pair<uint32_t, uint32_t>>& fdes) {
  std::istringstream out(run_tool("powerpc-linux-gnu-readelf -wF " + elf));
  const std::regex fde(R"(FDE cie=\w+ pc=([0-9a-f]+)\.\.([0-9a-f]+))"), row(R"(^([0-9a-f]{8}) r(\d+)\+(-?\d+)\s)");
  std::smatch m;
  bool in_fde = false;
  for (std::string l; std::getline(out, l);) {
    if (std::regex_search(l, m, fde)) {
      in_fde = true;
      fdes.emplace_back(std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16));
    } else if (l.find("CIE") != std::string::npos) {
      in_fde = false;
    } else if (in_fde && std::regex_search(l, m, row)) {
      rows.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2])), std::stoi(m[3])});
    }
  }
}

std::vector<CfaRange> our_ranges(const std::string& elf) {
  ElfImage image;
  image.bytes = read_bytes(elf);
  EXPECT_EQ(check_elf_header(image.bytes, image.header), 0);
  EXPECT_EQ(read_section_table(image), 0);
  std::vector<CfaRange> out;
  for (const char* name : {".debug_frame", ".eh_frame"}) {
    const int s = image.find_section(name);
    if (s >= 0) read_call_frames(image.section_reader(s), image.section_headers[s].sh_addr, name[1] == 'e', out);
  }
  return out;
}

TEST(CallFrames, EveryRowOfReadelfsTableForBothSectionsAndLevels) {
  const std::string dir = temp_path("cfa");
  run_tool("mkdir -p " + dir);
  const std::string sources =
      std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/sim/calls.c " + ZDB_SOURCE_DIR + "/tests/fixtures/elf/opt.c";
  struct build {
    const char* name;
    const char* flags;
  };
  const build builds[] = {
      {"debug_o0", "-O0 -fno-asynchronous-unwind-tables"},
      {"debug_o2", "-O2 -fno-asynchronous-unwind-tables"},
      {"eh_o0", "-O0"},
      {"eh_o2", "-O2"},
  };
  for (const build& b : builds) {
    SCOPED_TRACE(b.name);
    const std::string elf = dir + "/" + b.name + ".elf";
    run_tool(
        "powerpc-linux-gnu-gcc -gdwarf-3 -ffreestanding -fno-builtin -nostdlib -static -fno-pie -no-pie "
        "-Wl,--build-id=none -Wl,-Ttext=0x40000000 -Wl,-e,main -Wl,--no-warn-rwx-segments "
        "-Wl,--unresolved-symbols=ignore-all " +
        std::string(b.flags) + " " + sources + " -o " + elf);
    std::vector<cfa_row> rows;
    std::vector<std::pair<uint32_t, uint32_t>> fdes;
    readelf_rows(elf, rows, fdes);
    ASSERT_GT(fdes.size(), 5u);
    ASSERT_GT(rows.size(), fdes.size());
    const std::vector<CfaRange> ours = our_ranges(elf);
    auto at = [&](uint32_t a) -> const CfaRange* {
      for (const CfaRange& r : ours)
        if (r.first <= a && a <= r.last) return &r;
      return nullptr;
    };
    for (const cfa_row& r : rows) {
      const CfaRange* c = at(r.at);
      ASSERT_NE(c, nullptr) << std::hex << r.at;
      EXPECT_EQ(c->reg, r.reg) << std::hex << r.at;
      EXPECT_EQ(c->offset, r.offset) << std::hex << r.at;
    }
    // Each description covers its whole function.
    for (auto [lo, hi] : fdes) {
      EXPECT_NE(at(lo), nullptr) << std::hex << lo;
      EXPECT_NE(at(hi - 1), nullptr) << std::hex << hi;
    }
    // Neighbouring functions with one rule share a range; no range starts or ends outside a function.
    auto in_function = [&](uint32_t a) {
      for (auto [lo, hi] : fdes)
        if (lo <= a && a < hi) return true;
      return false;
    };
    for (const CfaRange& c : ours) {
      EXPECT_TRUE(in_function(c.first)) << std::hex << c.first;
      EXPECT_TRUE(in_function(c.last)) << std::hex << c.last;
    }
  }
  run_tool("rm -rf " + dir);
}

TEST(CallFrames, ExpressionsOfRegisterAndOffset) {
  const struct {
    CfaRange r;
    std::vector<uint8_t> e;
  } cases[] = {
      {{0, 0, 1, 0}, {0x71, 0x00}},        {{0, 0, 31, 48}, {0x8f, 0x30}},
      {{0, 0, 1, 64}, {0x71, 0xC0, 0x00}},  // 64 needs a second byte: its sign bit is set
      {{0, 0, 11, -16}, {0x7b, 0x70}},     {{0, 0, 65, 8}, {0x92, 0x41, 0x08}},  // past r31: bregx
  };
  for (const auto& c : cases) EXPECT_EQ(cfa_expression(c.r), c.e) << c.r.reg << " " << c.r.offset;
}

}  // namespace
