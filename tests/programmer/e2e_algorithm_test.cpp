// CM and the module commands against the simulated boards, in process, with the shipped algorithm files.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "platform/paths.h"
#include "ppc/sim_target.h"
#include "sim/flash_ctl.h"
#include "programmer/algorithm.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "programmer/target_setup.h"
#include "readers/reader_test_util.h"
#include "tests/shell/core_test_support.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/startup.h"

namespace fs = std::filesystem;
using namespace zdb;
using namespace zdb::programmer;

namespace {

std::string shipped(const std::string& device) { return test::shipped_algorithm(device); }

// The block-driver variant of the MPC5554 file (a test fixture, built from the same source).
std::string block_driver() { return std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/qal/block_driver_mpc5554.QAL"; }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct E2EAlgorithm : ::testing::Test {
  testing_fakes::SimTarget sim;
  ppc_programming_target target;
  fs::path dir;
  std::string out;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zq" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    testing_fakes::capture_output();
    shell::init_app_state(platform::settings_folder().string());
    shell::reset_desktop_state();
    programming_target.install(target);
  }
  void TearDown() override {
    sim.close();
    ::unsetenv("ZDB_SIM_OPTIONS");
    fs::remove_all(dir);
  }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // before: what the board holds when the program starts (its flash, say).
  int run(const char* device, const std::string& script, const std::function<void()>& before = nullptr) {
    sim.open(device);
    if (before) before();
    out.clear();
    programmer_environment env;
    env.offscreen = true;
    env.transcript = [this](std::string_view t) { out += t; };
    return programmer_main({"LPT1", file("job.cfg", script)}, env);
  }
  bool said(const std::string& t) const { return out.find(t) != std::string::npos; }
};

TEST_F(E2EAlgorithm, ChooseModuleOnBothBoards) {
  for (const char* d : {"mpc5554", "mpc5516"}) {
    ASSERT_EQ(run(d, "CM " + shipped(d) + " 0\nBM\nBR 100 1FF\nUC 1234ABCD\n"), 0) << d << out;
    EXPECT_TRUE(said("Loading programming algorithm ... Done.\n")) << out;
    EXPECT_FALSE(said("has been modified")) << out;
    EXPECT_TRUE(said("Initialized.\n"));
    EXPECT_EQ(module_state.table[3], 0x30000000u);
    EXPECT_EQ(module_state.table[4], std::string(d) == "mpc5554" ? 0x200000u : 0x100000u);
    EXPECT_EQ(module_state.table_address, 0x00300100u);
    EXPECT_EQ(module_state.module_base_address, 0u);
    EXPECT_TRUE(programmer_state.commands[1].active);   // BM
    EXPECT_TRUE(programmer_state.commands[5].active);   // EM
    EXPECT_EQ(programmer_state.commands[19].code, "UC");
    EXPECT_EQ(sim.peek(0x40008000, 4), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD})) << "the user routine ran";
    sim.close();
  }
}

// A core quicker than 100 M instructions a second runs the timing loop's 1000000 passes out within the
// 10 ms run: the factors still follow its clock, and no warning says the clock stood still.
TEST_F(E2EAlgorithm, SpeedFactorsFollowTheCoreClock) {
  struct row {
    const char* hz;
    uint32_t loop, timing;
  } rows[] = {{"corehz:20000000", 100, 67}, {"corehz:100000000", 500, 333}, {"corehz:400000000", 2000, 1333}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.hz);
    ::setenv("ZDB_SIM_OPTIONS", r.hz, 1);
    ASSERT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\n"), 0) << out;
    EXPECT_EQ(out.find("did not advance"), std::string::npos) << out;
    EXPECT_EQ(module_state.loop_factor, r.loop) << out;
    // The timing factor mixes two loops timed over slightly different waits: near the ratio, not on it.
    const double slack = std::max(1.0, r.timing * 0.02);
    EXPECT_NEAR(double(module_state.timing_factor), double(r.timing), slack);
    uint32_t r2 = 0, r3 = 0;
    target.read_gpr(2, r2);
    target.read_gpr(3, r3);
    EXPECT_EQ(r3, r.loop);
    EXPECT_NEAR(double(r2), double(r.timing), slack);
  }
}

