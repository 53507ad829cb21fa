// Flshw as a whole program, headless: its transcript on stdout and the script's exit code.
#include "tests/shell/core_test_support.h"
#include "tests/programmer/program_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zdb::test::slurp;

struct E2EFlshw : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override { dir = zdb::test::fresh_program_folder("zf"); }
  void TearDown() override { fs::remove_all(dir); }

  // Runs Flshw with the parameters; the exit code, or -1 when it did not end within 20 s (a wait for Quit).
  int run(const std::vector<std::string>& params, const std::string& script) {
    std::ofstream(dir / "job.cfg") << script;
    return zdb::test::run_program_in(dir, "Flshw", params, {{"ZDB_SIM", device}}, 20);
  }
  std::string out() const { return slurp(dir / "stdout"); }
};

TEST_F(E2EFlshw, HeadlessRunsEndWithTheScriptsCode) {
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "first remark\r\nsecond\n"), 0);
  EXPECT_NE(out().find("REM>first remark\n"), std::string::npos) << out();
  EXPECT_NE(out().find(" All programming steps completed.\n"), std::string::npos);
  EXPECT_EQ(out().find("Exception"), std::string::npos) << out();  // the port scan asks every link, USB too
  const std::string dsk = slurp(dir / "home" / "CFLSHPPCZ.dsk");
  for (const char* section : {"[SETTINGS]", "[SAVESETTINGS]", "[STARTUP]", "SHOWDIALOG="})
    EXPECT_NE(dsk.find(section), std::string::npos) << section;
  EXPECT_EQ(dsk.find("[STARTUP12]"), std::string::npos);

  EXPECT_EQ(run({"LPT1", "job.cfg", "HIDEAPP"}, "bm\n"), 33);
  EXPECT_NE(out().find("CMD>bm\nCommand is inactive for this .QAL file\nERROR 33 during script!\n"), std::string::npos)
      << out();
  EXPECT_EQ(run({"?", "job.cfg"}, "rem\nQU\nHE\n"), 0);
  EXPECT_EQ(out().find("Look at file"), std::string::npos);
  EXPECT_EQ(run({"!", "job.cfg"}, "bm\n"), 33);
  EXPECT_NE(out().find("Nobody can press Quit here"), std::string::npos);
  EXPECT_EQ(run({"X"}, ""), 43);
}

// RE resets and sets up both kinds of board; the reset's event text stays out of the transcript.
TEST_F(E2EFlshw, ResetOnBothDevices) {
  for (const char* d : {"mpc5554", "mpc5516"}) {
    device = d;
    EXPECT_EQ(run({"LPT1", "job.cfg"}, "RE\nGO\n"), 0) << d << out();
    EXPECT_NE(out().find("Initializing.  \nTarget has been RESET and is active.\n"), std::string::npos) << out();
    EXPECT_EQ(out().find("reset occured"), std::string::npos) << out();
  }
  // No board behind LPT1: the port does not open.
  device = "nosuchboard";
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "HE\n"), 32);
  EXPECT_NE(out().find("Error - Port is not available.\n"), std::string::npos) << out();
}

// The shipped algorithm file through the real program: choose, blank check, a user command, upload.
TEST_F(E2EFlshw, ChooseModuleBlankCheckAndUpload) {
  const std::string qal = zdb::test::shipped_algorithm("mpc5554");
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "CM " + qal + " 0\nBM\nUC 5\nUR 0 1F up.s19\n"), 0) << out();
  EXPECT_NE(out().find("CMD>BM\nErased.\n"), std::string::npos) << out();
  EXPECT_EQ(slurp(dir / "up.s19"),
            "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\r\nS1130010FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEC\r\n");
}

// ZDB_SIM_FLASH: what one program leaves in flash the next one finds; bad options keep the port shut.
TEST_F(E2EFlshw, FlashFileCarriesTheArrayBetweenPrograms) {
  const std::string qal = zdb::test::shipped_algorithm("mpc5554");
  std::string head;
  for (int k = 0; k < 32; ++k) head += char(0x40 + k);
  std::ofstream(dir / "flash.bin", std::ios::binary) << head;
  ::setenv("ZDB_SIM_FLASH", (dir / "flash.bin").c_str(), 1);
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "CM " + qal + " 0\nUR 0 1F up.s19\nBR 20 3F\nBM\n"), 25) << out();
  EXPECT_NE(out().find("CMD>BR 20 3F\nErased.\n"), std::string::npos) << out();
  EXPECT_EQ(slurp(dir / "up.s19").substr(0, 8), "S1130000");
  EXPECT_NE(slurp(dir / "up.s19").find("404142434445464748494A4B4C4D4E4F"), std::string::npos) << slurp(dir / "up.s19");
  const std::string image = slurp(dir / "flash.bin");
  EXPECT_EQ(image.size(), 0x200000u) << "written whole when the port closed";
  EXPECT_EQ(image.substr(0, 32), head);

  ::setenv("ZDB_SIM_OPTIONS", "stuck:0x10:0x01", 1);
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "HE\n"), 32);
  EXPECT_NE(slurp(dir / "stderr").find("ZDB_SIM_OPTIONS item \"stuck:0x10:0x01\""), std::string::npos) << slurp(dir / "stderr");
  ::unsetenv("ZDB_SIM_OPTIONS");
  ::unsetenv("ZDB_SIM_FLASH");
}

// An algorithm file's DEBUGSHOWMMU: with nobody watching, the map window's table reaches the transcript.
TEST_F(E2EFlshw, AlgorithmFileShowsTheMmuMap) {
  const std::string good = slurp(zdb::test::shipped_algorithm("mpc5554"));
  std::ofstream(dir / "mmu.QAL", std::ios::binary) << "DEBUGSHOWMMU\r\n" + good.substr(0, good.find('\x1a'));
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "CM " + (dir / "mmu.QAL").string() + " 0\n"), 0) << out();
  const size_t header = out().find("TLB #   Valid?    Virtual Address");
  ASSERT_NE(header, std::string::npos) << out();
  EXPECT_NE(out().find("\nTLB0    Valid     $", header), std::string::npos) << out();
}

}  // namespace
