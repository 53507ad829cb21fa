// Flshw on the simulated boards with data already in flash: EB and EW change exactly the bytes typed
// (the routines erase whole blocks), PB and PW program every value of a line, saves of lost data are
// never overwritten, and a job file that cannot be read is an error. Flash images are judged by
// srec_cat.
#include "tests/shell/core_test_support.h"
#include "tests/programmer/program_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/srecord_writer.h"
#include "programmer/program_commands.h"
#include "readers/reader_test_util.h"

namespace fs = std::filesystem;

namespace {

using zdb::test::slurp;

struct E2EFlashData : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zfd");
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t flash_size() const { return device == "mpc5554" ? 0x200000 : 0x100000; }
  std::string tool(const std::string& cmd) { return zdb::readers::test::run_tool(cmd); }
  int run(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
    std::ofstream(dir / "job.cfg") << script;
    env.push_back({"ZDB_SIM", device});
    env.push_back({"ZDB_SIM_FLASH", (dir / "flash.bin").string()});
    return zdb::test::run_program_in(dir, "Flshw", {"LPT1", "job.cfg"}, env, 120);
  }
  std::string out() const { return slurp(dir / "stdout") + slurp(dir / "stderr"); }
  bool said(const std::string& t) const { return out().find(t) != std::string::npos; }
  std::string cm() const { return "CM " + zdb::test::shipped_algorithm(device) + " 0\n"; }
  // data.s19: pseudo-random bytes in three runs, across the boundary of the first two blocks of both
  // devices, with an erased byte here and there.
  void write_data() {
    uint32_t seed = 99;
    std::string text;
    for (auto [at, n] : {std::pair<uint32_t, size_t>{0, 0x1800}, {0x3F00, 0x200}, {0x8000, 0x100}}) {
      std::vector<uint8_t> d(n);
      for (auto& b : d) b = (seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16));
      for (size_t k = 30; k < n; k += 61) d[k] = 0xFF;
      for (size_t k = 0; k < n; k += 16)
        text += zdb::shell::srecord_file_line(
            at + uint32_t(k), std::vector<uint8_t>(d.begin() + long(k), d.begin() + long(std::min(k + 16, n))));
    }
    std::ofstream(dir / "data.s19") << text;
  }
  // srec_cat's image of the data (filters as given) over the device's erased array.
  std::string image(const std::string& filters = "") {
    const std::string out = (dir / "want.bin").string();
    char fill[64];
    std::snprintf(fill, sizeof fill, " -fill 0xFF 0 0x%zX", flash_size());
    tool("srec_cat " + (dir / "data.s19").string() + " " + filters + fill + " -o " + out + " -binary");
    return slurp(out);
  }
};

// Each erase on flash that holds the data: only the typed bytes read erased afterwards, every other
// byte of the blocks the routine erased is programmed back.
TEST_F(E2EFlashData, EraseRangesChangeOnlyTheTypedBytes) {
  write_data();
  struct row {
    const char* device;
    std::string line;
    std::string exclude;  // srec_cat's -exclude of the bytes that end erased
  };
  const std::vector<row> rows = {
      {"mpc5554", "EB 1000 100F", "0x1000 0x1010"},
      {"mpc5554", "EB 1003 100C", "0x1003 0x100D"},  // ends inside programming units
      {"mpc5554", "EW 3FF0 4010", "0x3FF0 0x4012"},  // two blocks
      {"mpc5516", "EB 1000 100F", "0x1000 0x1010"},
      {"mpc5516", "EW 3FF0 4010", "0x3FF0 0x4012"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.line);
    device = r.device;
    std::ofstream(dir / "flash.bin", std::ios::binary) << image();
    ASSERT_EQ(run(cm() + r.line + "\n"), 0) << out();
    EXPECT_TRUE(said("Module has been erased.\nRe-programming the rest of the erased blocks ...      Done.")) << out();
    EXPECT_TRUE(slurp(dir / "flash.bin") == image("-exclude " + r.exclude)) << "flash differs from srec_cat's image";
  }
}