TEST_F(E2EAlgorithm, BlankCheckFindsAProgrammedUnit) {
  const auto program = [this] {
    const uint8_t data[2] = {0x12, 0x34};
    ASSERT_TRUE(sim.board->load_bytes(0x1232, data, 2));
  };
  EXPECT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\nBM\n", program), 25) << out;
  EXPECT_TRUE(said("Module word not erased at address $00001232 word is $1234.\n")) << out;
  sim.close();
  EXPECT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\nBR 1233 1240\n", program), 27) << out;
  EXPECT_TRUE(said("Module byte not erased at address $00001233 byte is $34.\n")) << out;
  sim.close();
  // Ranges outside the module.
  EXPECT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\nBR 200000 200010\n"), 6) << out;
  EXPECT_TRUE(said("Starting address is not in module.\n"));
  sim.close();
  EXPECT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\nBR 100 50\n"), 7) << out;
}

// The erase and program routines of the shipped files, called as the commands call them, on both boards.
TEST_F(E2EAlgorithm, RoutinesEraseAndProgramTheArray) {
  for (const char* d : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(d);
    const auto programmed = [this] { // content from an earlier run, as a flash file brings it
      const uint8_t old[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      for (uint32_t at : {0x0u, 0x4000u, 0x8000u, 0x40000u, 0x80000u, 0xFFFF8u}) ASSERT_TRUE(sim.board->load_bytes(at, old, 8));
      sim.board->flash->array_loaded();
    };
    ASSERT_EQ(run(d, "CM " + shipped(d) + " 0\n", programmed), 0) << out;
    const auto& m = module_state;
    const uint32_t view = m.table[3], buffer = m.table[1], size = m.table[4];
    struct Result { uint32_t r0, r4; };
    const auto call = [&](int entry, uint32_t r4, uint32_t r5) {
      const auto r0 = call_routine(m.table[size_t(entry)], {{4, r4}, {5, r5}, {6, buffer}});
      Result r{r0 ? *r0 : 0xDEADDEAD, 0};
      target.read_gpr(4, r.r4);
      return r;
    };
    const auto fill = [&](std::vector<uint8_t> data) { ASSERT_TRUE(target.write_block(buffer, data.data(), data.size())); };
    const auto erased = [&](uint32_t at, size_t n) { return sim.peek(at, n) == std::vector<uint8_t>(n, 0xFF); };

    // Erase one block through a byte range inside it: the whole block goes, its neighbours stay.
    Result r = call(7, view + 0x4010, 3);
    EXPECT_EQ(r.r0, 0u);
    EXPECT_TRUE(erased(0x4000, 8));
    EXPECT_FALSE(erased(0, 8));
    EXPECT_EQ(erased(0x8000, 8), std::string(d) == "mpc5554") << "the MPC5554's second block is 48 KB";
    // The module erase takes every block, high ones included.
    r = call(9, view, size);
    EXPECT_EQ(r.r0, 0u);
    EXPECT_TRUE(erased(0, 8));
    EXPECT_TRUE(erased(0x80000, 8));
    EXPECT_TRUE(erased(size - 8, 8));

    // Bytes at an odd start and length; words around them stay erased.
    std::vector<uint8_t> data(301);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7 + 1);
    fill(data);
    EXPECT_EQ(call(10, view + 0x1003, uint32_t(data.size())).r0, 0u);
    EXPECT_EQ(sim.peek(0x1003, data.size()), data);
    EXPECT_TRUE(erased(0x1000, 3));
    EXPECT_TRUE(erased(0x1003 + uint32_t(data.size()), 8));
    // Half-words into a high block.
    fill({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33});
    EXPECT_EQ(call(11, view + 0x90000, 8).r0, 0u);
    EXPECT_EQ(sim.peek(0x90000, 8), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33}));
    // Over programmed doublewords: refused by the array, found by the read-back; r4 past the unit.
    fill({0x00, 0x00, 0x00, 0x00});
    r = call(10, view + 0x1004, 4);
    EXPECT_EQ(r.r0, 3u);
    EXPECT_EQ(r.r4, view + 0x1005) << "the first differing byte is 0x1004";
    r = call(11, view + 0x90004, 4);
    EXPECT_EQ(r.r0, 3u);
    EXPECT_EQ(r.r4, view + 0x90006);
    // Parameter errors leave everything alone.
    for (const auto& [entry, r4, r5] : std::vector<std::tuple<int, uint32_t, uint32_t>>{
             {11, view + 0x2001, 2}, {11, view + 0x2000, 3}, {8, view + 1, 4}, {10, view + size - 2, 4},
             {7, view - 4, 8}, {10, 0x00300000, 4}}) {
      r = call(entry, r4, r5);
      EXPECT_EQ(r.r0, 1u) << entry << " " << std::hex << r4;
      EXPECT_EQ(r.r4, r4);
    }
    EXPECT_TRUE(erased(0x2000, 16));
    // Nothing to do is success.
    EXPECT_EQ(call(10, view, 0).r0, 0u);
    EXPECT_EQ(call(7, view, 0).r0, 0u);

    // Faults of the array.
    sim.board->flash->stick_bits(0x3001, 0x02, 0x02); // stays 1 where 0 is programmed
    fill({0, 0, 0, 0});
    r = call(11, view + 0x3000, 4);
    EXPECT_EQ(r.r0, 3u);
    EXPECT_EQ(r.r4, view + 0x3002);
    ASSERT_TRUE(sim.board->flash->fail_next_erase_at(0x90000));
    r = call(9, view, size);
    EXPECT_EQ(r.r0, 3u);
    EXPECT_EQ(r.r4, view + 0x80001) << "the failing block (0x80000..0x9FFFF) starts with a programmed doubleword";
    EXPECT_EQ(call(9, view, size).r0, 0u) << "an injected erase failure happens once";
    sim.close();
  }
}

