// Flshw as shipped takes what its --help lists and the line ends a job may have: a serial port named
// alone (COM1) as PORT=COM1 names it, and jobs with LF, CR LF or old Mac CR line ends, on both devices,
// against zdbsim's programmer on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/zdbsim_process.h"
#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct E2EFlshwCommandLine : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zfc");
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(E2EFlshwCommandLine, SerialPortAloneAndEveryLineEnd) {
  struct Case {
    const char* port;
    const char* end;
  } cases[] = {{"COM1", "\r"}, {"com1", "\r\n"}, {"PORT=COM1", "\n"}, {"COM1", "\n"}};
  const std::string link = (dir / "com1").string();
  for (const char* device : {"mpc5554", "mpc5516"}) {
    zdb::test::ZdbsimProcess sim({"--device", device, "--pty", link});
    ASSERT_FALSE(sim.line().empty()) << device;
    std::ofstream(dir / "home" / "CFLSHPPCZ.dsk") << "[PORT]\nCOM1=" << link << "\nSERIAL_PACING=0\n";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(device) + " " + c.port + (c.end[0] == '\r' ? (c.end[1] ? " CR LF" : " CR") : " LF"));
      const std::string e = c.end;
      std::ofstream(dir / "job.cfg", std::ios::binary) << "REM first" << e << "RE" << e << "RE" << e;
      EXPECT_EQ(zdb::test::run_program_in(dir, "Flshw", {c.port, "job.cfg"}, {{"ZDB_SIM", device}}, 120), 0)
          << slurp(dir / "stdout") << slurp(dir / "stderr");
      const std::string out = slurp(dir / "stdout");
      // Each line is a command of its own: two resets, each said.
      const std::string reset = "CMD>RE\nInitializing.  \nTarget has been RESET and is active.\n";
      const size_t first = out.find(reset);
      ASSERT_NE(first, std::string::npos) << out;
      EXPECT_NE(out.find(reset, first + 1), std::string::npos) << out;
      EXPECT_NE(out.find("REM>REM first\n"), std::string::npos) << out;
    }
  }
}

}  // namespace
