// Flshw end to end on the simulated boards: an application linked at flash 0 goes through erase,
// blank check, program, verify, upload, CRC compare and serial numbers, and the flash the board keeps
// (ZDB_SIM_FLASH) is what objcopy makes of the application; flash faults end with their own codes.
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

#include "shell/srecord_writer.h"
#include "programmer/algorithm.h"
#include "programmer/program_commands.h"
#include "programmer/verify_commands.h"
#include "readers/reader_test_util.h"

namespace fs = std::filesystem;

namespace {

using zdb::test::slurp;

std::string qal(const std::string& device) { return zdb::test::shipped_algorithm(device); }

// Some 6 KB of code and constant data: text at flash 0, nothing in RAM.
constexpr const char* app_source = R"(
const unsigned char pattern[6000] = {
#define R(n) (unsigned char)((n) * 37 + 11), (unsigned char)((n) * 91 + 5), (unsigned char)((n) ^ 0x5A), 0xFF,
#define R10(n) R(n) R(n + 1) R(n + 2) R(n + 3) R(n + 4) R(n + 5) R(n + 6) R(n + 7) R(n + 8) R(n + 9)
#define R100(n) R10(n) R10(n + 10) R10(n + 20) R10(n + 30) R10(n + 40) R10(n + 50) R10(n + 60) R10(n + 70) R10(n + 80) R10(n + 90)
R100(0) R100(100) R100(200) R100(300) R100(400) R100(500) R100(600) R100(700) R100(800) R100(900)
R100(1000) R100(1100) R100(1200) R100(1300) R100(1400)
};
int _start(void) {
  unsigned s = 0;
  for (int i = 0; i < 6000; ++i) s += pattern[i];
  for (;;) ;
  return (int)s;
}
)";

struct E2EFlashProgramming : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zfp");
    fs::create_directories(dir / "home");
  }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_OPTIONS");
    fs::remove_all(dir);
  }
  std::string tool(const std::string& cmd) { return zdb::readers::test::run_tool(cmd); }
  // app.elf linked at flash 0, its objcopy S-record and binary image.
  void build_app() {
    std::ofstream(dir / "app.c") << app_source;
    const std::string d = dir.string();
    tool("powerpc-linux-gnu-gcc -O1 -ffreestanding -fno-pic -c -o " + d + "/app.o " + d + "/app.c");
    tool("powerpc-linux-gnu-ld -N -Ttext=0 -e _start -o " + d + "/app.elf " + d + "/app.o");
    tool("powerpc-linux-gnu-objcopy -O srec " + d + "/app.elf " + d + "/app.s19");
    tool("powerpc-linux-gnu-objcopy -O binary " + d + "/app.elf " + d + "/app.bin");
  }
  // The flash as objcopy's image over an erased array of the device's size.
  std::string expected_flash(size_t size) const {
    std::string e = slurp(dir / "app.bin");
    e.resize(size, '\xFF');
    return e;
  }
  int run(const std::string& script, const std::string& program = "Flshw", std::vector<std::string> params = {}) {
    std::ofstream(dir / "job.cfg") << script;
    if (params.empty()) params = {"LPT1", "job.cfg"};
    return zdb::test::run_program_in(dir, program, params,
                                     {{"ZDB_SIM", device}, {"ZDB_SIM_FLASH", (dir / "flash.bin").string()}}, 60);
  }
  std::string out() const { return slurp(dir / "stdout") + slurp(dir / "stderr"); }
  void whole_script(const char* device, uint32_t upload = 0);
  std::string image;
  bool said(const std::string& t) const { return out().find(t) != std::string::npos; }
};