// The block driver: r5 the offset of the first block index, r7 the pages, r8 the block indices; the
// buffer holds each index's blocks in page order. Pages are 128 KB, blocks 256 bytes.
TEST_F(E2EAlgorithm, BlockDriverRoutineWritesEveryPagesBlocks) {
  ASSERT_EQ(run("mpc5554", "CM " + block_driver() + " 0\n"), 0) << out;
  const auto& m = module_state;
  EXPECT_TRUE(m.use_cmf_driver);
  EXPECT_EQ(m.table[10], 0u);
  std::vector<uint8_t> buffer(4 * 256);
  for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = uint8_t(k / 256 * 0x40 + k % 61);
  ASSERT_TRUE(target.write_block(m.table[1], buffer.data(), buffer.size()));
  const auto r0 = call_routine(m.table[11], {{5, 3 * 256}, {6, m.table[1]}, {7, 0xA0000000}, {8, 2}});
  ASSERT_TRUE(r0);
  EXPECT_EQ(*r0, 0u);
  const auto block = [&](int n) { return std::vector<uint8_t>(buffer.begin() + n * 256, buffer.begin() + (n + 1) * 256); };
  EXPECT_EQ(sim.peek(0x00300, 256), block(0)); // index 3: page 0, then page 2
  EXPECT_EQ(sim.peek(0x40300, 256), block(1));
  EXPECT_EQ(sim.peek(0x00400, 256), block(2)); // index 4
  EXPECT_EQ(sim.peek(0x40400, 256), block(3));
  EXPECT_EQ(sim.peek(0x20300, 256), std::vector<uint8_t>(256, 0xFF)) << "page 1 is not in the mask";
  // The same blocks again: programmed doublewords refuse, the read-back says so.
  const auto again = call_routine(m.table[11], {{5, 3 * 256}, {6, m.table[1]}, {7, 0x80000000}, {8, 1}});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 2u) << "same data: PEG clear but the array reads right";
}

