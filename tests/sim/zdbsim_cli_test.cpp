// `zdbsim run` refuses what it cannot do with a reason and a non-zero exit status.
#include "shell.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void put_be(std::vector<uint8_t>& f, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

// A 2 KB PowerPC ELF whose 32 PT_LOAD segments each claim 64 MB at addr, with no bytes in the file.
std::vector<uint8_t> huge_segments_elf(uint32_t addr) {
  std::vector<uint8_t> f(2048, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
  std::copy(std::begin(ident), std::end(ident), f.begin());
  put_be(f, 16, 2, 2);   // ET_EXEC
  put_be(f, 18, 20, 2);  // EM_PPC
  put_be(f, 24, addr, 4);
  put_be(f, 28, 52, 4);  // program headers right after the header
  put_be(f, 42, 32, 2);
  put_be(f, 44, 32, 2);
  for (size_t k = 0; k < 32; ++k) {
    const size_t ph = 52 + k * 32;
    put_be(f, ph, 1, 4);  // PT_LOAD
    put_be(f, ph + 8, addr, 4);
    put_be(f, ph + 12, addr, 4);
    put_be(f, ph + 20, 0x3FFFFFF, 4);  // memory size: 64 MB - 1
  }
  return f;
}

int zdbsim(const std::string& args, std::string& out) {
  // A loader that hangs (reading /dev/zero) is ended rather than holding the test.
  return simtest::run_shell(std::string("timeout 20 '") + ZDB_BINARY_DIR + "/bin/zdbsim' " + args, out);
}

}  // namespace

TEST(ZdbsimRun, BadInvocationsFailWithAReason) {
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/sim/link.ld"; // exists, not an ELF
  struct Case { std::string args; int rc; const char* says; };
  const Case cases[] = {
      {"run " + elf, 2, "--device is required"},
      {"run --device mpc9999 " + elf, 2, "unknown device 'mpc9999'"},
      {"run --device mpc5554", 2, "no program given"},
      {"run --device mpc5554 " + elf + " --max -5", 2, "--max needs a number"},
      {"run --device mpc5554 " + elf + " --core x", 2, "--core needs a number"},
      {"run --device mpc5554 " + elf + " --core 1", 2, "no core 1 on mpc5554"},
      {"run --device mpc5516 " + elf + " --core 2", 2, "no core 2 on mpc5516"},
      {"run --device mpc5554 " + elf + " --dump 40000000", 2, "--dump needs ADDR:LEN"},
      {"run --device mpc5554 " + elf + " --dump FFFFFFF0:32", 2, "--dump needs ADDR:LEN"},
      {"run --device mpc5554 /nonexistent.elf", 1, "cannot open"},
      {"run --device mpc5554 /", 1, "/: is a folder, not a program file"},
      {"run --device mpc5554 /dev/zero", 1, "/dev/zero: is not a regular file"},
      {"run --device mpc5554 " + elf, 1, "not an ELF file"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(zdbsim(c.args, out), c.rc);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

// A small file cannot make the loader set memory aside: every segment is checked against the
// device's memory map first (a 2 KB file once took 2 GB before the check).
TEST(ZdbsimRun, SegmentsOutsideTheDeviceAreRefusedBeforeAnyMemoryIsTaken) {
  const fs::path file = fs::temp_directory_path() / ("zdbsim_huge_" + std::to_string(::getpid()) + ".elf");
  const std::vector<uint8_t> image = huge_segments_elf(0x40000000);  // internal SRAM
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  std::string out;
  EXPECT_EQ(zdbsim("run --device mpc5554 " + file.string(), out), 1);
  EXPECT_NE(out.find(file.string() + ": segment 0 at 40000000 (67108863 bytes) is outside the memory of the device"),
            std::string::npos)
      << out;
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 256 * 1024) << "KB at peak";
  fs::remove(file);
}