// An erase that fails part way (a bit of the erased block stuck at 0) loses the rest of the block:
// error 24, the lost range named, and its bytes in a save that srec_cat reads as the data.
TEST_F(E2EFlashData, AFailedRangeEraseNamesAndSavesWhatItLost) {
  write_data();
  const std::string data = image();
  std::ofstream(dir / "flash.bin", std::ios::binary) << data;
  size_t at = 0x2000;  // a byte outside the data, in the first block
  ASSERT_EQ(data[at], '\xFF');
  char opt[64];
  std::snprintf(opt, sizeof opt, "stuck:0x%zx:0x01:0x00", at);
  EXPECT_EQ(run(cm() + "EB 1000 100F\n", {{"ZDB_SIM_OPTIONS", opt}}), 24) << out();
  EXPECT_TRUE(said("Error - flash outside the erase range was lost: $00000000-$00003FFF (")) << out();
  const fs::path save = dir / "home" / "CFLSHPPCZ_preserved.s19";
  EXPECT_TRUE(said("The lost data was written to " + save.string() + ".")) << out();
  EXPECT_TRUE(said("Module could not be erased.")) << out();
  // The save holds the data of the block outside the typed range, its erased bytes left out.
  tool("srec_cmp " + save.string() + " " + (dir / "data.s19").string() + " -crop 0 0x1000 0x1010 0x4000 -unfill 0xFF 1");
}

// Two failed EMs with a preserve range: the first run's save keeps its data; the second, which finds
// the range erased, writes no save over it; a third with data again gets a name of its own.
TEST_F(E2EFlashData, SavesOfAFailedModuleEraseAreNeverOverwritten) {
  write_data();
  const std::string text = slurp(zdb::test::shipped_algorithm(device));
  std::ofstream(dir / "keep.QAL", std::ios::binary) << "PRESERVE_RANGE=00000100/0000010F/\r\n" + text.substr(0, text.find('\x1a'));
  const std::vector<std::pair<std::string, std::string>> fail = {{"ZDB_SIM_OPTIONS", "erasefail:0x100"}};
  const fs::path first = dir / "home" / "CFLSHPPCZ_preserved.s19", second = dir / "home" / "CFLSHPPCZ_preserved_2.s19";
  std::ofstream(dir / "flash.bin", std::ios::binary) << image();
  EXPECT_EQ(run("CM keep.QAL 0\nEM\n", fail), 24) << out();
  EXPECT_TRUE(said("The preserved data was written to " + first.string() + ".")) << out();
  const std::string kept = slurp(first);
  tool("srec_cmp " + first.string() + " " + (dir / "data.s19").string() + " -crop 0x100 0x110");

  EXPECT_EQ(run("CM keep.QAL 0\nEM\n", fail), 24) << out();
  EXPECT_TRUE(said("The preserved data is all erased (FF); no save was written.")) << out();
  EXPECT_EQ(slurp(first), kept);
  EXPECT_FALSE(fs::exists(second));

  std::ofstream(dir / "flash.bin", std::ios::binary) << image();
  EXPECT_EQ(run("CM keep.QAL 0\nEM\n", fail), 24) << out();
  EXPECT_TRUE(said("The preserved data was written to " + second.string() + ".")) << out();
  EXPECT_EQ(slurp(first), kept);
  EXPECT_EQ(slurp(second), kept);
}

// Several values of one line in one programming unit: every value lands, on both devices.
TEST_F(E2EFlashData, ProgramValuesOfOneLineShareAUnit) {
  for (const char* d : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(d);
    device = d;
    fs::remove(dir / "flash.bin");
    ASSERT_EQ(run(cm() + "PB 1000 12 34 56\nPW 2002 1234 5678 9ABC\nPB 3007 A5 5A\n"), 0) << out();
    EXPECT_FALSE(said("Error")) << out();
    using zdb::shell::srecord_file_line;
    std::ofstream(dir / "data.s19") << srecord_file_line(0x1000, {0x12, 0x34, 0x56})
                                    << srecord_file_line(0x2002, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})
                                    << srecord_file_line(0x3007, {0xA5, 0x5A});
    const std::string want = [&] {
      const std::string out = (dir / "want.bin").string();
      char fill[64];
      std::snprintf(fill, sizeof fill, " -fill 0xFF 0 0x%zX", flash_size());
      tool("srec_cat " + (dir / "data.s19").string() + fill + " -o " + out + " -binary");
      return slurp(out);
    }();
    EXPECT_TRUE(slurp(dir / "flash.bin") == want) << "flash differs from srec_cat's image";
  }
}

// A first word of two upper-case letters that is no command stays a remark, with a warning naming its
// line; other remarks pass quietly.
TEST_F(E2EFlashData, MistypedCommandsStayRemarksWithAWarning) {
  ASSERT_EQ(run("HE\nPN 1000 12\npn lower case\nBMX\nPn\n"), 0) << out();
  EXPECT_TRUE(said("REM>PN 1000 12\nWarning - line 2: 'PN' is not a programmer command; read as a remark.\n")) << out();
  EXPECT_EQ(out().find("Warning - line"), out().rfind("Warning - line")) << out();
  EXPECT_TRUE(said(" All programming steps completed.")) << out();
}