// SM shows flash through the paging; UR writes its S-records.
TEST_F(E2EAlgorithm, OracleShowAndUploadRange) {
  const auto program = [this] {
    std::vector<uint8_t> data(32);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 3);
    ASSERT_TRUE(sim.board->load_bytes(0, data.data(), data.size()));
  };
  const std::string up = (dir / "up.s19").string();
  ASSERT_EQ(run("mpc5554", "CM " + shipped("mpc5554") + " 0\nSM 0 11\nUR 0 1F " + up + "\n", program), 0) << out;
  EXPECT_TRUE(said("00000000 00 03 06 09 0C 0F 12 15 18 1B 1E 21 24 27 2A 2D \n00000010 30 33 \n")) << out;
  // Two 16-byte S1 records, judged by srecord against the bytes on the board.
  const std::string text = slurp(up);
  EXPECT_EQ(text.substr(0, 8), "S1130000") << text;
  EXPECT_EQ(text.substr(44, 8), "S1130010") << text;
  EXPECT_EQ(text.size(), 88u) << text;
  std::string bin;
  for (int k = 0; k < 32; ++k) bin += char(k * 3);
  file("data.bin", bin);
  readers::test::run_tool("srec_cmp " + up + " " + (dir / "data.bin").string() + " -binary");
}

TEST(AlgorithmCrc, TextAbcAndTheFileCheck) {
  EXPECT_EQ(crc16("abc"), 0x1EE4);
  uint16_t crc = 0;
  EXPECT_TRUE(check_algorithm_crc16(shipped("mpc5554"), crc));
  const std::string p = ::testing::TempDir() + std::to_string(::getpid()) + "_short.QAL";
  std::ofstream(p, std::ios::binary) << "ABC\x1a\x01";
  EXPECT_FALSE(check_algorithm_crc16(p, crc));
  EXPECT_EQ(crc, crc16("ABC"));
  fs::remove(p);
}

TEST(OracleAlgorithmFiles, CrcmodAgreesAndTheShippedFilesRebuild) {
  // crcmod's XMODEM of a text is our CRC of the text followed by two zero bytes.
  const std::string text = slurp(shipped("mpc5516")).substr(0, slurp(shipped("mpc5516")).find('\x1a'));
  const std::string p = ::testing::TempDir() + std::to_string(::getpid()) + "_crc.txt";
  std::ofstream(p, std::ios::binary) << text;
  const std::string got = readers::test::run_tool(
      "/usr/bin/python3 -c \"import crcmod.predefined,sys; f=crcmod.predefined.mkCrcFun('xmodem'); "
      "print(f(open(sys.argv[1],'rb').read()))\" " + p);
  EXPECT_EQ(std::stoul(got), crc16(text + std::string(2, '\0')));
  const std::string outdir = ::testing::TempDir() + std::to_string(::getpid()) + "_qal";
  fs::create_directories(outdir);
  readers::test::run_tool("sh " + std::string(ZDB_SOURCE_DIR) + "/tools/build_algorithms.sh " + ZDB_SOURCE_DIR + " " + outdir);
  for (const char* d : {"mpc5554", "mpc5516"}) EXPECT_EQ(slurp(outdir + "/" + fs::path(shipped(d)).filename().string()), slurp(shipped(d))) << d;
  EXPECT_EQ(slurp(outdir + "/block_driver_mpc5554.QAL"), slurp(block_driver()));
  fs::remove(p);
  fs::remove_all(outdir);
}

}  // namespace
