// Unattended runs of both programs at their edges, offscreen on the simulated board: a script that ends
// without QUIT, a plain write into flash, a FIFO named like a firmware update, and ELF files far larger
// than what their headers name, or naming more than memory holds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"
#include "tests/common/remote_peer.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct E2EUnattendedEdges : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("zu"); }
  void TearDown() override { fs::remove_all(dir); }
  int debugger(const std::string& script, int timeout_s = 60) {
    std::ofstream(dir / "t.mac") << script;
    return zdb::test::run_program_in(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                     {{"ZDB_SIM", "mpc5554"}}, timeout_s);
  }
  std::string err() const { return slurp(dir / "stderr"); }
};

// A script without QUIT ends the program once nothing can reach it, and says why; MM, which takes the
// lines after it as values, no longer swallows the QUIT silently.
TEST_F(E2EUnattendedEdges, AScriptWithoutQuitEndsAndSaysSo) {
  const std::string ended = "The script ended without QUIT and nothing else can reach the program: ending.";
  EXPECT_EQ(debugger("rem no quit here\n"), 0) << err();
  EXPECT_NE(err().find(ended), std::string::npos) << err();
  EXPECT_EQ(debugger("mm 40000000\nquit\n"), 1) << err();
  EXPECT_NE(err().find("Command \"mm 40000000\" failed: UNKNOWN INPUT"), std::string::npos) << err();
  EXPECT_NE(err().find(ended), std::string::npos) << err();
}

// With the remote channel open the program still waits for its requests, says so, and ends on SIGTERM.
TEST_F(E2EUnattendedEdges, AScriptWithoutQuitWaitsForTheOpenRemoteChannel) {
  std::ofstream(dir / "t.mac") << "synch " << zdb::test::free_udp_port() << "\n";
  const pid_t pid =
      zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, {{"ZDB_SIM", "mpc5554"}});
  ASSERT_TRUE(
      zdb::test::wait_for_text(dir / "program.err", "waiting for requests on the remote channel (UDP port ", 60))
      << slurp(dir / "program.err");
  ::kill(pid, SIGTERM);
  EXPECT_NE(zdb::test::wait_for_program(pid, 20), -1);
}

// MM into flash says the memory did not take the data, as LOAD_BIN does; into RAM it says nothing.
TEST_F(E2EUnattendedEdges, MemoryModifyIntoFlashSaysItWasNotTaken) {
  struct row {
    std::string line, range;
  } rows[] = {
      {"mm.b 100 12", "$00000100-$00000100"},
      {"mm.w 100 1234", "$00000100-$00000101"},
      {"mm.l 100 12345678", "$00000100-$00000103"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(debugger(r.line + "\nquit\n"), 0) << err();
    EXPECT_NE(err().find("Warning - target memory " + r.range + " did not take the data: use FLOAD to program flash."),
              std::string::npos)
        << err();
  }
  EXPECT_EQ(debugger("mm.l 40000000 12345678\nquit\n"), 0) << err();
  EXPECT_EQ(err().find("did not take the data"), std::string::npos) << err();
}

// A FIFO named like a newer firmware update of the USB cable is passed over, not opened: the run goes on.
TEST_F(E2EUnattendedEdges, AFifoNamedLikeAnUpdateDoesNotHoldTheProgrammer) {
  const fs::path data = dir / "data";
  fs::copy(std::string(ZDB_SOURCE_DIR) + "/data", data, fs::copy_options::recursive);
  for (const char* name : {"USBTBPPCJTAG20_ENS.999", "USBTBPPCJTAG_ENS.999", "VORTEXAMAXENS.999"})
    ASSERT_EQ(::mkfifo((data / name).c_str(), 0600), 0);
  std::ofstream(dir / "job.cfg") << "REM after the detection\n";
  EXPECT_EQ(zdb::test::run_program_in(dir, "Flshw", {"USB1", "job.cfg"},
                                      {{"ZDB_SIM", "mpc5554"}, {"ZDB_DATA", data.string()}}, 60),
            0)
      << slurp(dir / "stdout") << slurp(dir / "stderr");
  EXPECT_NE(slurp(dir / "stdout").find("REM>REM after the detection"), std::string::npos) << slurp(dir / "stdout");
}

// A 2 GB file that is a small program padded with zeros loads, verifies and loads again under a 1.5 GB
// address-space limit: only what the headers name is read. One whose section names more than memory
// holds is refused with its reason, and fails the run.
TEST_F(E2EUnattendedEdges, ObjectFilesAreReadAsFarAsTheirHeadersName) {
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  fs::copy_file(elf, dir / "padded.elf");
  fs::resize_file(dir / "padded.elf", 0x80000000ull);  // sparse: costs no disk
  std::ifstream in(elf, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto u32 = [&](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const uint32_t shoff = u32(32), shentsize = uint32_t(bytes[46] << 8 | bytes[47]),
                 shnum = uint32_t(bytes[48] << 8 | bytes[49]);
  bool patched = false;
  for (uint32_t k = 1; k < shnum && !patched; ++k) {
    const size_t at = shoff + k * shentsize;
    if (u32(at + 4) != 1 || (u32(at + 8) & 2) != 0) continue;  // a PROGBITS section the target never holds
    const uint32_t size = 0x7FF00000u - u32(at + 16);
    for (int b = 0; b < 4; ++b) bytes[at + 20 + size_t(b)] = uint8_t(size >> (24 - 8 * b));
    patched = true;
  }
  ASSERT_TRUE(patched);
  std::ofstream(dir / "huge.elf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  fs::resize_file(dir / "huge.elf", 0x80000000ull);
  const std::string d = dir.string();
  const auto limited_run = [&](const std::string& script) {
    std::ofstream(dir / "t.mac") << script;
    return zdb::test::outside_tool(
        "cd " + d + " && ulimit -v 1500000 && env ZDB_HOME=" + d + "/home XDG_RUNTIME_DIR=" + d +
        "/run QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 timeout -s KILL 120 " + ZDB_BINARY_DIR +
        "/bin/ZdbPPCw -SCRIPTFILE " + d + "/t.mac >" + d + "/stdout 2>" + d + "/stderr; echo rc=$?");
  };
  for (const char* command : {"load", "verify", "loadv"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(limited_run("load padded.elf\n" + std::string(command) + " padded.elf\nquit\n").find("rc=0"),
              std::string::npos)
        << err();
  }
  for (const char* command : {"load", "verify"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(limited_run(std::string(command) + " huge.elf\nquit\n").find("rc=1"), std::string::npos) << err();
    EXPECT_NE(err().find("Command \"" + std::string(command) +
                         " huge.elf\" failed: Read error in huge.elf: its headers name 2146435072 bytes, more than "
                         "memory holds"),
              std::string::npos)
        << err();
  }
}

}  // namespace
