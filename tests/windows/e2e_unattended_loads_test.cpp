// Firmware-shaped programs (initialised data stored after the code, .data AT> ROM: p_paddr and p_vaddr
// of the data differ) loaded with nobody at the screen, through the shipped debugger and the load bench:
// the p_paddr question takes the choice made before (p_vaddr) and says so; nothing waits for an answer.
#include "tests/common/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace zdb::test {
namespace {

const char* const nobody_line = "Warning: nobody to answer, the address field chosen before kept.";
const char* const vaddr_line =
    "WARNING - ELF program headers give p_paddr load addresses other than p_vaddr; loading at p_vaddr.";

fs::path build_firmware(const fs::path& dir) {
  const fs::path out = dir / "firmware.elf";
  outside_tool("LINK_SCRIPT=" + fixture_path("sim/firmware.ld") + " sh " + fixture_path("sim/build.sh") + " " +
               fixture_path("sim/structs.c") + " " + out.string() + " -O0 -gdwarf-2 -gstrict-dwarf");
  // The fixture is what it claims: the data segment runs at one address and is stored at another.
  const std::string headers = outside_tool("powerpc-linux-gnu-readelf -lW " + out.string());
  EXPECT_NE(headers.find("LOAD           0x002000 0x40008000 0x4000"), std::string::npos) << headers;
  return out;
}

struct E2EUnattendedLoads : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = fresh_program_folder("zu"); }
  void TearDown() override { fs::remove_all(dir); }
};

// "ZdbPPCw LPT1 app.elf LOADTORAM" offscreen, on each device: the load runs to its end, and the program,
// whose script ended without QUIT, ends with success (or a second start, should it come first, takes it
// over and quits it).
TEST_F(E2EUnattendedLoads, CommandLineLoadOfFirmwareTakesTheDefaultAndSaysSo) {
  const fs::path elf = build_firmware(dir);
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    fs::remove(dir / "home" / "run.log");
    std::ofstream(dir / "t.mac") << "logfile run.log\n";
    const pid_t first = start_program(dir, "ZdbPPCw", {"LPT1", elf.string(), "LOADTORAM", "-SCRIPTFILE", (dir / "t.mac").string()},
                                      {{"ZDB_SIM", device}}, "zdb");
    const std::string rem = ">REM  Use 'gotil main' command to run until main procedure.\n";
    EXPECT_TRUE(wait_for_text(dir / "home" / "run.log", rem, 60)) << slurp(dir / "zdb.err");
    std::ofstream(dir / "quit.mac") << "quit\n";
    const pid_t second = start_program(dir, "ZdbPPCw", {"LPT1", "-SCRIPTFILE", (dir / "quit.mac").string()},
                                       {{"ZDB_SIM", device}}, "second");
    EXPECT_EQ(wait_for_program(first, 30), 0) << slurp(dir / "zdb.err");
    EXPECT_EQ(wait_for_program(second, 30), 0) << slurp(dir / "second.err");
    const std::string err = slurp(dir / "zdb.err"), log = slurp(dir / "home" / "run.log");
    EXPECT_NE(err.find(nobody_line), std::string::npos) << err;
    EXPECT_NE(err.find(vaddr_line), std::string::npos) << err;
    EXPECT_NE(log.find(vaddr_line), std::string::npos) << log;
    EXPECT_NE(log.find("File loaded properly."), std::string::npos) << log;
    EXPECT_EQ(log.find("Failure downloading"), std::string::npos) << log;
  }
}

// The at-rest bench loads through the debugger's own wiring, offscreen: the same file ends its run.
TEST_F(E2EUnattendedLoads, LoadBenchRunsAFirmwareShapedFileToTheEnd) {
  const fs::path elf = build_firmware(dir);
  const std::string bench = std::string(ZDB_BINARY_DIR) + "/bench/bench_load_at_rest";
  ASSERT_TRUE(fs::exists(bench)) << bench;
  const std::string cmd = "cd " + dir.string() + " && ZDB_HOME=" + (dir / "home").string() + " XDG_RUNTIME_DIR=" +
                          (dir / "run").string() + " ZDB_SIM=mpc5554 QT_QPA_PLATFORM=offscreen timeout -s KILL 120 " +
                          bench + " " + elf.string() + " LPT1 >bench.out 2>bench.err; echo \"rc=$?\"";
  const std::string rc = outside_tool(cmd);
  const std::string err = slurp(dir / "bench.err");
  EXPECT_NE(rc.find("rc=0"), std::string::npos) << rc << err;
  EXPECT_NE(err.find(nobody_line), std::string::npos) << err;
  EXPECT_NE(slurp(dir / "bench.out").find("ZdbPPCw LOAD at rest"), std::string::npos) << slurp(dir / "bench.out");
}

}  // namespace
}  // namespace zdb::test
