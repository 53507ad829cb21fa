// Flshw as a whole program, headless: its transcript on stdout and the script's exit code.
#include "tests/shell/core_test_support.h"
#include "tests/programmer/program_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "readers/reader_test_util.h"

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

std::string qal_fixture(const std::string& name) { return zdb::test::fixture_path("qal/" + name); }

struct qal_case {
  std::string file, base;  // base: the rest of the CM line
  int code;
  std::vector<std::string> said;
  std::string absent = "has been modified";  // the others carry a correct CRC
};

// Each algorithm file in tests/fixtures/qal through the real program: its code, its texts in order,
// and not the absent text.
void expect_qal_cases(E2EFlshw& t, const std::vector<qal_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.file.find('/') == std::string::npos ? qal_fixture(c.file) : c.file;
    EXPECT_EQ(t.run({"LPT1", "job.cfg"}, "CM " + path + c.base + "\n"), c.code) << t.out();
    size_t at = 0;
    for (const std::string& text : c.said) {
      const std::string said = text == "PATH" ? path : text;
      const size_t found = t.out().find(said, at);
      ASSERT_NE(found, std::string::npos) << said << "\n" << t.out();
      at = found + said.size();
    }
    EXPECT_EQ(t.out().find(c.absent), std::string::npos) << t.out();
    EXPECT_EQ(c.code == 0, t.out().find("All programming steps completed.") != std::string::npos) << t.out();
  }
}

TEST_F(E2EFlshw, BrokenAlgorithmFilesEndWithTheirCodes) {
  ASSERT_FALSE(fs::exists(qal_fixture("missing.QAL")));
  expect_qal_cases(
      *this,
      {
          {"init_fails.QAL", " 0", 15, {"Loading programming algorithm ... Done.\n", "Error enabling module just selected.\n"}},
          {"record_outside_ram.QAL", " 0", 12, {"Loading programming algorithm ... \nError reading .QAL file.\n"}},
          {"bad_keyword.QAL", " 0", 36,
           {"Invalid algorithm line : ADDR_RANGE=0000XYZ0/00001000/\n", "Invalid programmer file : ", "PATH"}},
          {"requires_1_20.QAL", " 0", 14,
           {"This .QAL file requires programmer version 1.20 or later.\nThis programmer is version 1.15.\n",
            "Error loading .QAL file : ", "PATH"}},
          {"requires_1_15.QAL", " 0", 0, {"Loading programming algorithm ... Done.\n"}},
          {"missing.QAL", " 0", 41, {".QAL file does not exist.\n"}},
          {zdb::test::shipped_algorithm("mpc5554"), "", 39, {"Loading programming algorithm ... Done.\n"}},
      });
}

// Malformed lines: a value field without its "/" is ignored; a record cut short, cut at 255 characters
// or holding a NUL makes the file invalid before anything is downloaded.
TEST_F(E2EFlshw, MalformedAlgorithmLines) {
  const std::string loading = "Loading programming algorithm";
  expect_qal_cases(
      *this,
      {
          {"requires_without_slash.QAL",
           " 0",
           0,
           {"Initialized.\n", "REQUIRES_FLSH_VERSION=1.20\n", "Loading programming algorithm ... Done.\n"}},
          {"truncated_record.QAL", " 0", 36, {"Invalid algorithm line : S311003007F00000000\n", "PATH"}, loading},
          {"overlong_record.QAL", " 0", 36, {"Invalid algorithm line : S3FF00304000000102", "PATH"}, loading},
          {"nul_in_record.QAL", " 0", 36, {"Invalid algorithm line : S311003007F0", "PATH"}, loading},
      });
}

// The fixtures are rebuilt byte for byte from the shipped file by their script, and crcmod agrees with
// the CRC each one carries: our CRC of a text u followed by two bytes v is crcmod's XMODEM of u xor v.
// The modified one is refused with the CRC crcmod gives for its text.
struct OracleQalFixtures : E2EFlshw {};

TEST_F(OracleQalFixtures, RebuiltByteForByteAndTheirCrcsAreCrcmods) {
  const fs::path fixtures = zdb::test::fixture_path("qal");
  zdb::readers::test::run_tool("/usr/bin/python3 " + (fixtures / "make_fixtures.py").string() + " " + ZDB_SOURCE_DIR + " " +
                               dir.string());
  std::map<std::string, std::pair<unsigned, unsigned>> crcs;  // name: crcmod's, stored
  std::istringstream lines(zdb::readers::test::run_tool(
      "/usr/bin/python3 -c \"import crcmod.predefined,sys,os\n"
      "f=crcmod.predefined.mkCrcFun('xmodem')\n"
      "for n in sorted(os.listdir(sys.argv[1])):\n"
      "  if not n.endswith('.QAL'): continue\n"
      "  d=open(os.path.join(sys.argv[1],n),'rb').read(); t=d[:d.index(26)]\n"
      "  print(n, f(t[:-2])^int.from_bytes(t[-2:],'big'), d[-2]|d[-1]<<8)\" " +
      dir.string()));
  for (std::string name; lines >> name;) lines >> crcs[name].first >> crcs[name].second;
  ASSERT_EQ(crcs.size(), 10u);
  for (const auto& [name, crc] : crcs) {
    EXPECT_EQ(slurp(dir / name), slurp(fixtures / name)) << name << " differs from its rebuild";
    if (name != "modified.QAL") {
      EXPECT_EQ(crc.first, crc.second) << name;
    }
  }
  ASSERT_NE(crcs["modified.QAL"].first, crcs["modified.QAL"].second);
  EXPECT_EQ(run({"LPT1", "job.cfg"}, "CM " + qal_fixture("modified.QAL") + " 0\n"), 0) << out();
  char warning[80];
  std::snprintf(warning, sizeof warning, "\nWARNING - Selected .QAL file has been modified. CRC16 = $%04X\n",
                crcs["modified.QAL"].first);
  EXPECT_NE(out().find(warning), std::string::npos) << warning << out();
}

}  // namespace