// The whole script on one device, with the shipped algorithm file: the flash file, the serial file,
// UR's records and UM's upload, of the whole module or, with `upload` bytes, of as many from 0 (an
// algorithm file with that ADDR_RANGE, in a second run). `image` is what flash should hold.
void E2EFlashProgramming::whole_script(const char* d, uint32_t upload) {
  build_app();
  device = d;
  std::ofstream(dir / "n.SER") << "020001F000FFFE00393930";
  const std::string script = "CM " + qal(d) + " 0\nSS app.elf\nEM\nBM\nPM\nVM\nSS app.s19\nVM\nVC\n"
                             "UR 0 1F ur.s19\nSM 0 1F\nCS n.SER\nPS\n" + std::string(upload ? "" : "UM um.s19\n") +
                             "DE 5\nUC 1234\nGO\n";
  ASSERT_EQ(run(script), 0) << d << "\n" << out();
  for (const char* t : {"Module has been erased.", "CMD>BM\nErased.", "Programmed.", "Verified.", "(vs S-record) ... Success.",
                        "Programming serial number", " Success.", "\n00000000 "})
    EXPECT_TRUE(said(t)) << d << ": " << t << "\n" << out();
  image = expected_flash(std::string(d) == "mpc5554" ? 0x200000 : 0x100000);
  image[0x1F000] = '\xFE';
  image[0x1F001] = '\x39';
  EXPECT_TRUE(slurp(dir / "flash.bin") == image) << d << ": the flash file differs from objcopy's image";
  EXPECT_EQ(slurp(dir / "n.SER"), "020001F000FFFF00393030");
  const std::string ur = slurp(dir / "ur.s19");
  ASSERT_EQ(ur.size(), 88u) << ur;
  EXPECT_EQ(ur.substr(0, 8), "S1130000");
  EXPECT_EQ(ur.substr(44, 8), "S1130010");
  std::ofstream(dir / "image.bin", std::ios::binary) << image;
  std::string range;
  if (upload) {
    char line[48];
    std::snprintf(line, sizeof line, "ADDR_RANGE=00000000/%08X/\r\n", upload - 1);
    const std::string text = slurp(qal(d));
    std::ofstream(dir / "um.QAL", std::ios::binary) << line + text.substr(0, text.find('\x1a'));
    ASSERT_EQ(run("CM um.QAL 0\nUM um.s19\n"), 0) << out();
    range = " -crop 0 " + std::to_string(upload);  // the allowed range only
  }
  tool("srec_cmp " + (dir / "um.s19").string() + " " + (dir / "image.bin").string() + " -binary" + range);
}

TEST_F(E2EFlashProgramming, OracleWholeScriptOnTheMpc5516) { whole_script("mpc5516"); }

// The MPC5554's 2 MB take the simulated cable too long to read in a test twice: UM reads 8 KB, and
// ZdbPPCw, offscreen on the flash file the programmer left, verifies the first 128 KB (image and
// serial number) against it.
TEST_F(E2EFlashProgramming, OracleWholeScriptOnTheMpc5554AndTheDebuggerReadsItBack) {
  whole_script("mpc5554", 0x2000);
  if (HasFailure()) return;
  tool("srec_cat " + (dir / "image.bin").string() + " -binary -crop 0 0x20000 -o " + (dir / "image.s19").string());
  std::ofstream(dir / "rb.mac") << "logfile rb.log\nreset\nverify image.s19\nquit\n";
  ASSERT_EQ(run("", "ZdbPPCw", {"-SCRIPTFILE", (dir / "rb.mac").string()}), 0) << out();
  EXPECT_NE(slurp(dir / "home" / "rb.log").find(">verify image.s19\nVerifying ...  verified.\n"), std::string::npos)
      << slurp(dir / "home" / "rb.log");
}

