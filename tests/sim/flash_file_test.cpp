// ZDB_SIM_FLASH keeps the array between programs; ZDB_SIM_OPTIONS injects flash faults.
#include "sim/board_run.h"
#include "sim/flash_file.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zdb;
using namespace zdb::sim;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct SimFlashFile : ::testing::Test {
  fs::path dir = fs::path(::testing::TempDir()) / ("zf" + std::to_string(::getpid()));
  fs::path image = dir / "flash.bin";
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("ZDB_SIM_FLASH", image.c_str(), 1);
    reset_sim_boards();
    register_sim_port_backend();
  }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_FLASH");
    ::unsetenv("ZDB_SIM_OPTIONS");
    reset_sim_boards();
    platform::reset_parallel_port_backends();
    fs::remove_all(dir);
  }
  std::unique_ptr<platform::ParallelPort> open() { return platform::open_parallel_port(kSimBackendName, "mpc5516"); }
  // Programs one word through the controller as a routine would; PEG.
  static bool program(Board& b, uint32_t pa, uint32_t v) {
    const uint32_t base = flash_ctl_base(b.device());
    const auto w = [&](uint32_t off, uint32_t x) { b.bus_write(base + off, 4, x); };
    w(FlashCtl::kLmlr, FlashCtl::kLmlrPassword), w(FlashCtl::kLmlr, 0);
    w(FlashCtl::kSlmlr, FlashCtl::kSlmlrPassword), w(FlashCtl::kSlmlr, 0);
    w(FlashCtl::kMcr, FlashCtl::kPgm);
    b.bus_write(pa, 4, v);
    w(FlashCtl::kMcr, FlashCtl::kPgm | FlashCtl::kEhv);
    b.advance(1000000);
    uint32_t mcr = 0;
    b.bus_read(base, 4, mcr);
    w(FlashCtl::kMcr, FlashCtl::kPgm), w(FlashCtl::kMcr, 0);
    return mcr & FlashCtl::kPeg;
  }
};