// A read error in the job file, in the run (after EM has erased) or in the check before it: an error
// naming the file and the reason, never a completed script.
TEST_F(E2EFlashData, AJobFileThatCannotBeReadIsAnError) {
  write_data();
  std::ofstream(dir / "flash.bin", std::ios::binary) << image();
  const std::string head = cm() + "EM\n";
  // A sanitizer build would refuse the preloaded library ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  for (const char* pass : {"2", "1"}) {
    SCOPED_TRACE(std::string("failing pass ") + pass);
    EXPECT_EQ(run(head + "SS data.s19\nPM\nVM\n", {{"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_read_error_shim.so"},
                                                   {"ZDB_READ_ERROR_FILE", (dir / "job.cfg").string()},
                                                   {"ZDB_READ_ERROR_AFTER", std::to_string(head.size())},
                                                   {"ZDB_READ_ERROR_PASS", pass},
                                                   {"ASAN_OPTIONS", asan_options}}),
              92)
        << out();
    EXPECT_TRUE(said("Error reading script file job.cfg after line 2: Input/output error.\n")) << out();
    EXPECT_FALSE(said("All programming steps completed.")) << out();
    EXPECT_FALSE(said("CMD>SS")) << out();
    EXPECT_EQ(said("CMD>EM"), pass[0] == '2') << out();
  }
}

// Each file takes record checksums its own way: an image's header, count and start records pass and its data
// lands; a data line whose checksum does not match stops PM before a byte is programmed; a record of an
// algorithm file with a wrong checksum is warned of and stands.
TEST_F(E2EFlashData, RecordChecksumsAsEachFileTakesThem) {
  const std::string good = "S107100012345678D4\r\n", bad = "S1072000A55A0001D9\r\n";  // D8 would match
  std::ofstream(dir / "data.s19") << "S00600004844521B\r\n" << good << "S5030001FB\r\nS9030000FC\r\n";
  ASSERT_EQ(run(cm() + "SS data.s19\nEM\nPM\nVM\n"), 0) << out();
  EXPECT_EQ(slurp(dir / "flash.bin").substr(0x1000, 4), "\x12\x34\x56\x78");

  std::ofstream(dir / "data.s19") << good << bad;
  EXPECT_EQ(run(cm() + "SS data.s19\nEM\nPM\nVM\n"), 2) << out();
  EXPECT_TRUE(said("Line 2 of data.s19 is no valid record.\n")) << out();
  EXPECT_EQ(slurp(dir / "flash.bin").substr(0x1000, 4), "\xFF\xFF\xFF\xFF") << "PM programmed a part of the image";
  EXPECT_FALSE(said("CMD>VM")) << out();

  std::string qal = slurp(zdb::test::shipped_algorithm(device));
  const size_t line = qal.rfind("\r\nS3") + 2, end = qal.find("\r\n", line);
  char wrong[3];
  std::snprintf(wrong, sizeof wrong, "%02X", (std::stoi(qal.substr(end - 2, 2), nullptr, 16) + 1) & 0xFF);
  qal.replace(end - 2, 2, wrong);
  std::ofstream(dir / "wrong.QAL", std::ios::binary) << qal;
  ASSERT_EQ(run("CM wrong.QAL 0\nBM\n"), 0) << out();
  EXPECT_TRUE(said("WARNING - Bad S-record checksum in .QAL line : " + qal.substr(line, end - line) + "\n")) << out();
  EXPECT_TRUE(said("All programming steps completed.")) << out();
}

// An image whose read fails at a line boundary, where a cut file still parses: PM stops with the
// file's name and the reason, never programs (and verifies) the part that was read.
TEST_F(E2EFlashData, AnImageThatCannotBeReadWholeIsAnError) {
  write_data();
  const std::string data = slurp(dir / "data.s19");
  const size_t cut = data.find('\n', data.size() / 2) + 1;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  EXPECT_EQ(run(cm() + "SS data.s19\nEM\nPM\nVM\n", {{"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_read_error_shim.so"},
                                                      {"ZDB_READ_ERROR_FILE", (dir / "data.s19").string()},
                                                      {"ZDB_READ_ERROR_AFTER", std::to_string(cut)},
                                                      {"ASAN_OPTIONS", asan_options}}),
            2)
      << out();
  EXPECT_TRUE(said("data.s19: Input/output error.\n")) << out();
  EXPECT_TRUE(said("Error reading S record file.")) << out();
  EXPECT_FALSE(said("All programming steps completed.")) << out();
  EXPECT_FALSE(said("CMD>VM")) << out();
}

}  // namespace