// A data bit stuck at 0: PM fails, and VM names the byte as it reads and as it should be.
TEST_F(E2EFlashProgramming, StuckDataBit) {
  build_app();
  const std::string image = slurp(dir / "app.bin");
  size_t at = 0x40;  // a byte of the image with bit 0 set
  while (!(image[at] & 1)) ++at;
  char opt[64];
  std::snprintf(opt, sizeof opt, "stuck:0x%zx:0x01:0x00", at);
  ::setenv("ZDB_SIM_OPTIONS", opt, 1);
  const std::string cm = "CM " + qal("mpc5554") + " 0\n";
  EXPECT_EQ(run(cm + "SS app.elf\nPM\n"), 18) << out();
  EXPECT_TRUE(said("Error during programming.")) << out();
  EXPECT_EQ(run(cm + "SS app.elf\nVM\n"), 3) << out();
  char verify[128];
  std::snprintf(verify, sizeof verify, "Verify error at address $%08zX.\nByte in module is $%02X and should be $%02X.", at,
                unsigned(uint8_t(image[at]) & 0xFE), unsigned(uint8_t(image[at])));
  EXPECT_TRUE(said(verify)) << verify << "\n" << out();
}

// A bit of the erased array stuck at 0 fails the blank check; an erase that fails ends with 24.
TEST_F(E2EFlashProgramming, StuckErasedBitAndFailedErase) {
  const std::string cm = "CM " + qal("mpc5554") + " 0\n";
  ::setenv("ZDB_SIM_OPTIONS", "stuck:0x1235:0x10:0x00", 1);
  EXPECT_EQ(run(cm + "BM\n"), 25) << out();
  EXPECT_TRUE(said("Module word not erased at address $00001234 word is $FFEF.")) << out();
  fs::remove(dir / "flash.bin");
  ::setenv("ZDB_SIM_OPTIONS", "erasefail:0x4000", 1);
  EXPECT_EQ(run(cm + "EM\n"), 24) << out();
  EXPECT_TRUE(said("Module could not be erased.")) << out();
}

// EM with a preserve range in the algorithm file keeps those bytes and erases the rest.
TEST_F(E2EFlashProgramming, EraseKeepsAPreserveRange) {
  build_app();
  const std::string image = slurp(dir / "app.bin");
  const std::string text = slurp(qal("mpc5554"));
  std::ofstream(dir / "keep.QAL", std::ios::binary) << "PRESERVE_RANGE=00000100/0000010F/\r\n" + text.substr(0, text.find('\x1a'));
  EXPECT_EQ(run("CM " + qal("mpc5554") + " 0\nSS app.elf\nPM\nCM keep.QAL 0\nEM\nUR 100 10F kept.s19\nBR 110 1FFF\n"), 0)
      << out();
  EXPECT_TRUE(said("Re-programming preserved data ...")) << out();
  const std::vector<uint8_t> kept(image.begin() + 0x100, image.begin() + 0x110);
  EXPECT_EQ(slurp(dir / "kept.s19"), zdb::shell::srecord_file_line(0x100, kept));
  EXPECT_TRUE(said("CMD>BR 110 1FFF\nErased.")) << out();
}