TEST_F(SimFlashFile, ArrayGoesToTheFileAndComesBackInTheNextProgram) {
  {
    auto port = open();
    ASSERT_TRUE(port);
    ASSERT_EQ(fs::file_size(image), 0x100000u) << "created erased at the first opening";
    EXPECT_EQ(slurp(image), std::string(0x100000, '\xFF'));
    ASSERT_TRUE(program(*sim_board("mpc5516"), 0x1000, 0x12345678));
  } // the port closes
  std::string bytes = slurp(image);
  EXPECT_EQ(bytes.substr(0x1000, 4), "\x12\x34\x56\x78");
  EXPECT_EQ(bytes.substr(0x1004, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temp file left";

  // Another program (a new process: fresh boards) changed the file; the next opening reads it.
  bytes[0x2000] = 0x00;
  std::ofstream(image, std::ios::binary) << bytes;
  reset_sim_boards();
  {
    auto port = open();
    ASSERT_TRUE(port);
    auto b = sim_board("mpc5516");
    uint32_t v = 0;
    b->bus_read(0x1000, 4, v);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_FALSE(program(*b, 0x1004, 0)) << "a doubleword not all 0xFF counts as programmed";
    EXPECT_FALSE(program(*b, 0x2004, 0));
    EXPECT_TRUE(program(*b, 0x2008, 0));
  }
  EXPECT_EQ(slurp(image).substr(0x2008, 4), std::string(4, '\0'));
}

// A closing whose array and file are as the board last left them writes nothing (the save replaces the
// file, so an unchanged inode shows it); a change on either side is written or read as before.
TEST_F(SimFlashFile, AnUnchangedArrayIsNotWrittenAgainAndEveryChangeIs) {
  const auto inode = [&] {
    struct stat st {};
    return ::stat(image.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  { ASSERT_TRUE(open()); }
  const ino_t created = inode();
  ASSERT_NE(created, ino_t{0});
  { ASSERT_TRUE(open()); }
  EXPECT_EQ(inode(), created) << "an unchanged array was written again";

  // Another program replaced the file: the next opening reads it, and the closing leaves it.
  std::string bytes = slurp(image);
  bytes[0x3000] = 0x00;
  const fs::path other = dir / "other.bin";
  std::ofstream(other, std::ios::binary) << bytes;
  fs::rename(other, image);
  {
    auto port = open();
    ASSERT_TRUE(port);
    uint32_t v = 0;
    sim_board("mpc5516")->bus_read(0x3000, 4, v);
    EXPECT_EQ(v, 0x00FFFFFFu);
  }
  EXPECT_EQ(slurp(image), bytes);

  // The array changed: the closing writes it.
  {
    auto port = open();
    ASSERT_TRUE(port);
    ASSERT_TRUE(program(*sim_board("mpc5516"), 0x4000, 0x11223344));
  }
  EXPECT_EQ(slurp(image).substr(0x4000, 4), "\x11\x22\x33\x44");
}

// A stuck bit is saved as it reads; on the next opening its erased doubleword still takes a program.
TEST_F(SimFlashFile, AStuckBitInTheFileLeavesItsDoublewordErased) {
  ::setenv("ZDB_SIM_OPTIONS", "stuck:0x3001:0x01:0", 1);
  reset_sim_boards();
  { ASSERT_TRUE(open()); }
  EXPECT_EQ(slurp(image).substr(0x3000, 2), "\xFF\xFE");
  reset_sim_boards();
  {
    auto port = open();
    ASSERT_TRUE(port);
    EXPECT_TRUE(program(*sim_board("mpc5516"), 0x3000, 0x01010101)) << "refused as programmed twice";
    uint32_t v = 0;
    sim_board("mpc5516")->bus_read(0x3000, 4, v);
    EXPECT_EQ(v, 0x01000101u) << "programmed; the stuck bit is for the routine's read-back to find";
  }
}

TEST_F(SimFlashFile, ShortFilesReadErasedLongOnesAreRefused) {
  std::ofstream(image, std::ios::binary) << "\x01\x02";
  {
    auto port = open();
    ASSERT_TRUE(port);
    uint32_t v = 0;
    sim_board("mpc5516")->bus_read(0, 4, v);
    EXPECT_EQ(v, 0x0102FFFFu);
  }
  EXPECT_EQ(fs::file_size(image), 0x100000u);
  reset_sim_boards();
  std::ofstream(image, std::ios::binary | std::ios::app) << "x";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(open());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than the 1048576-byte flash of mpc5516"), std::string::npos);
  EXPECT_EQ(fs::file_size(image), 0x100001u) << "left as it was";
}

// The port list asks every USB device who it is: a device only asked that leaves the flash file alone (it is
// neither read nor written); the first frame of real use takes it up, and the close writes it back.
TEST_F(SimFlashFile, AUsbDeviceOnlyAskedWhoItIsLeavesTheFileAlone) {
  std::ofstream(image, std::ios::binary) << "\x01\x02";
  SimUsbBulk* usb = sim_usb_bulk("mpc5516");
  ASSERT_TRUE(usb);
  const uint32_t cable = usb->devices.at(0).handle;
  auto frame = [&](std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> out(256, 0);
    out[0] = 0xAA, out[1] = 0x55, out[3] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    size_t moved = 0;
    ASSERT_EQ(usb->bulk(0x02, out.data(), out.size(), moved, 100), platform::usb_ok);
    std::vector<uint8_t> in(256);
    ASSERT_EQ(usb->bulk(0x81, in.data(), in.size(), moved, 100), platform::usb_ok);
  };
  ASSERT_EQ(usb->open(cable), platform::usb_ok);
  frame({1, 11});
  uint32_t v = 0;
  sim_board("mpc5516")->bus_read(0, 4, v);
  EXPECT_EQ(v, 0xFFFFFFFFu) << "not read";
  usb->close();
  EXPECT_EQ(fs::file_size(image), 2u) << "not written";
  ASSERT_EQ(usb->open(cable), platform::usb_ok);
  frame({7, 0});  // the status register
  sim_board("mpc5516")->bus_read(0, 4, v);
  EXPECT_EQ(v, 0x0102FFFFu);
  usb->close();
  EXPECT_EQ(fs::file_size(image), 0x100000u);
}

TEST(SimOptions, FlashFaultsAndBadItems) {
  auto b = Board::create("mpc5554");
  attach_run_support(*b);
  std::string error;
  ASSERT_TRUE(apply_sim_options(*b, "corehz:20000000,stuck:0x8001:0x01:0,erasefail:0x90000", error)) << error;
  EXPECT_EQ(b->config().core_hz, 20000000u);
  uint8_t v = 0;
  b->peek_bytes(0x8001, &v, 1);
  EXPECT_EQ(v, 0xFE) << "a stuck bit reads its value at once";
  EXPECT_TRUE(apply_sim_options(*b, "", error));

  const char* bad[] = {"corehz:0",         "corehz:fast",        "stuck:0x8001:1",  "stuck:0x200000:1:0",
                       "stuck:1:0x100:0",  "stuck:1:0:0",        "erasefail:-1",    "erasefail:0x200000",
                       "stuckk:1:1:1",     "corehz:20000000,x"};
  for (const char* o : bad) {
    SCOPED_TRACE(o);
    error.clear();
    auto fresh = Board::create("mpc5554");
    attach_run_support(*fresh);
    EXPECT_FALSE(apply_sim_options(*fresh, o, error));
    EXPECT_NE(error.find("ZDB_SIM_OPTIONS item"), std::string::npos) << error;
    EXPECT_EQ(fresh->config().core_hz, 100000000u) << "nothing of a bad list applies";
  }

  // The board a program opens: a bad list refuses it, saying why.
  ::setenv("ZDB_SIM_OPTIONS", "erasefail:zz", 1);
  reset_sim_boards();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sim_board("mpc5554"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("erasefail:zz\": not a number"), std::string::npos);
  ::unsetenv("ZDB_SIM_OPTIONS");
  reset_sim_boards();
}

}  // namespace