// A routine that never stops: the core is halted after the time-out kept in CFLSHPPCZ.dsk.
TEST_F(E2EFlashProgramming, ARoutineThatNeverStopsIsHalted) {
  // The function table at 0x00300100, a user command whose routine is "b ." at 0x00300200.
  std::string text = "NO_TIMING_TEST\r\nUSER=UL Loop for ever      0LOOP      /00000000/FFFFFFFF/never stops\r\n";
  std::vector<uint8_t> table(0x4C, 0);
  const uint32_t words[] = {0x0030FFF0, 0x00308000, 0x4000, 0x30000000, 0x200000};
  for (size_t k = 0; k < 5; ++k)
    for (int b = 0; b < 4; ++b) table[4 * k + size_t(b)] = uint8_t(words[k] >> (24 - 8 * b));
  table[0x48] = 0x00, table[0x49] = 0x30, table[0x4A] = 0x02, table[0x4B] = 0x00;
  for (size_t k = 0; k < table.size(); k += 16)
    text += zdb::shell::srecord_file_line(
        0x00300100 + uint32_t(k),
        std::vector<uint8_t>(table.begin() + long(k), table.begin() + long(std::min(k + 16, table.size()))));
  text += zdb::shell::srecord_file_line(0x00300200, {0x48, 0x00, 0x00, 0x00});
  const uint16_t crc = zdb::programmer::crc16(text);
  std::ofstream(dir / "loop.QAL", std::ios::binary) << text << '\x1a' << char(crc & 0xFF) << char(crc >> 8);
  ASSERT_EQ(run("HE\n"), 0) << out();
  std::string dsk = slurp(dir / "home" / "CFLSHPPCZ.dsk");
  const size_t at = dsk.find("ROUTINE_TIMEOUT=120");
  ASSERT_NE(at, std::string::npos) << dsk;
  dsk.replace(at, 19, "ROUTINE_TIMEOUT=1");
  std::ofstream(dir / "home" / "CFLSHPPCZ.dsk", std::ios::binary) << dsk;
  ::setenv("ZDB_SIM_OPTIONS", "corehz:1000000", 1);
  EXPECT_EQ(run("CM loop.QAL 0\nUL\n"), 31) << out();
  EXPECT_TRUE(said("Routine did not stop; core halted.\n")) << out();
  EXPECT_TRUE(said("Error reported from part.")) << out();
  EXPECT_FALSE(said("has been modified")) << out();
}

// The block driver: object data gathered in pages, written by block index across the pages.
TEST_F(E2EFlashProgramming, BlockDriverProgramsTheImage) {
  build_app();
  const std::string cmf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/qal/block_driver_mpc5554.QAL";
  ASSERT_EQ(run("CM " + cmf + " 0\nSS app.elf\nPM\nVM\n"), 0) << out();
  EXPECT_TRUE(said(" BlockMask=$80000000 Pages=$")) << out();
  EXPECT_TRUE(slurp(dir / "flash.bin") == expected_flash(0x200000)) << "the flash file differs from objcopy's image";
}

// VC's routine on the board against the host's CRC over random blocks; a changed byte fails its block.
TEST_F(E2EFlashProgramming, CrcRoutineAgreesWithTheHostOnRandomBlocks) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  const std::vector<std::pair<uint32_t, size_t>> blocks = {{0x100, 37}, {0x2003, 1000}, {0x7FF1, 5}, {0x10000, 1}};
  std::vector<std::vector<uint8_t>> data;
  for (const auto& [address, n] : blocks) {
    data.emplace_back(n);
    for (auto& b : data.back()) b = next();
  }
  auto write = [&](const fs::path& path) {
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i)
      for (size_t k = 0; k < data[i].size(); k += 16)
        text += zdb::shell::srecord_file_line(
            blocks[i].first + uint32_t(k),
            std::vector<uint8_t>(data[i].begin() + long(k), data[i].begin() + long(std::min(k + 16, data[i].size()))));
    std::ofstream(path) << text;
  };
  write(dir / "rnd.s19");
  const std::string cm = "CM " + qal("mpc5554") + " 0\n";
  ASSERT_EQ(run(cm + "SS rnd.s19\nPM\nVC\n"), 0) << out();
  for (const char* b : {"block 00000100-00000124 ... ", "block 00002003-000023EA ... ", "block 00010000-00010000 ... "})
    EXPECT_TRUE(said(b)) << b << "\n" << out();
  EXPECT_TRUE(said("(vs S-record) ... Success.")) << out();
  data[0][7] ^= 0x40;
  write(dir / "rnd2.s19");
  EXPECT_EQ(run(cm + "SS rnd2.s19\nVC\n"), 51) << out();
  EXPECT_TRUE(said("block 00000100-00000124 ... Error in block.")) << out();
}

// Bad object files, a record past the module's end and a bad hexadecimal parameter through the real
// program: each ends with its code and text, and flash holds only what the run reported programmed.
TEST_F(E2EFlashProgramming, ObjectFileFaultsProgramNothingUnreported) {
  using zdb::shell::srecord_file_line;
  const std::vector<uint8_t> data(16, 0x5A);
  std::ofstream(dir / "outside.s19") << srecord_file_line(0x100, data) << srecord_file_line(0x1FFFF8, data);
  std::ofstream(dir / "nul.s19")
      << srecord_file_line(0x100, data)
      << std::string("S1130110000102030405060708090A0B0C0D0E0F54\r\n").replace(8, 1, 1, '\0');
  std::ofstream(dir / "bad.hex") << ":10010000000102030405060708090A0B0C0D0E0F00\r\n:00000001FF\r\n";
  const std::string cm = "CM " + qal("mpc5554") + " 0\n";
  struct row {
    std::string script;
    std::vector<std::string> params;
    int code;
    std::string said;
    std::vector<std::pair<uint32_t, size_t>> programmed;  // runs of 0x5A
  };
  const std::vector<row> rows = {
      {cm + "SS outside.s19\nPM\n", {}, 53, "Invalid addresses in srecord block from $001FFFF8 to $00200007.\n", {}},
      {cm + "SS outside.s19\nPM\n", {"LPT1", "job.cfg", "V"}, 0, "Programmed.", {{0x100, 16}, {0x1FFFF8, 8}}},
      {cm + "SS outside.s19\nVM\n", {}, 53, "Invalid addresses in srecord block from $001FFFF8 to $00200007.\n", {}},
      {cm + "SS nul.s19\nPM\n", {}, 2, "Error reading S record file.", {}},
      {cm + "SS bad.hex\nPM\n", {}, 2, "Error reading S record file.", {}},
      {cm + "PR 1G0 200\n", {}, 39, "Error converting hexadecimal command number.", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script);
    fs::remove(dir / "flash.bin");
    EXPECT_EQ(run(r.script, "Flshw", r.params), r.code) << out();
    EXPECT_TRUE(said(r.said)) << out();
    std::string want(0x200000, '\xFF');
    for (const auto& [at, n] : r.programmed) want.replace(at, n, n, '\x5A');
    EXPECT_TRUE(slurp(dir / "flash.bin") == want) << "flash differs";
  }
}

// The serial file's carry, the number at its maximum (55, never programmed: the file cannot move past
// it) and a bad file, each in a
// run of its own over erased flash.
TEST_F(E2EFlashProgramming, SerialNumbersCarryAndEndAtTheMaximum) {
  const std::string cm = "CM " + qal("mpc5554") + " 0\nEM\n";
  const auto flash_at_1000 = [&] { return slurp(dir / "flash.bin").substr(0x1000, 2); };
  std::ofstream(dir / "n.SER") << "0200001000FFFE00393930";
  ASSERT_EQ(run(cm + "CS n.SER\nPS\n"), 0) << out();
  EXPECT_EQ(flash_at_1000(), "\xFE\x39");
  EXPECT_EQ(slurp(dir / "n.SER"), "0200001000FFFF00393030") << "the second byte wraps, the carry increments the first";
  ASSERT_EQ(run(cm + "CS n.SER\nPS\n"), 0) << out();
  EXPECT_EQ(flash_at_1000(), "\xFF\x30");
  EXPECT_EQ(slurp(dir / "n.SER"), "0200001000FFFF00393130");

  std::ofstream(dir / "n.SER") << "0100001000393930";
  EXPECT_EQ(run(cm + "CS n.SER\nPS\n"), 55) << out();
  EXPECT_TRUE(said("Error - Can NOT update Serial Number.")) << out();
  EXPECT_EQ(flash_at_1000(), "\xFF\xFF");
  EXPECT_EQ(slurp(dir / "n.SER"), "0100001000393930");

  std::ofstream(dir / "n.SER") << "02000010G0FFFE00393930";
  EXPECT_EQ(run(cm + "CS n.SER\nPS\n"), 53) << out();
  EXPECT_TRUE(said("Error reading Serial File n.SER")) << out();
  EXPECT_EQ(flash_at_1000(), "\xFF\xFF");
}

// PS puts the advanced serial number on the disk before it programs the number: the new file is synced,
// renamed over the old one, and the folder that names it synced after the rename (a power cut right
// after PS cannot bring the old number back). Seen by strace.
TEST_F(E2EFlashProgramming, TheAdvancedSerialNumberIsOnTheDiskFirst) {
  std::ofstream(dir / "n.SER") << "0200001000FFFE00393930";
  std::ofstream(dir / "job.cfg") << "CM " + qal("mpc5554") + " 0\nCS n.SER\nPS\n";
  zdb::test::outside_tool("cd " + dir.string() + " && ZDB_HOME=" + (dir / "home").string() +
                          " XDG_RUNTIME_DIR=" + (dir / "run").string() +
                          " QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 ZDB_SIM_FLASH=" + (dir / "flash.bin").string() +
                          " strace -f -qq -o trace.txt -e trace=openat,fsync,rename " + ZDB_BINARY_DIR +
                          "/bin/Flshw LPT1 job.cfg >/dev/null");
  EXPECT_EQ(slurp(dir / "n.SER"), "0200001000FFFF00393030");
  std::istringstream trace(slurp(dir / "trace.txt"));
  std::string file_fd, folder_fd;
  int step = 0;  // 1 written, 2 file synced, 3 renamed, 4 folder opened, 5 folder synced
  const auto result = [](const std::string& l) { return l.substr(l.rfind("= ") + 2); };
  for (std::string l; std::getline(trace, l);) {
    if (step == 0 && l.find("openat(") != std::string::npos && l.find("\"n.SER.new\"") != std::string::npos)
      file_fd = result(l), step = 1;
    else if (step == 1 && l.find("fsync(" + file_fd + ")") != std::string::npos)
      step = 2;
    else if (step == 2 && l.find("rename(\"n.SER.new\", \"n.SER\")") != std::string::npos)
      step = 3;
    else if (step == 3 && l.find("O_DIRECTORY") != std::string::npos && l.find("openat(") != std::string::npos)
      folder_fd = result(l), step = 4;
    else if (step == 4 && l.find("fsync(" + folder_fd + ")") != std::string::npos)
      step = 5;
  }
  EXPECT_EQ(step, 5) << slurp(dir / "trace.txt").substr(0, 4000);
}

// The cross assembler agrees with the CRC routine's 14 words.
TEST(OracleCrcRoutine, TheAssemblerAgreesWithTheWords) {
  const fs::path dir = zdb::test::fresh_program_folder("zcr");
  std::ofstream(dir / "crc.S") << "bl 1f\n1: mflr 12\naddi 12,12,52\n2: addic. 5,5,-1\nblt 3f\nrlwinm 10,0,25,23,30\n"
                                  "lhzx 10,12,10\nlbz 11,0(4)\nrlwinm 0,0,8,16,23\nxor 0,0,10\nxor 0,0,11\naddi 4,4,1\n"
                                  "b 2b\n3: tw 31,0,0\n";
  const std::string d = dir.string();
  zdb::readers::test::run_tool("powerpc-linux-gnu-as -a32 -mbig -o " + d + "/crc.o " + d + "/crc.S");
  zdb::readers::test::run_tool("powerpc-linux-gnu-objcopy -O binary -j .text " + d + "/crc.o " + d + "/crc.bin");
  const std::string words = slurp(dir / "crc.bin");
  const auto image = zdb::programmer::crc_routine_image();
  EXPECT_EQ(words, std::string(image.begin(), image.begin() + 56));
  // The table after the words is the host's CRC table, big-endian.
  for (uint32_t i : {1u, 0x80u, 0xFFu})
    EXPECT_EQ(uint16_t(image[56 + 2 * i] << 8 | image[57 + 2 * i]), zdb::programmer::crc16_update(uint16_t(i << 8), 0));
  fs::remove_all(dir);
}

}  // namespace
